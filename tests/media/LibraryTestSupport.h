/*
 * Gives the media tests a store of their own and the files to go with it. MediaStoreFixture opens
 * the store and installs its main context as the one the media models read, for as long as the
 * fixture lives; records added through it are saved at once unless told otherwise. The free
 * functions supply fixed creation times and files for the records to point to.
 */
#pragma once

#include "media/library/MediaStore.h"
#include "media/library/PhotoSaveRun.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreError.h"
#include "model/media/MediaFolder.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace halvern::test {

// A fresh store in a temporary folder whose main context the media screens read.
class MediaStoreFixture {
public:
    MediaStoreFixture()
    {
        m_container = ModelContainer::open(m_dir.filePath(QStringLiteral("HalvernLocal.store")), storeSchema());
        m_context = m_container->mainContext();
        // The source captures a shared pointer, not the fixture, so the context stays alive while
        // it is installed.
        std::shared_ptr<ModelContext> context = m_context;
        installMediaContextSource([context] { return context; });
    }
    ~MediaStoreFixture()
    {
        // Both installs are process-wide. The saver is cleared as well because tests install
        // lambdas that refer to their own local variables.
        installMediaContextSource({});
        installPhotoSaver({});
    }

    ModelContext &context() { return *m_context; }
    std::shared_ptr<ModelContext> shared() { return m_context; }

    GeneratedMediaRecord *add(const QString &kindRaw, std::optional<QString> status, const QString &location,
                              const QDateTime &createdAt, const QString &prompt = QStringLiteral("a prompt"),
                              bool save = true)
    {
        auto record = std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), MediaKind::image, prompt,
                                                             QStringLiteral("flux-pro"), QStringLiteral("Corvina"),
                                                             location, status, std::nullopt, std::nullopt, createdAt);
        // The raw kind replaces the image kind given above, which lets a test store a text such as
        // gif that is neither image nor video.
        record->setKindRaw(kindRaw);
        // The context takes ownership; callers get a borrowed pointer.
        GeneratedMediaRecord *inserted = m_context->insert(std::move(record));
        if (save)
            m_context->save();
        return inserted;
    }

    // Makes the next saves fail until cleared.
    void failSaves(bool fail)
    {
        // The hook throws during the commit, so the change is already pending when the save fails.
        if (fail)
            m_context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 10, QStringLiteral("disk I/O error")); });
        else
            m_context->setBeforeCommitHook({});
    }

private:
    // Declared first and so removed last, after the context and container have let go of the store
    // file.
    QTemporaryDir m_dir;
    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<ModelContext> m_context;
};

inline QDateTime minutesAfterTen(int minutes)
{
    // Local time on a fixed day: 5 gives 10:05 and 90 gives 11:30.
    return QDateTime(QDate(2026, 12, 17), QTime(10, 0)).addSecs(60 * minutes);
}

// A striped picture of `size` in the media folder; returns its location (the bare name).
inline QString writePicture(const QString &name, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // Every 24th column turns white: x = 0, 24, 48 and so on.
    for (int x = 0; x < size.width(); x += 24)
        for (int y = 0; y < size.height(); ++y)
            image.setPixelColor(x, y, Qt::white);
    image.save(mediaDirectory() + QLatin1Char('/') + name);
    return name;
}

inline QString writeMediaFile(const QString &path)
{
    // Takes a full path, unlike writePicture. The content is no real picture, which is enough
    // where only the file's existence counts.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("data");
    return path;
}

} // namespace halvern::test
