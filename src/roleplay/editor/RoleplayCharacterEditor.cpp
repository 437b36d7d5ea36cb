#include "roleplay/editor/RoleplayCharacterEditor.h"

#include "account/AccountSession.h"
#include "platform/async/InBackground.h"
#include "platform/async/LaunchFor.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/images/RoleplayReferenceThumbnailLoader.h"
#include "roleplay/portraits/RoleplayAlbum.h"
#include "roleplay/portraits/RoleplayPortraits.h"
#include "roleplay/store/RoleplayStore.h"
#include "ui/images/ImageCoding.h"
#include "ui/images/PictureFile.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern {

namespace {

constexpr int pictureTestPixels = 64;
constexpr int referencePixels = 2048;
constexpr double referenceQuality = 0.88;
// Twice the 76-point tile, for sharp tiles on dense screens.
constexpr int pendingTilePixels = 152;

// The card keys the editor shows, with the state each fills.
const char *const textKeys[] = {"name",     "description",     "prompt", "appearance", "firstMessage",
                                "exampleDialogue", "likes", "dislikes", "avatar"};

QString rawString(const std::optional<RoleCard> &card, const char *key)
{
    return card ? jsonString(key, card->raw) : QString();
}

bool samePersonName(const QString &a, const QString &b)
{
    const QLocale locale;
    return locale.toLower(a) == locale.toLower(b);
}

} // namespace

RoleplayCharacterEditor::RoleplayCharacterEditor(RoleplayStore &store, std::optional<RoleCard> original,
                                                 Fetchers fetchers, QObject *parent)
    : QObject(parent), m_store(store), m_original(std::move(original)), m_isEditing(m_original.has_value()),
      m_fetchers(std::move(fetchers))
{
    if (!m_fetchers.referenceImage) {
        AccountSession *account = &store.account();
        m_fetchers.referenceImage = [account](QString roleID, QString referenceID) {
            return RoleplayReferenceThumbnailLoader::loadImageData(*account, std::move(roleID), std::move(referenceID));
        };
    }
    if (!m_fetchers.portraitFile) {
        AccountSession *account = &store.account();
        m_fetchers.portraitFile = [account](QString id) { return RoleplayPortraits::filePath(std::move(id), *account); };
    }
    m_name = rawString(m_original, "name");
    m_description = rawString(m_original, "description");
    m_prompt = rawString(m_original, "prompt");
    m_appearance = rawString(m_original, "appearance");
    m_firstMessage = rawString(m_original, "firstMessage");
    m_exampleDialogue = rawString(m_original, "exampleDialogue");
    m_likes = rawString(m_original, "likes");
    m_dislikes = rawString(m_original, "dislikes");
    m_avatar = rawString(m_original, "avatar");
    m_gender = m_original ? m_original->gender() : std::optional(RoleplayGender::male);

    if (const QString id = roleID(); !id.isEmpty()) {
        m_album = store.album(RoleplayAlbumScope::role(id));
        m_lastReadyIDs = readyPortraitIDs();
        m_lastAlbumState = albumStateKey();
        for (auto signal : {&RoleplayAlbum::portraitsChanged, &RoleplayAlbum::busyTargetChanged,
                            &RoleplayAlbum::confirmationChanged})
            connect(m_album, signal, this, &RoleplayCharacterEditor::onAlbumChanged);
        connect(m_album, &RoleplayAlbum::busyTargetChanged, this, &RoleplayCharacterEditor::changed);
    }
}

QString RoleplayCharacterEditor::roleID() const
{
    return m_original ? jsonOptionalString("id", m_original->raw).value_or(QString()) : QString();
}

void RoleplayCharacterEditor::setText(QString &field, const QString &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void RoleplayCharacterEditor::setGenderRaw(const QString &raw)
{
    const std::optional<RoleplayGender> gender = RoleplayEnum::fromRaw<RoleplayGender>(raw);
    // There is no way back to no gender once one is chosen.
    if (!gender || gender == m_gender)
        return;
    m_gender = gender;
    emit changed();
}

bool RoleplayCharacterEditor::hasChanges() const
{
    const QString *texts[] = {&m_name,  &m_description, &m_prompt,   &m_appearance, &m_firstMessage,
                              &m_exampleDialogue, &m_likes, &m_dislikes, &m_avatar};
    for (size_t i = 0; i < std::size(textKeys); ++i)
        if (*texts[i] != rawString(m_original, textKeys[i]))
            return true;
    const std::optional<RoleplayGender> baseline = m_original ? m_original->gender() : RoleplayGender::male;
    return m_gender != baseline || !m_pendingReferences.isEmpty() || !m_removedReferenceIDs.isEmpty();
}

void RoleplayCharacterEditor::setError(const QString &message)
{
    m_errorMessage = message;
    emit changed();
}

void RoleplayCharacterEditor::clearError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit changed();
}

void RoleplayCharacterEditor::setShowingDiscardConfirm(bool showing)
{
    if (m_showingDiscardConfirm == showing)
        return;
    m_showingDiscardConfirm = showing;
    emit changed();
}

void RoleplayCharacterEditor::cancel()
{
    if (m_isSaving)
        return;
    if (hasChanges())
        setShowingDiscardConfirm(true);
    else
        emit closeRequested();
}

// --- save

QCoro::Task<> RoleplayCharacterEditor::save()
{
    if (m_isSaving)
        co_return;
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        setError(localized(QStringLiteral("roleplay.editor.nameRequired")));
        co_return;
    }
    if (m_prompt.trimmed().isEmpty()) {
        setError(localized(QStringLiteral("roleplay.editor.promptRequired")));
        co_return;
    }
    const QString ownID = roleID();
    for (const RoleCard &card : m_store.roles()) {
        if (jsonOptionalString("id", card.raw).value_or(QString()) == ownID)
            continue;
        if (samePersonName(jsonString("name", card.raw).trimmed(), name)) {
            setError(localized(QStringLiteral("roleplay.editor.nameDuplicate")));
            co_return;
        }
    }

    RoleCard card = m_isEditing ? *m_original : RoleCard(JSONObject::object());
    const QString *texts[] = {&m_name,  &m_description, &m_prompt,   &m_appearance, &m_firstMessage,
                              &m_exampleDialogue, &m_likes, &m_dislikes};
    for (size_t i = 0; i < std::size(texts); ++i)
        setString(texts[i]->trimmed(), textKeys[i], card.raw);
    card.setGender(m_gender);
    setString(m_avatar, "avatar", card.raw);

    m_isSaving = true;
    emit changed();
    QPointer<RoleplayCharacterEditor> self(this);
    RoleplayStore *store = &m_store;
    RoleCard stored;
    try {
        QCoro::Task<RoleCard> saving = store->saveRole(card);
        stored = co_await std::move(saving);
    } catch (...) {
        const QString message = describeError(std::current_exception());
        if (self) {
            self->m_isSaving = false;
            self->setError(message);
        }
        co_return;
    }
    if (!self)
        co_return;
    // From here on the editor edits the stored card: a retry updates it instead of creating a
    // second one, and the duplicate test knows it as its own.
    m_original = stored;
    m_isEditing = true;

    QList<QByteArray> added;
    for (const PendingReference &pending : std::as_const(m_pendingReferences))
        added.append(pending.data);
    const QStringList removed(m_removedReferenceIDs.cbegin(), m_removedReferenceIDs.cend());
    auto progress = std::make_shared<RoleplayStore::ReferenceSyncProgress>();
    std::optional<QString> syncError;
    try {
        QCoro::Task<> syncing = store->syncReferences(stored.id(), added, removed, progress);
        co_await std::move(syncing);
    } catch (...) {
        syncError = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (syncError) {
        // What the service took is not sent again.
        for (int i = 0; i < progress->removed && i < removed.size(); ++i)
            m_removedReferenceIDs.remove(removed[i]);
        m_pendingReferences.remove(0, std::min<qsizetype>(progress->added, m_pendingReferences.size()));
        m_isSaving = false;
        setError(*syncError);
        co_return;
    }
    emit saved(stored.id());
    emit closeRequested();
    m_isSaving = false;
    emit changed();
}

void RoleplayCharacterEditor::runSave()
{
    launchFor(this, [](RoleplayCharacterEditor &self) { return self.save(); }, QStringLiteral("character save"));
}

// --- pictures

QCoro::Task<> RoleplayCharacterEditor::loadPickedFile(QString path, PickPurpose purpose)
{
    m_isLoadingAvatar = true;
    emit changed();
    QPointer<RoleplayCharacterEditor> self(this);
    QByteArray data;
    std::optional<QString> error;
    try {
        QCoro::Task<QByteArray> reading = inBackground([path] { return readPictureFile(path); });
        data = co_await std::move(reading);
    } catch (...) {
        error = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    // Whatever the read did, the form is usable again: Save and the typed edits stay.
    m_isLoadingAvatar = false;
    if (error)
        setError(*error);
    else
        handlePickedImage(data, purpose);
    emit changed();
}

void RoleplayCharacterEditor::pickFile(const QUrl &file, bool asReference)
{
    importFile(file.toLocalFile(), asReference ? PickPurpose::reference : PickPurpose::avatar);
}

void RoleplayCharacterEditor::importFile(const QString &path, PickPurpose purpose)
{
    // Off the main thread with the size checked first: a picked file can be of any size.
    launchFor(this, [path, purpose](RoleplayCharacterEditor &self) { return self.loadPickedFile(path, purpose); },
              QStringLiteral("character picture file"));
}

void RoleplayCharacterEditor::handlePickedImage(const QByteArray &data, PickPurpose purpose)
{
    if (!downsampledImage(data, pictureTestPixels)) {
        setError(localized(QStringLiteral("roleplay.editor.avatarFailed")));
        return;
    }
    if (purpose == PickPurpose::reference) {
        launchFor(this, [data](RoleplayCharacterEditor &self) { return self.addReference(data); },
               QStringLiteral("character reference"));
        return;
    }
    setCropRequest(CropRequest{QUuid::createUuid(), data, referenceCount() < maxReferences});
}

void RoleplayCharacterEditor::setCropRequest(std::optional<CropRequest> request)
{
    m_cropRequest = std::move(request);
    emit cropRequestChanged();
}

QString RoleplayCharacterEditor::cropRequestID() const
{
    return m_cropRequest ? m_cropRequest->id.toString(QUuid::WithoutBraces) : QString();
}

void RoleplayCharacterEditor::applyCroppedAvatar(const QByteArray &jpeg)
{
    if (!m_cropRequest)
        return;
    const CropRequest request = *m_cropRequest;
    setAvatar(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()));
    if (request.addAsReference)
        launchFor(this, [data = request.data](RoleplayCharacterEditor &self) { return self.addReference(data); },
               QStringLiteral("character reference"));
}

void RoleplayCharacterEditor::dismissCrop()
{
    if (m_cropRequest)
        setCropRequest(std::nullopt);
}

std::optional<QByteArray> RoleplayCharacterEditor::reducedReference(const QByteArray &data)
{
    const std::optional<QImage> image = downsampledImage(data, referencePixels);
    return image ? jpegData(*image, referenceQuality) : std::nullopt;
}

QCoro::Task<> RoleplayCharacterEditor::addReference(QByteArray data)
{
    if (referenceCount() > maxReferences - 1)
        co_return;
    QPointer<RoleplayCharacterEditor> self(this);
    // The strip's tile is decoded here too, off the main thread, not at every read of the rows.
    QFuture<std::optional<PendingReference>> reducing = QtConcurrent::run([data]() -> std::optional<PendingReference> {
        const std::optional<QByteArray> jpeg = reducedReference(data);
        if (!jpeg)
            return std::nullopt;
        return PendingReference{QUuid::createUuid(), *jpeg, downsampledImage(*jpeg, pendingTilePixels).value_or(QImage())};
    });
    const std::optional<PendingReference> pending = co_await std::move(reducing);
    // Two pictures reduced side by side must not pass the limit together.
    if (!self || !pending || referenceCount() >= maxReferences)
        co_return;
    m_pendingReferences.append(*pending);
    emit changed();
}

QStringList RoleplayCharacterEditor::storedReferenceIDs() const
{
    QStringList out;
    if (!m_original)
        return out;
    for (const RoleReference &reference : m_original->references())
        if (!m_removedReferenceIDs.contains(reference.id))
            out.append(reference.id);
    return out;
}

QVariantList RoleplayCharacterEditor::pendingReferenceRows() const
{
    QVariantList out;
    for (const PendingReference &pending : m_pendingReferences)
        out.append(QVariantMap{{QStringLiteral("id"), pending.id.toString(QUuid::WithoutBraces)},
                               {QStringLiteral("hasImage"), !pending.thumbnail.isNull()},
                               {QStringLiteral("image"), pending.thumbnail}});
    return out;
}

int RoleplayCharacterEditor::referenceCount() const
{
    return int(storedReferenceIDs().size() + m_pendingReferences.size());
}

void RoleplayCharacterEditor::removeAvatar()
{
    setAvatar(QString());
}

void RoleplayCharacterEditor::removeReference(const QString &referenceID)
{
    if (m_removedReferenceIDs.contains(referenceID))
        return;
    m_removedReferenceIDs.insert(referenceID);
    emit changed();
}

void RoleplayCharacterEditor::removePendingReference(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (m_pendingReferences.removeIf([&](const PendingReference &pending) { return pending.id == uuid; }) > 0)
        emit changed();
}

QCoro::Task<> RoleplayCharacterEditor::useReferenceAsAvatar(QString referenceID)
{
    m_isLoadingAvatar = true;
    emit changed();
    QPointer<RoleplayCharacterEditor> self(this);
    QByteArray bytes;
    std::optional<QString> error;
    try {
        QCoro::Task<QByteArray> fetching = m_fetchers.referenceImage(roleID(), referenceID);
        bytes = co_await std::move(fetching);
    } catch (...) {
        error = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (error)
        m_errorMessage = error;
    else
        setCropRequest(CropRequest{QUuid::createUuid(), bytes, false});
    m_isLoadingAvatar = false;
    emit changed();
}

void RoleplayCharacterEditor::runUseReferenceAsAvatar(const QString &referenceID)
{
    launchFor(this, [referenceID](RoleplayCharacterEditor &self) { return self.useReferenceAsAvatar(referenceID); },
           QStringLiteral("reference as avatar"));
}

void RoleplayCharacterEditor::usePendingReferenceAsAvatar(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    for (const PendingReference &pending : std::as_const(m_pendingReferences))
        if (pending.id == uuid) {
            setCropRequest(CropRequest{QUuid::createUuid(), pending.data, false});
            return;
        }
}

// --- generated avatar

QString RoleplayCharacterEditor::avatarStatusKey() const
{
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
    m_avatarJobBaseline = readyPortraitIDs();
    emit changed();
    RoleplayPortraitTarget target;
    target.kind = RoleplayPortrait::Kind::avatar;
    target.roleID = roleID();
    QPointer<RoleplayCharacterEditor> self(this);
    QCoro::Task<> quoting = album->requestQuote(target);
    co_await std::move(quoting);
    if (!self || !album)
        co_return;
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
    for (const RoleplayPortrait &portrait : m_album->readyPortraits())
        if (portrait.kind == RoleplayPortrait::Kind::avatar && !m_avatarJobBaseline->contains(portrait.id)) {
            found = portrait.id;
            break;
        }
    if (!found)
        return;
    m_avatarJobBaseline.reset();
    emit changed();
    const QString id = *found;
    launchFor(this, [id](RoleplayCharacterEditor &editor) -> QCoro::Task<> {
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
