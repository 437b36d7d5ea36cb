/*
 * Prepares picked pictures, uploads them and keeps the results per slot field. addImages is a
 * coroutine on the main thread: it hands each path to prepareImage in the background, awaits the
 * upload, and then passes a changed copy of the map to setImages. m_uploadingField is both the
 * busy mark shown outside and the lock that keeps a second batch out, so every way out of the loop
 * that leaves the store alive has to reach the final reset.
 */
#include "media/studio/ReferenceImageStore.h"

#include "media/jobs/MediaJobState.h"
#include "platform/async/InBackground.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "ui/images/ImageCoding.h"
#include "ui/images/ThumbnailCache.h"

#include <QFileInfo>
#include <QPointer>

namespace halvern {

namespace {

// Largest picked file that is read at all; a bigger one is skipped like an unreadable one.
constexpr qint64 pickedFileLimit = qint64(256) * 1024 * 1024;

struct PreparedImage {
    QByteArray jpeg;
    QImage thumbnail;
};

// Reads a picked file at the upload's size and makes the upload and its thumbnail; nothing when
// any step fails. A phone photo is decoded straight at that size: decoded whole, its pixels
// alone would pass the image reader's allocation limit. Runs on the thread pool.
std::optional<PreparedImage> prepareImage(const QString &path)
{
    const QFileInfo file(path);
    // Folders and missing paths end here, before any decoding; a file of exactly 256 MiB still
    // passes.
    if (!file.isFile() || file.size() > pickedFileLimit)
        return std::nullopt;
    const std::optional<QImage> image =
        thumbnailImage(QUrl::fromLocalFile(path), ReferenceImageStore::uploadMaxDimension);
    if (!image)
        return std::nullopt;
    std::optional<QByteArray> jpeg = downscaledJPEGData(*image, ReferenceImageStore::uploadMaxDimension);
    if (!jpeg)
        return std::nullopt;
    // Made from the encoded JPEG rather than the file, so the small picture shows what is uploaded
    // and the large original is not decoded again.
    std::optional<QImage> thumbnail = thumbnailImage(*jpeg, ReferenceImageStore::thumbnailMaxPixelSize);
    if (!thumbnail)
        return std::nullopt;
    return PreparedImage{*jpeg, *thumbnail};
}

bool sameImages(const ReferenceImageStore::Images &a, const ReferenceImageStore::Images &b)
{
    // A field with an empty list and a field that is absent count as different here.
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (it.value() != b.value(it.key())) // equal lengths and ids
            return false;
    return true;
}

} // namespace

ReferenceImageStore::ReferenceImageStore(QObject *parent) : QObject(parent) {}

QCoro::Task<> ReferenceImageStore::addImages(QStringList paths, CorvinaGeneration::ReferenceSlot slot, QString key)
{
    // No suspension lies between this test and setUploadingField below, so two calls on the main
    // thread cannot both get past it.
    if (m_uploadingField)
        co_return;
    QPointer<ReferenceImageStore> self(this);
    setUploadingField(slot.field);
    for (const QString &path : std::as_const(paths)) {
        // Counted anew for each path, because remove() may run during an await. With maxItems 3
        // and two images held, the first path is uploaded and the second pass stops at 3 >= 3.
        if (m_images.value(slot.field).size() >= slot.maxItems)
            break;
        auto work = [path] { return prepareImage(path); };
        QCoro::Task<std::optional<PreparedImage>> preparing = inBackground(std::move(work));
        const std::optional<PreparedImage> prepared = co_await preparing;
        if (!self)
            co_return;
        if (!prepared) {
            // The next picture is still tried, but the person learns why this one is missing.
            setLastErrorMessage(localized(QStringLiteral("studio.error.unreadablePicture")));
            continue;
        }
        // The number is the current count plus one, so with two images held the name ends in
        // "-3.jpg". A removal can bring a number back; the name is no identity.
        const QString name = QStringLiteral("reference-") + QString::number(MediaJobTime::clock().nowMs() / 1000)
            + QLatin1Char('-') + QString::number(m_images.value(slot.field).size() + 1) + QStringLiteral(".jpg");
        const QByteArray bytes = prepared->jpeg;
        const QString kind = slot.kind;
        QString attachmentID;
        std::exception_ptr failure;
        try {
            attachmentID = co_await CorvinaGeneration::upload(bytes, name, kind, key);
        } catch (...) {
            // Kept for after the check of self, since reporting it touches the store.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            setLastErrorMessage(describeError(failure));
            break;
        }
        // Copied only after the upload, so that a removal made while it ran is not undone.
        Images next = m_images;
        next[slot.field].append(ReferenceImage{QUuid::createUuid(), attachmentID, prepared->thumbnail});
        setImages(std::move(next));
    }
    // Reached after a break as well, so a failed upload also frees the store for the next batch.
    setUploadingField(std::nullopt);
}

void ReferenceImageStore::remove(const QUuid &id, const QString &field)
{
    // Without this test, operator[] below would add an empty list for an unknown field.
    if (!m_images.contains(field))
        return;
    Images next = m_images;
    next[field].removeIf([&id](const ReferenceImage &image) { return image.id == id; });
    setImages(std::move(next));
}

void ReferenceImageStore::removeAll()
{
    m_images.clear();
    emit imagesChanged();
}

CorvinaGeneration::References ReferenceImageStore::attachmentIDsByField() const
{
    CorvinaGeneration::References refs;
    for (auto it = m_images.cbegin(); it != m_images.cend(); ++it) {
        QStringList ids;
        for (const ReferenceImage &image : it.value())
            ids << image.attachmentID;
        // A field whose last image was removed still has its empty list in the map; it is left out
        // of the submit.
        if (!ids.isEmpty())
            refs.insert(it.key(), ids);
    }
    return refs;
}

void ReferenceImageStore::setImages(Images images)
{
    if (sameImages(m_images, images))
        return;
    m_images = std::move(images);
    emit imagesChanged();
}

void ReferenceImageStore::setUploadingField(const std::optional<QString> &field)
{
    if (m_uploadingField == field)
        return;
    m_uploadingField = field;
    emit uploadingFieldChanged();
}

void ReferenceImageStore::setLastErrorMessage(const std::optional<QString> &message)
{
    if (m_lastErrorMessage == message)
        return;
    m_lastErrorMessage = message;
    emit lastErrorMessageChanged();
}

} // namespace halvern
