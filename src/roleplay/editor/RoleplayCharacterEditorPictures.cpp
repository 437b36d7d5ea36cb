/*
 * Turns picked files, stored references and pending references into either a crop request or a
 * pending reference. A picked file is read in the background and tested in handlePickedImage; an
 * avatar then waits in m_cropRequest until applyCroppedAvatar writes it as a data URL, while a
 * reference goes through addReference. Removals and additions stay in the editor's own lists, and
 * referenceCount combines them for the limit. Each coroutine checks that the editor still exists
 * after its wait before it touches a member.
 */
#include "roleplay/editor/RoleplayCharacterEditor.h"

#include "platform/async/InBackground.h"
#include "platform/async/LaunchFor.h"
#include "platform/async/WorkerPool.h"
#include "platform/i18n/Localization.h"
#include "ui/images/ImageCoding.h"
#include "ui/images/PictureFile.h"

// The pictures a character is given: the picked avatar with its crop and the reference pictures,
// stored or pending.
namespace halvern {

namespace {

// Enough to prove that the bytes decode as a picture, without a full-size result.
constexpr int pictureTestPixels = 64;
constexpr int referencePixels = 2048;
constexpr double referenceQuality = 0.88;
// Twice the 76-point tile, for sharp tiles on dense screens.
constexpr int pendingTilePixels = 152;

} // namespace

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
        // Kept as text and reported after the lifetime check, because setError needs a living
        // editor.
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
    // Bytes that do not decode stop here with an error, so neither the cropper nor the strip
    // receives them.
    if (!downsampledImage(data, pictureTestPixels)) {
        setError(localized(QStringLiteral("roleplay.editor.avatarFailed")));
        return;
    }
    if (purpose == PickPurpose::reference) {
        launchFor(this, [data](RoleplayCharacterEditor &self) { return self.addReference(data); },
               QStringLiteral("character reference"));
        return;
    }
    // The original picture is also kept as a reference if there is room: with 9 references the
    // flag is true, with 10 it is false. addReference checks the limit again when the crop is
    // applied.
    setCropRequest(CropRequest{QUuid::createUuid(), data, referenceCount() < maxReferences});
}

void RoleplayCharacterEditor::setCropRequest(std::optional<CropRequest> request)
{
    // Replaces a request still open. Callers give every request a fresh id, so two requests for
    // the same bytes can be told apart.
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
    // A copy, so the steps below do not depend on m_cropRequest staying set while setAvatar
    // reports its change.
    const CropRequest request = *m_cropRequest;
    setAvatar(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()));
    // The uncropped bytes become the reference; only the avatar gets the cropped JPEG.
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
    // A first check that saves the decoding when the strip is already full.
    if (referenceCount() > maxReferences - 1)
        co_return;
    QPointer<RoleplayCharacterEditor> self(this);
    // The strip's tile is decoded here too, off the main thread, not at every read of the rows.
    auto reduce = [data]() -> std::optional<PendingReference> {
        // The lambda owns its bytes and calls a static method, so the worker thread never touches
        // the editor.
        const std::optional<QByteArray> jpeg = reducedReference(data);
        if (!jpeg)
            return std::nullopt;
        // The tile is made from the reduced JPEG, not from the larger source. If that fails the
        // reference is still added with a null image, which the rows report as hasImage false.
        return PendingReference{QUuid::createUuid(), *jpeg, downsampledImage(*jpeg, pendingTilePixels).value_or(QImage())};
    };
    QFuture<std::optional<PendingReference>> reducing = QtConcurrent::run(&workerPool(), std::move(reduce));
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
    // The original card is never altered; removed ids are filtered out at each read.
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
    // Removing a stored picture frees a place: 7 stored with 2 removed and 3 pending gives 8.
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
    // Only marks the id; the stored picture itself is not touched here.
    m_removedReferenceIDs.insert(referenceID);
    emit changed();
}

void RoleplayCharacterEditor::removePendingReference(const QString &id)
{
    // Accepts the form without braces that pendingReferenceRows hands out. Unreadable text gives a
    // null id, which matches no pending picture.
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
        // Inside the try because an unset fetcher throws when called, and that must end as an
        // error message with the loading flag cleared.
        QCoro::Task<QByteArray> fetching = m_fetchers.referenceImage(roleID(), referenceID);
        bytes = co_await std::move(fetching);
    } catch (...) {
        error = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    // Set directly, since the signal at the end announces the error and the loading flag together.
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
            // Uses the reduced bytes already in memory, so no fetch is needed. The flag is false
            // because the picture is in the strip already.
            setCropRequest(CropRequest{QUuid::createUuid(), pending.data, false});
            return;
        }
}

} // namespace halvern
