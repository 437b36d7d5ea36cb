/*
 * Turns the draft and the pending attachments into a user message and starts the reply. send()
 * makes its checks while the composer is still full, then empties it, raises the preparing flag
 * and launches sendTask. That stores the attachments in the background, rewrites the message being
 * edited or inserts a new one, and hands the history to startGeneration. The preparing flag blocks
 * a second send in between; sendTask lowers it both when it gives up and just before generation
 * starts.
 */
#include "ChatView.h"

#include "AttachmentFiles.h"
#include "AttachmentRules.h"
#include "ChatGenerationRegistry.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"
#include "platform/i18n/Localization.h"

#include <QTextBoundaryFinder>

namespace halvern {

namespace {

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString &text, int count)
{
    // Counting graphemes keeps an emoji or accented letter made of several code units from being
    // cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    // For "abc" and a count of 5 the loop ends with 3 seen, so the whole text is returned; for a
    // count of 2 the finder stands at 2 and "ab" is returned.
    return seen < count ? text : text.left(finder.position());
}

} // namespace

void ChatView::send()
{
    if (isGenerating() || m_isPreparing)
        return;
    const QString text = m_draft.trimmed();
    // Attachments alone are enough to send; a draft of mere white space is not.
    if (text.isEmpty() && m_pendingAttachments.isEmpty())
        return;
    ProviderRecord *provider = currentProvider();
    if (!provider)
        return;
    if (!networkAccess()) {
        appendErrorMessage(localized(QStringLiteral("chat.error.networkOff")));
        return;
    }
    const std::optional<ModelOption> model = currentModel();
    const bool hasImage = std::any_of(m_pendingAttachments.begin(), m_pendingAttachments.end(),
                                      [](const PendingChatAttachment &a) { return a.kind == u"image"; });
    if ((!model || !model->supportsVision) && !m_corvinaMediaAvailable && hasImage) {
        appendErrorMessage(AttachmentRules::notSupportedMessage());
        return;
    }

    // Copied before the composer is cleared. From here on the user can already write the next
    // message, and these copies are what sendTask sends or gives back.
    QList<PendingChatAttachment> taken = m_pendingAttachments;
    setDraft(QString());
    setPendingAttachments({});
    setIsComposerFocused(true);
    setIsPreparing(true);
    setAutoFollow(true);

    QPointer<ChatView> self(this);
    // A weak reference, as the provider record may be deleted while the attachments are being
    // written.
    QPointer<ProviderRecord> providerRef(provider);
    m_sendTask = launchDetached(
        [self, text, taken, providerRef](CancelToken) -> QCoro::Task<> {
            if (!self)
                co_return;
            QCoro::Task<> task = self->sendTask(text, taken, providerRef);
            co_await task;
        },
        QStringLiteral("chat send"));
}

QCoro::Task<> ChatView::sendTask(QString text, QList<PendingChatAttachment> attachments,
                                 QPointer<ProviderRecord> provider)
{
    QPointer<ChatView> self(this);
    std::shared_ptr<ModelContext> context = m_context; // the records stay owned across the wait
    // Copied so that the background work need not reach into the view.
    std::function<QString()> mediaFolder = m_env.mediaFolder;
    PersistedAttachments persisted;
    if (!attachments.isEmpty()) {
        QCoro::Task<PersistedAttachments> writing =
            inBackground([attachments, mediaFolder] { return persistPendingAttachments(attachments, mediaFolder); });
        persisted = co_await writing;
    }
    if (!self)
        co_return;

    // An attachment that could not be stored is reported, never dropped silently.
    for (const QString &name : persisted.failedNames)
        setAttachmentErrorMessage(AttachmentRules::unreadableMessage(name));

    if (!isAlive(m_conversation) || !isAlive(provider)
        || (text.isEmpty() && persisted.stored.isEmpty())) {
        // Nothing left to send: the composer gets its content back for another try.
        if (m_draft.isEmpty())
            setDraft(text);
        // Attachments added during the wait go behind the returned ones. The old text comes back
        // only if nothing new has been typed.
        QList<PendingChatAttachment> restored = attachments;
        restored.append(m_pendingAttachments);
        setPendingAttachments(restored);
        setIsPreparing(false);
        co_return;
    }

    // A copy, so the loops below do not depend on what deleting or inserting does to the cache.
    const QList<MessageRecord *> sorted = m_sortedMessageCache;
    QList<MessageRecord *> history;
    MessageRecord *edited = nullptr;
    // If the message being edited is gone or is not a user message, `edited` stays null and the
    // text goes out as a new message.
    if (m_editingMessageID) {
        for (MessageRecord *message : sorted)
            if (message->id() == *m_editingMessageID && isAlive(message) && message->role() == MessageRole::user)
                edited = message;
    }
    if (edited) {
        // Editing restarts the conversation from that message. With five messages and the edited
        // one at index 2, those at 3 and 4 are deleted and the first three become the history.
        const qsizetype index = sorted.indexOf(edited);
        for (MessageRecord *later : sorted.sliced(index + 1))
            deleteMessage(later);
        m_conversation->discardSummaryIfCovering(edited->createdAt());
        edited->setContent(text);
        edited->setIsError(false);
        // Newly stored files are added to those the message already had.
        if (!persisted.stored.isEmpty())
            edited->setAttachments(edited->attachments() + persisted.stored);
        history = sorted.first(index + 1);
        setEditingMessageID(std::nullopt);
    } else {
        // The context takes ownership; the pointer kept here only refers to the record.
        auto *message = m_context->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), MessageRole::user, text, now(), false, persisted.stored, m_conversation));
        history = sorted;
        history.append(message);
    }

    const qsizetype userCount = std::count_if(history.begin(), history.end(),
                                              [](const MessageRecord *m) { return m->roleRaw() == u"user"; });
    // True for the first user message, and again when that message is edited, because later ones
    // have left the history. The title comes from the text or, failing that, from the first stored
    // file's name.
    if (userCount == 1) {
        QString source = text;
        if (source.isEmpty() && !persisted.stored.isEmpty())
            source = persisted.stored.first().name;
        if (!source.isEmpty())
            m_conversation->setTitle(firstCharacters(source, kConversationTitleLength));
    }

    setIsPreparing(false);
    startGeneration(provider, history);
}

} // namespace halvern
