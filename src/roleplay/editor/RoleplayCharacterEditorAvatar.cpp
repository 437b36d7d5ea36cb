/*
 * Runs the generated-avatar job around one value, m_avatarJobBaseline: the ids ready in the album
 * when the job began, set for as long as the job lasts. generateAvatar takes that snapshot and
 * asks for the quote; album changes then lead through onAlbumChanged to one queued lookAtAlbum.
 * That look adopts a ready avatar outside the snapshot, or ends the job once the album has nothing
 * left to wait for. An adopted picture goes to the cropper as a crop request, not straight into
 * the avatar field.
 */
#include "roleplay/editor/RoleplayCharacterEditor.h"

#include "platform/async/InBackground.h"
#include "platform/async/LaunchFor.h"
#include "ui/images/PictureFile.h"

// The avatar the service draws for a character: asking for it, following the album until it is
// ready and adopting it.
namespace halvern {

QString RoleplayCharacterEditor::avatarStatusKey() const
{
    // The job outranks a file load, so with both under way the generating text shows; with neither
    // the key is empty.
    if (m_avatarJobBaseline)
        return QStringLiteral("roleplay.editor.generatingAvatar");
    if (m_isLoadingAvatar)
        return QStringLiteral("roleplay.editor.loadingImage");
    return {};
}

bool RoleplayCharacterEditor::canGenerateAvatar() const
{
    return m_album && !m_avatarJobBaseline && !m_album->isBusy();
}

QString RoleplayCharacterEditor::generateTooltipKey() const
{
    return m_album ? QStringLiteral("roleplay.editor.generateAvatar") : QStringLiteral("roleplay.editor.generateNeedsSave");
}

QString RoleplayCharacterEditor::avatarFooterKey() const
{
    return m_isEditing && !roleID().isEmpty() ? QStringLiteral("roleplay.editor.avatar.footerGenerate")
                                              : QStringLiteral("roleplay.editor.avatar.footerNew");
}

QString RoleplayCharacterEditor::albumStateKey() const
{
    if (!m_album)
        return {};
    // The three flags print as 1 or 0, so an album that is only busy gives "0-1-0" and comparing
    // two strings detects a change in any of them.
    return QStringLiteral("%1-%2-%3")
        .arg(m_album->hasConfirmation())
        .arg(m_album->isBusy())
        .arg(m_album->hasPendingPortraits());
}

QSet<QString> RoleplayCharacterEditor::readyPortraitIDs() const
{
    QSet<QString> out;
    if (m_album)
        for (const RoleplayPortrait &portrait : m_album->readyPortraits())
            out.insert(portrait.id);
    return out;
}

QCoro::Task<> RoleplayCharacterEditor::generateAvatar()
{
    if (!m_album)
        co_return;
    QPointer<RoleplayAlbum> album = m_album;
    // Taken before the request, so a picture that becomes ready while the quote is awaited still
    // counts as new. With {a, b} here and {a, b, c} later, c is the candidate.
    m_avatarJobBaseline = readyPortraitIDs();
    emit changed();
    RoleplayPortraitTarget target;
    target.kind = RoleplayPortrait::Kind::avatar;
    target.roleID = roleID();
    QPointer<RoleplayCharacterEditor> self(this);
    QCoro::Task<> quoting = album->requestQuote(target);
    co_await std::move(quoting);
    // The editor or the album may be destroyed during the wait.
    if (!self || !album)
        co_return;
    // No confirmation and nothing pending means the request led to no job, so the button is
    // released. The baseline may already be gone if lookAtAlbum ended the job meanwhile.
    if (!album->hasConfirmation() && !album->hasPendingPortraits() && m_avatarJobBaseline) {
        m_avatarJobBaseline.reset();
        emit changed();
    }
}

void RoleplayCharacterEditor::runGenerateAvatar()
{
    launchFor(this, [](RoleplayCharacterEditor &self) { return self.generateAvatar(); },
           QStringLiteral("character avatar quote"));
}

void RoleplayCharacterEditor::onAlbumChanged()
{
    // The album changes several values in one step (a finished request clears its busy target,
    // then adds the pending picture); look once the step is over, not at the states between.
    if (m_albumLookQueued)
        return;
    m_albumLookQueued = true;
    QMetaObject::invokeMethod(this, &RoleplayCharacterEditor::lookAtAlbum, Qt::QueuedConnection);
}

void RoleplayCharacterEditor::lookAtAlbum()
{
    // Cleared before the work, so an album change made during this look queues another one.
    m_albumLookQueued = false;
    if (!m_album)
        return;
    const QSet<QString> ready = readyPortraitIDs();
    const QString state = albumStateKey();
    // Adoption first: the change that finished the job may also have made its picture ready.
    if (ready != m_lastReadyIDs) {
        m_lastReadyIDs = ready;
        adoptGeneratedAvatar();
    }
    if (state != m_lastAlbumState) {
        m_lastAlbumState = state;
        checkAvatarJob();
    }
}

void RoleplayCharacterEditor::checkAvatarJob()
{
    // An open confirmation or a busy album means the job may still produce a picture.
    if (!m_avatarJobBaseline || !m_album || m_album->hasConfirmation() || m_album->isBusy())
        return;
    if (!m_album->hasPendingPortraits()) {
        m_avatarJobBaseline.reset();
        emit changed();
    }
}

void RoleplayCharacterEditor::adoptGeneratedAvatar()
{
    if (!m_avatarJobBaseline || !m_album)
        return;
    std::optional<QString> found;
    // The ready set holds other kinds of portrait too, so the kind is checked here; the first
    // match in album order wins.
    for (const RoleplayPortrait &portrait : m_album->readyPortraits())
        if (portrait.kind == RoleplayPortrait::Kind::avatar && !m_avatarJobBaseline->contains(portrait.id)) {
            found = portrait.id;
            break;
        }
    if (!found)
        return;
    // Ended before the file is fetched, so a later look cannot adopt the same picture again.
    m_avatarJobBaseline.reset();
    emit changed();
    const QString id = *found;
    launchFor(this, [id](RoleplayCharacterEditor &editor) -> QCoro::Task<> {
            // Only this guarded pointer is used after the first wait, since the reference may
            // dangle by then.
            QPointer<RoleplayCharacterEditor> self(&editor);
            QString path;
            try {
                QCoro::Task<QString> locating = editor.m_fetchers.portraitFile(id);
                path = co_await std::move(locating);
            } catch (...) {
                co_return; // the picture stays in the album; nothing to say here
            }
            if (!self)
                co_return;
            QByteArray bytes;
            try {
                QCoro::Task<QByteArray> reading = inBackground([path] { return readPictureFile(path); });
                bytes = co_await std::move(reading);
            } catch (...) {
                co_return;
            }
            if (self)
                self->setCropRequest(CropRequest{QUuid::createUuid(), bytes, false});
        },
        QStringLiteral("generated avatar adoption"));
}

} // namespace halvern
