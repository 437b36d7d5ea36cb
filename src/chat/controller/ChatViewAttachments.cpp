/*
 * Turns dropped or picked files, folders and images into entries of the pending attachment list
 * that the next send takes. The entry points discard missing or empty input and start a coroutine
 * through launchOwned, which checks sizes and types, reads or prepares the data in the background
 * and ends in addPendingAttachment. The view can be destroyed during such a wait, so the
 * coroutines hold a QPointer to it and test that before touching a member again. A file that fails
 * sets the error message and leaves the others in the same batch to go on.
 */
#include "ChatView.h"

#include "AttachmentReading.h"
#include "AttachmentRules.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"
#include "platform/i18n/Localization.h"

#include <QDir>
#include <QFileInfo>

namespace halvern {

void ChatView::addPendingAttachment(const QString &kind, const QString &name, const QString &mimeType,
                                    const QByteArray &data)
{
    // Tested at the moment of appending, so interleaved imports never pass the limit.
    if (m_pendingAttachments.size() >= AttachmentRules::maxPending) {
        setShowingAttachmentLimit(true);
        return;
    }
    // The list is changed as a copy and handed to the setter, so the member is replaced in one
    // step.
    QList<PendingChatAttachment> attachments = m_pendingAttachments;
    attachments.append(PendingChatAttachment{QUuid::createUuid(), kind, name, mimeType, data});
    setPendingAttachments(attachments);
}

void ChatView::removePendingAttachment(const QString &id)
{
    // Text that is no valid UUID parses to the null id, which matches none of the ids made by
    // createUuid, so nothing is removed.
    const QUuid uuid = QUuid::fromString(id);
    QList<PendingChatAttachment> attachments = m_pendingAttachments;
    attachments.removeIf([&](const PendingChatAttachment &a) { return a.id == uuid; });
    setPendingAttachments(attachments);
}

// Both parameters are taken by value because the coroutine outlives the caller's arguments. The
// given name serves only the error message; a stored image gets a name built from the current time
// and the suffix of the prepared data.
QCoro::Task<> ChatView::importImageData(QByteArray data, QString name)
{
    // Tested before the image is decoded; data of exactly maxBytes still passes.
    if (data.size() > AttachmentRules::maxBytes) {
        setAttachmentErrorMessage(AttachmentRules::tooLargeMessage());
        co_return;
    }
    QPointer<ChatView> self(this);
    // The background lambda captures only the bytes, never the view, since the view may vanish
    // while it runs.
    QCoro::Task<std::optional<AttachmentReading::PreparedImage>> preparing = inBackground([data] {
        return AttachmentReading::prepareImage(data, AttachmentRules::maxImageDimension, AttachmentRules::jpegQuality);
    });
    const std::optional<AttachmentReading::PreparedImage> image = co_await preparing;
    if (!self)
        co_return;
    if (!image) {
        setAttachmentErrorMessage(AttachmentRules::unreadableMessage(name));
        co_return;
    }
    addPendingAttachment(QStringLiteral("image"), AttachmentRules::imageName(now(), image->suffix), image->mimeType,
                         image->data);
}

// Files are imported strictly one after another, so attachments keep the order of the list. The
// test at the top of each round also catches a view destroyed during the round before.
QCoro::Task<> ChatView::importFiles(QList<QUrl> urls)
{
    QPointer<ChatView> self(this);
    for (const QUrl &url : urls) {
        if (!self)
            co_return;
        QCoro::Task<> one = importFile(url);
        co_await one;
    }
}

QCoro::Task<> ChatView::importFile(QUrl url)
{
    QPointer<ChatView> self(this);
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A URL that is not local yields an empty path and so an empty `name`; the message therefore
    // takes the name from the URL itself.
    if (!url.isLocalFile() || path.isEmpty()) {
        setAttachmentErrorMessage(AttachmentRules::unreadableMessage(url.fileName()));
        co_return;
    }

    if (info.isDir()) {
        // QFileInfo::fileName() is empty for a path ending in a slash, such as "/a/b/", while QDir
        // still gives "b".
        const QString folderName = QDir(path).dirName();
        // A folder is never attached. In code mode it becomes the conversation's workspace, and in
        // other modes it is refused with a message.
        if (macChatModeRaw() == u"code") {
            if (isAlive(m_conversation)) {
                m_conversation->setWorkspacePath(QDir::cleanPath(info.absoluteFilePath()));
                PersistenceController::save(*m_context);
            }
        } else {
            setAttachmentErrorMessage(AttachmentRules::folderNeedsCodeModeMessage(folderName));
        }
        co_return;
    }

    // This spares reading a file already known to be too big. The size can change before the read,
    // so readRegularFile gets the same limit and its tooLarge outcome is handled below.
    if (info.isFile() && info.size() > AttachmentRules::maxBytes) {
        setAttachmentErrorMessage(AttachmentRules::tooLargeMessage());
        co_return;
    }

    const QString mimeType = AttachmentRules::mimeTypeForName(name);
    const bool isImage = mimeType.startsWith(QStringLiteral("image/"));
    // Images need a model with vision or the media flag, other files an accepted type. Both are
    // settled before the read, so a refused file is not loaded. send() tests images again, because
    // the model can change after attaching.
    if (isImage) {
        const std::optional<ModelOption> model = currentModel();
        if (!((model && model->supportsVision) || m_corvinaMediaAvailable)) {
            setAttachmentErrorMessage(AttachmentRules::notSupportedMessage());
            co_return;
        }
    } else if (!AttachmentRules::isAcceptedFile(name, mimeType)) {
        setAttachmentErrorMessage(AttachmentRules::unsupportedFileMessage(name));
        co_return;
    }

    QCoro::Task<AttachmentReading::FileRead> reading =
        inBackground([path] { return AttachmentReading::readRegularFile(path, AttachmentRules::maxBytes); });
    const AttachmentReading::FileRead read = co_await reading;
    if (!self)
        co_return;
    switch (read.outcome) {
    case AttachmentReading::FileRead::Outcome::tooLarge:
        setAttachmentErrorMessage(AttachmentRules::tooLargeMessage());
        co_return;
    case AttachmentReading::FileRead::Outcome::unreadable:
        setAttachmentErrorMessage(AttachmentRules::unreadableMessage(name));
        co_return;
    case AttachmentReading::FileRead::Outcome::read:
        break;
    }
    if (isImage) {
        // Image bytes take the same route as dropped image data, so scaling and naming happen in
        // one place.
        QCoro::Task<> image = importImageData(read.data, name);
        co_await image;
        co_return;
    }
    addPendingAttachment(QStringLiteral("file"), name, mimeType, read.data);
}

// Runs `work` as a detached task if the view still exists when the task starts. The cancel token
// is ignored, so `work` must watch the view itself after each wait. The callers here pass lambdas
// that return a member coroutine with by-value parameters, so the running task does not refer back
// to their captures.
void ChatView::launchOwned(const QString &name, std::function<QCoro::Task<>(ChatView &)> work)
{
    QPointer<ChatView> self(this);
    launchDetached(
        [self, work = std::move(work)](CancelToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            QCoro::Task<> task = work(*self);
            co_await task;
        },
        name);
}

void ChatView::handleDroppedURL(const std::optional<QUrl> &url)
{
    if (!url || !url->isLocalFile())
        return;
    launchOwned(QStringLiteral("chat drop"), [dropped = *url](ChatView &view) { return view.importFiles({dropped}); });
}

void ChatView::handleDroppedImageData(const std::optional<QByteArray> &data)
{
    if (!data)
        return;
    launchOwned(QStringLiteral("chat drop"), [bytes = *data](ChatView &view) {
        return view.importImageData(bytes, localized(QStringLiteral("chat.attach.photo")));
    });
}

void ChatView::loadPickedPhotos(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    // The picker lets one choose at most this many, like the composer's limit.
    launchOwned(QStringLiteral("chat photo pick"), [picked = urls.mid(0, AttachmentRules::maxPending)](ChatView &view) {
        return view.loadPhotos(picked);
    });
}

QCoro::Task<> ChatView::loadPhotos(QList<QUrl> urls)
{
    QPointer<ChatView> self(this);
    const QString photo = localized(QStringLiteral("chat.attach.photo"));
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        QCoro::Task<AttachmentReading::FileRead> reading = inBackground([path] {
            return path.isEmpty() ? AttachmentReading::FileRead{}
                                  : AttachmentReading::readRegularFile(path, AttachmentRules::maxBytes);
        });
        const AttachmentReading::FileRead read = co_await reading;
        if (!self)
            co_return;
        if (read.outcome == AttachmentReading::FileRead::Outcome::tooLarge) {
            setAttachmentErrorMessage(AttachmentRules::tooLargeMessage());
            continue;
        }
        // An empty file counts as unreadable too. This also covers a URL that is not local, whose
        // empty path gives a FileRead without data.
        if (read.outcome != AttachmentReading::FileRead::Outcome::read || read.data.isEmpty()) {
            setAttachmentErrorMessage(AttachmentRules::unreadableMessage(photo));
            continue;
        }
        QCoro::Task<> adding = importImageData(read.data, photo);
        co_await adding;
        // Without this test the remaining photos would still be read for a view that is gone.
        if (!self)
            co_return;
    }
}

void ChatView::importPickedFiles(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    // The list is not cut here; files past the limit are refused one by one on appending.
    launchOwned(QStringLiteral("chat file pick"), [urls](ChatView &view) { return view.importFiles(urls); });
}

} // namespace halvern
