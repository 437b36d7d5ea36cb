/*
 * Runs a save as a detached task and turns its ending into one message for the owner.
 * startPhotoSave() uses the installed saver, or the production one when the slot is empty, and
 * ignores the path it returns: only success or the kind of exception chooses the text.
 */
#include "media/library/PhotoSaveRun.h"

#include "model/media/PhotoLibrary.h"
#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"

#include <QPointer>

namespace halvern {

namespace {

PhotoSaver &saverSlot()
{
    static PhotoSaver saver;
    return saver;
}

const PhotoSaver &productionSaver()
{
    static const PhotoSaver saver = [](QString location, MediaKind kind) -> QCoro::Task<QString> {
        QCoro::Task<QString> save = saveToPhotoLibrary(location, kind);
        QString path = co_await save;
        co_return path;
    };
    return saver;
}

} // namespace

void installPhotoSaver(PhotoSaver saver)
{
    saverSlot() = std::move(saver);
}

const PhotoSaver &installedPhotoSaver()
{
    return saverSlot() ? saverSlot() : productionSaver();
}

void startPhotoSave(QObject *owner, const QString &location, MediaKind kind, std::function<void(QString message)> done)
{
    QPointer<QObject> guard(owner);
    // A copy, so that installing another saver does not disturb a save already running.
    PhotoSaver saver = installedPhotoSaver();
    launchDetached(
        [guard, location, kind, saver, done](CancelToken) -> QCoro::Task<> {
            QString message;
            try {
                QCoro::Task<QString> save = saver(location, kind);
                co_await save;
                // Reached only when the save did not throw.
                message = localized(QStringLiteral("library.saved"));
            } catch (const LocalizedError &error) {
                // Such an error brings its own text; other standard exceptions share the general
                // saveFailed text.
                message = error.localizedDescription();
            } catch (const std::exception &) {
                message = PhotoLibrarySaveError(PhotoLibrarySaveError::Case::saveFailed).localizedDescription();
            }
            // Checked only now, so the file is saved even if the owner has gone.
            if (guard)
                done(message);
        },
        QStringLiteral("photo library save"));
}

} // namespace halvern
