/*
 * Holds a copy of one picture for the large view and runs its actions as detached tasks. The album
 * and the id may be set in either order, since both setters try the lookup again. A hit with a new
 * id also starts the search for the picture's file, and saving is possible once its URL has
 * arrived. The tasks keep a QPointer to the model and test it after their await, so a model
 * destroyed meanwhile is not touched.
 */
#include "RoleplayPortraitViewerModel.h"

#include "model/media/PhotoLibrary.h"
#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAffection.h"
#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/portraits/RoleplayPortraits.h"

namespace halvern {

QString RoleplayPortraitViewerModel::title(const RoleplayPortrait &portrait)
{
    static const QString separator = QStringLiteral(" \u00B7 ");
    switch (portrait.kind) {
    case RoleplayPortrait::Kind::avatar:
        return portrait.participantName + separator + localized(QStringLiteral("roleplay.editor.avatar"));
    case RoleplayPortrait::Kind::cg:
        return localized(QStringLiteral("roleplay.album.scene"));
    case RoleplayPortrait::Kind::portrait: {
        const QString stage = portrait.stage ? localized(RoleplayAffection::titleKey(*portrait.stage)) : QString();
        return portrait.participantName.isEmpty() ? stage : portrait.participantName + separator + stage;
    }
    }
    return QString();
}

void RoleplayPortraitViewerModel::setAlbum(RoleplayAlbum *album)
{
    if (m_album == album)
        return;
    m_album = album;
    resolve();
}

void RoleplayPortraitViewerModel::setPortraitID(const QString &id)
{
    if (m_portraitID == id)
        return;
    m_portraitID = id;
    resolve();
}

void RoleplayPortraitViewerModel::resolve()
{
    // A miss, for example after the picture has left the album, does not clear the copy in
    // m_portrait. The signal still goes out, because the album or the id input has changed.
    if (m_album && !m_portraitID.isEmpty())
        if (const std::optional<RoleplayPortrait> found = m_album->portrait(m_portraitID))
            return setPortrait(*found);
    emit portraitChanged();
}

void RoleplayPortraitViewerModel::setPortrait(const RoleplayPortrait &portrait)
{
    // Compared before m_portrait is overwritten. The same id with new data refreshes the title but
    // keeps the file URL already found.
    const bool newID = !m_portrait || m_portrait->id != portrait.id;
    m_portrait = portrait;
    m_portraitID = portrait.id;
    emit portraitChanged();
    if (newID)
        fetchFile();
}

bool RoleplayPortraitViewerModel::canDrawAgain() const
{
    // drawAgain() dereferences the picture and its target on the strength of this check, so both
    // tests have to stay here.
    return m_album && m_album->isSessionScope() && m_portrait && m_portrait->target();
}

void RoleplayPortraitViewerModel::fetchFile()
{
    // Each fetch takes the next serial, so that a late answer for an earlier picture is dropped.
    // If fetch 1 is still out when fetch 2 starts, m_fileSerial is 2 and the result of 1 no longer
    // matches.
    const int serial = ++m_fileSerial;
    // The old URL goes at once, or save() could store the previous picture while the new one is on
    // show.
    if (!m_fileURL.isEmpty()) {
        m_fileURL.clear();
        emit fileURLChanged();
    }
    const QString id = m_portrait->id;
    QPointer<RoleplayPortraitViewerModel> self(this);
    launchDetached(
        [self, serial, id](CancelToken) -> QCoro::Task<> {
            std::optional<QString> path;
            try {
                QCoro::Task<QString> file = RoleplayPortraits::filePath(id);
                path = co_await std::move(file);
            } catch (...) {
                // Save stays off and share absent; nothing else is said.
            }
            if (self && serial == self->m_fileSerial && path) {
                self->m_fileURL = QUrl::fromLocalFile(*path);
                emit self->fileURLChanged();
            }
        },
        QStringLiteral("portrait file"));
}

void RoleplayPortraitViewerModel::deletePortrait()
{
    if (!m_album || !m_portrait)
        return;
    // The task owns its copies, so the removal runs to its end even if this model is destroyed. If
    // the album is gone by then, only the close request remains.
    QPointer<RoleplayAlbum> album = m_album;
    QPointer<RoleplayPortraitViewerModel> self(this);
    const RoleplayPortrait portrait = *m_portrait;
    launchDetached(
        [album, self, portrait](CancelToken) -> QCoro::Task<> {
            if (album) {
                QCoro::Task<> removal = album->deletePortrait(portrait);
                co_await std::move(removal);
            }
            if (self)
                emit self->closeRequested();
        },
        QStringLiteral("portrait delete"));
}

void RoleplayPortraitViewerModel::drawAgain()
{
    if (!canDrawAgain())
        return;
    // Target and album are copied before the signal, because a handler of closeRequested() may
    // destroy this model. No member is read after the emit.
    const RoleplayPortraitTarget target = *m_portrait->target();
    QPointer<RoleplayAlbum> album = m_album;
    emit closeRequested();
    if (album)
        album->startQuote(target);
}

void RoleplayPortraitViewerModel::save()
{
    if (m_fileURL.isEmpty() || m_isSaving)
        return;
    setSaving(true);
    const QString location = m_fileURL.toString();
    QPointer<RoleplayPortraitViewerModel> self(this);
    launchDetached(
        [self, location](CancelToken) -> QCoro::Task<> {
            // Success and failure both end as a message, so the code after the try block needs no
            // separate error path.
            std::optional<QString> message;
            try {
                QCoro::Task<QString> saving = saveToPhotoLibrary(location, MediaKind::image);
                co_await std::move(saving);
                message = localized(QStringLiteral("library.saved"));
            } catch (...) {
                message = describeError(std::current_exception());
            }
            if (!self)
                co_return;
            // The message is set before the saving flag drops, so a handler of isSavingChanged()
            // already finds the result.
            self->setSaveMessage(message);
            self->setSaving(false);
        },
        QStringLiteral("portrait save"));
}

void RoleplayPortraitViewerModel::dismissSaveMessage()
{
    setSaveMessage(std::nullopt);
}

void RoleplayPortraitViewerModel::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    emit isSavingChanged();
}

void RoleplayPortraitViewerModel::setSaveMessage(const std::optional<QString> &message)
{
    if (m_saveMessage == message)
        return;
    m_saveMessage = message;
    emit saveMessageChanged();
}

} // namespace halvern
