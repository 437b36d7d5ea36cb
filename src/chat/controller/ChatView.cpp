/*
 * Holds the state of one conversation's chat screen and carries out its message actions, model
 * switches and clean-up on appearing. State changes go out as signals, while values such as the
 * current provider or whether a run is active are worked out at each call from the store, the user
 * defaults and the generation registry. Message actions work on a sorted cache of the
 * conversation's records, which is rebuilt after deletions. Deleting is done in steps: the record
 * goes first, its files are queued, and saveAndCleanUp removes them only once the save has
 * succeeded.
 */
#include "ChatView.h"

#include "ChatGenerationRegistry.h"
#include "NewConversationModelPolicy.h"
#include "StalePlaceholders.h"

#include "agent/codetools/FileChangeStore.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/observe/AssignNotifying.h"

#include <QDir>
#include <QFileInfo>

namespace halvern {

namespace {

// String properties cannot carry an optional, so an absent id is shown to the screen as an empty
// string.
QString uuidOrEmpty(const std::optional<QUuid> &id)
{
    return id ? Record::uuidText(*id) : QString();
}

} // namespace

// The conversation's id is copied beside the guarded pointer, so runs can still be looked up and
// stopped by id after the record is gone. The two refresh calls at the end fill the media flag and
// the message cache for the first time.
ChatView::ChatView(std::shared_ptr<ModelContext> context, ConversationRecord *conversation,
                   ChatEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_context(std::move(context)), m_conversation(conversation),
      m_conversationID(conversation ? conversation->id() : QUuid()), m_ticker(new ChatStreamTicker(this))
{
    // The registry reports on the runs of other conversations too, so both handlers drop ids that
    // are not this screen's. Tasks and message ids share one signal because isGenerating and
    // generatingMessageID both notify through generationChanged.
    connect(m_env.registry, &ChatGenerationRegistry::tasksChanged, this, [this](const QUuid &id) {
        if (id == m_conversationID)
            emit generationChanged();
    });
    connect(m_env.registry, &ChatGenerationRegistry::messageIDsChanged, this, [this](const QUuid &id) {
        if (id == m_conversationID)
            emit generationChanged();
    });
    // A blank chat switched to code mode leaves the start page for the code-mode controls.
    connect(this, &ChatView::sortedMessagesChanged, this, &ChatView::showsStartPageChanged);
    // The start page depends on the chat mode as well as on the messages, so a change of either
    // has to notify it.
    connect(this, &ChatView::preferencesChanged, this, &ChatView::showsStartPageChanged);
    connect(m_env.defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == u"network_access" || key == u"mac.chatMode" || key == u"mac.codePanel.visible")
            emit preferencesChanged();
    });
    if (m_conversation) {
        // Only a different message count rebuilds the cache here. Going from 4 messages to 5 does,
        // while a change that leaves 4 at 4 keeps the present list and spares the views a reset.
        connect(m_conversation, &ConversationRecord::messagesChanged, this, [this] {
            if (m_conversation && m_conversation->messages().size() != m_sortedMessageCache.size())
                refreshSortedMessages();
        });
        connect(m_conversation, &ConversationRecord::providerIDChanged, this, [this] {
            emit canSendChanged();
            refreshMediaAvailability();
        });
        connect(m_conversation, &ConversationRecord::modelIDChanged, this, &ChatView::canSendChanged);
    }
    // A provider switched on or off, added or removed in the settings reaches the screen with
    // the save: the current provider may have changed, and with it what the service can carry.
    // Other saves (a streaming reply saves as it goes) leave both alone.
    connect(m_context.get(), &ModelContext::didSave, this, [this] {
        if (!m_context->lastSaveWrote(ProviderRecord::entity()))
            return;
        emit canSendChanged();
        refreshMediaAvailability();
    });
    refreshMediaAvailability();
    refreshSortedMessages();
}

ChatView::~ChatView() = default;

// Builds a list that can be compared as a whole: one "ID|true" or "ID|false" entry per provider,
// then the conversation's provider id. Sorting by creation date keeps the order stable, so equal
// settings give equal lists. The last entry is added even when no provider is chosen, as an empty
// string.
QStringList ChatView::mediaAvailabilityIdentity() const
{
    QStringList identity;
    try {
        const QList<ProviderRecord *> providers =
            m_context->fetch<ProviderRecord>(FetchDescriptor().sorted(ProviderRecord::CreatedAt));
        for (const ProviderRecord *provider : providers)
            identity << provider->id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|')
                            + (provider->isEnabled() ? QStringLiteral("true") : QStringLiteral("false"));
    } catch (...) {
        // An unreadable store leaves only the conversation's part; the check runs again later.
    }
    const std::optional<QUuid> providerID = isAlive(m_conversation) ? m_conversation->providerID() : std::nullopt;
    identity << (providerID ? providerID->toString(QUuid::WithoutBraces).toUpper() : QString());
    return identity;
}

void ChatView::refreshMediaAvailability()
{
    // The check reads the keychain, so it runs only when the providers or the choice changed.
    QStringList identity = mediaAvailabilityIdentity();
    // The stored identity is unset until the first call, so that call always gets past this
    // comparison and runs the check.
    if (m_mediaAvailabilityIdentity && *m_mediaAvailabilityIdentity == identity)
        return;
    m_mediaAvailabilityIdentity = std::move(identity);
    // Without a callback in the environment, the media count as unavailable.
    setCorvinaMediaAvailable(m_env.serviceMediaAvailable && m_env.serviceMediaAvailable());
}

// --- State -------------------------------------------------------------------------------------

void ChatView::setDraft(const QString &draft)
{
    if (m_draft == draft)
        return;
    // The field is stored before the signals go out, so handlers that read the draft or canSend
    // see the new text. The early return above also stops a two-way binding from echoing the same
    // text back.
    m_draft = draft;
    emit draftChanged();
    emit canSendChanged();
    updateSlashSkills();
}

// These setters pass the field, the new value and the matching signal to one shared helper. The
// signals all have the same signature, so a setter paired with the wrong one would still compile;
// check the pairing when adding a line.
void ChatView::setIsPreparing(bool value) { assignNotifying(this, m_isPreparing, value, &ChatView::isPreparingChanged); }
void ChatView::setCorvinaMediaAvailable(bool v) { assignNotifying(this, m_corvinaMediaAvailable, v, &ChatView::corvinaMediaAvailableChanged); }
void ChatView::setIsAtBottom(bool value) { assignNotifying(this, m_isAtBottom, value, &ChatView::isAtBottomChanged); }
void ChatView::setAutoFollow(bool value) { assignNotifying(this, m_autoFollow, value, &ChatView::autoFollowChanged); }
void ChatView::setShowingOptions(bool value) { assignNotifying(this, m_showingOptions, value, &ChatView::showingOptionsChanged); }
void ChatView::setIsCompacting(bool value) { assignNotifying(this, m_isCompacting, value, &ChatView::isCompactingChanged); }
void ChatView::setShowingSummary(bool value) { assignNotifying(this, m_showingSummary, value, &ChatView::showingSummaryChanged); }
void ChatView::setEditingMessageID(const std::optional<QUuid> &id) { assignNotifying(this, m_editingMessageID, id, &ChatView::editingMessageIDChanged); }
void ChatView::setIsSelectingMessages(bool v) { assignNotifying(this, m_isSelectingMessages, v, &ChatView::isSelectingMessagesChanged); }
void ChatView::setShowingDeleteSelected(bool v) { assignNotifying(this, m_showingDeleteSelected, v, &ChatView::showingDeleteSelectedChanged); }
void ChatView::setIsDropTargeted(bool value) { assignNotifying(this, m_isDropTargeted, value, &ChatView::isDropTargetedChanged); }
void ChatView::setShowingPhotoPicker(bool v) { assignNotifying(this, m_showingPhotoPicker, v, &ChatView::showingPhotoPickerChanged); }
void ChatView::setShowingFileImporter(bool v) { assignNotifying(this, m_showingFileImporter, v, &ChatView::showingFileImporterChanged); }
void ChatView::setShowingAttachmentLimit(bool v) { assignNotifying(this, m_showingAttachmentLimit, v, &ChatView::showingAttachmentLimitChanged); }
void ChatView::setIsComposerFocused(bool v) { assignNotifying(this, m_isComposerFocused, v, &ChatView::isComposerFocusedChanged); }

void ChatView::focusComposer()
{
    setIsComposerFocused(true);
    // The request goes out on every call, also when the focus flag was already set, so the
    // composer can take the keyboard back from another control.
    emit composerFocusRequested();
}

void ChatView::setAttachmentErrorMessage(const std::optional<QString> &message)
{
    // Every error replaces the former one, also with the same text, so the alert shows again.
    m_attachmentErrorMessage = message;
    emit attachmentErrorMessageChanged();
}

void ChatView::setModelSwitchCandidate(const std::optional<ModelSwitchCandidate> &candidate)
{
    // Every candidate is a new question (a fresh id), so each one notifies.
    m_modelSwitchCandidate = candidate;
    emit modelSwitchCandidateChanged();
}

void ChatView::setPendingAttachments(QList<PendingChatAttachment> attachments)
{
    if (m_pendingAttachments == attachments)
        return;
    m_pendingAttachments = std::move(attachments);
    emit pendingAttachmentsChanged();
    // Attachments alone are enough to send, so adding the first or removing the last one can
    // change canSend even with an empty draft.
    emit canSendChanged();
}

QString ChatView::editingMessageIDText() const { return uuidOrEmpty(m_editingMessageID); }
QString ChatView::generatingMessageIDText() const { return uuidOrEmpty(generatingMessageID()); }

bool ChatView::networkAccess() const
{
    return m_env.defaults->boolOr(QStringLiteral("network_access"), true);
}

QString ChatView::macChatModeRaw() const
{
    return m_env.defaults->stringOr(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
}

bool ChatView::showsCodePanel() const
{
    return m_env.defaults->boolOr(QStringLiteral("mac.codePanel.visible"), true);
}

void ChatView::toggleCodePanel()
{
    // No signal is emitted here: the constructor's handler for this key turns the changed default
    // into preferencesChanged.
    m_env.defaults->setBool(QStringLiteral("mac.codePanel.visible"), !showsCodePanel());
}

// --- Derived values ----------------------------------------------------------------------------

QList<ProviderRecord *> ChatView::chatProviders() const
{
    QList<ProviderRecord *> providers;
    try {
        providers = m_context->fetch<ProviderRecord>(FetchDescriptor().sorted(ProviderRecord::CreatedAt));
    } catch (...) {
        // A failed fetch looks like having no providers, so currentProvider returns null and
        // canSend turns false instead of an exception reaching the property reads.
        return {};
    }
    QList<ProviderRecord *> out;
    for (ProviderRecord *provider : providers)
        if (NewConversationModelPolicy::isUsableChatProvider(*provider))
            out.append(provider);
    return out;
}

// Searches the usable chat providers only. A conversation whose chosen provider no longer passes
// that filter therefore has no current provider, although its provider id is still stored.
ProviderRecord *ChatView::currentProvider() const
{
    if (!m_conversation)
        return nullptr;
    const std::optional<QUuid> id = m_conversation->providerID();
    if (!id)
        return nullptr;
    for (ProviderRecord *provider : chatProviders())
        if (provider->id() == *id)
            return provider;
    return nullptr;
}

std::optional<ModelOption> ChatView::currentModel() const
{
    ProviderRecord *provider = currentProvider();
    if (!provider)
        return std::nullopt;
    // currentProvider returns null when there is no conversation, so m_conversation is set once
    // this loop is reached. A model id the provider does not list gives no model.
    for (const ModelOption &model : provider->models())
        if (model.id == m_conversation->modelID())
            return model;
    return std::nullopt;
}

std::optional<QString> ChatView::workspaceURL() const
{
    if (macChatModeRaw() != u"code" || !m_conversation)
        return std::nullopt;
    const std::optional<QString> path = m_conversation->workspacePath();
    if (!path || path->isEmpty() || !QFileInfo::exists(*path))
        return std::nullopt;
    // Cleaning gives one spelling per folder: "/work/app/../lib/" becomes "/work/lib".
    return QDir::cleanPath(*path);
}

AgentPermissionMode ChatView::effectivePermissionMode() const
{
    // The mode stored in the conversation counts in code mode only; in any other chat mode the
    // result is manual, whatever the record says.
    if (macChatModeRaw() == u"code" && m_conversation)
        return m_conversation->permissionMode();
    return AgentPermissionMode::manual;
}

bool ChatView::isGenerating() const
{
    // The answer comes from the registry and not from a flag of this screen, so a screen opened on
    // a conversation whose run is still going shows it as generating.
    return m_env.registry->isGenerating(m_conversationID);
}

std::optional<QUuid> ChatView::generatingMessageID() const
{
    return m_env.registry->generatingMessageID(m_conversationID);
}

bool ChatView::canSend() const
{
    // A draft of spaces alone does not count as text: "  " without attachments gives false, and
    // with one attachment and a current provider it gives true.
    return (!m_draft.trimmed().isEmpty() || !m_pendingAttachments.isEmpty()) && currentProvider();
}

bool ChatView::showsStartPage() const
{
    return m_sortedMessageCache.isEmpty() && macChatModeRaw() != u"code";
}

void ChatView::refreshSortedMessages()
{
    // The cache holds plain pointers to records, so it has to be rebuilt after messages are
    // deleted. Without a conversation it becomes empty.
    m_sortedMessageCache = m_conversation ? ChatMessageOps::sortedMessages(*m_conversation) : QList<MessageRecord *>();
    emit sortedMessagesChanged();
}

// --- Saving and deleting -----------------------------------------------------------------------

bool ChatView::saveAndCleanUp()
{
    if (!PersistenceController::save(*m_context)) {
        // The deletes were rolled back: the messages are back, so their files must stay.
        m_pendingCleanup = {};
        return false;
    }
    // The queue is emptied as it is taken, so a later save does not hand the same files over
    // again.
    const MessageFileCleanup cleanup = std::exchange(m_pendingCleanup, {});
    m_env.files.remove(cleanup);
    return true;
}

void ChatView::deleteMessage(MessageRecord *message)
{
    if (!message)
        return;
    // Cleanups add up over several calls, so one save can cover a whole group of deleted messages.
    m_pendingCleanup.append(ChatMessageOps::deleteMessage(m_conversation, *message));
}

void ChatView::appendErrorMessage(const QString &text)
{
    if (!isAlive(m_conversation))
        return;
    ChatMessageOps::appendErrorMessage(*m_context, *m_conversation, text, now());
}

// --- Message actions ---------------------------------------------------------------------------

void ChatView::stop()
{
    m_env.registry->cancel(m_conversationID);
}

void ChatView::toggleSelectionMode()
{
    // The selection is cleared both on entering and on leaving the mode, so ids picked earlier
    // cannot carry over into the next deletion.
    if (!m_selectedMessageIDs.isEmpty()) {
        m_selectedMessageIDs.clear();
        emit selectedMessageIDsChanged();
    }
    setIsSelectingMessages(!m_isSelectingMessages);
}

void ChatView::toggleSelection(const MessageRecord *message)
{
    if (!message)
        return;
    // QSet::remove returns false when the id was not in the set, so this one test both deselects a
    // selected message and selects any other.
    if (!m_selectedMessageIDs.remove(message->id()))
        m_selectedMessageIDs.insert(message->id());
    emit selectedMessageIDsChanged();
}

void ChatView::selectAll()
{
    m_selectedMessageIDs.clear();
    for (const MessageRecord *message : m_sortedMessageCache)
        m_selectedMessageIDs.insert(message->id());
    emit selectedMessageIDsChanged();
}

void ChatView::deselectAll()
{
    m_selectedMessageIDs.clear();
    emit selectedMessageIDsChanged();
}

void ChatView::messageAction(const QString &action, QObject *record)
{
    auto *message = qobject_cast<MessageRecord *>(record);
    if (!message)
        return;
    if (action == QLatin1String("select"))
        toggleSelection(message);
    else if (action == QLatin1String("delete"))
        deleteFromRow(message);
    else if (action == QLatin1String("edit"))
        editAndResend(message);
    else if (action == QLatin1String("regenerate"))
        regenerate(message);
}

void ChatView::deleteFromRow(MessageRecord *message)
{
    if (!message || !m_conversation)
        return;
    // Only the reply being written stops; any other deletion leaves the run alone.
    if (generatingMessageID() == message->id())
        stop();
    deleteMessage(message);
    // The new date is set before the save so that it is stored together with the deletion. The
    // list is refreshed whatever the save returned, because a rollback brings the message back and
    // the screen must show it again.
    m_conversation->setUpdatedAt(now());
    saveAndCleanUp();
    refreshSortedMessages();
}

void ChatView::deleteSelectedMessages()
{
    if (!m_conversation)
        return;
    // The targets are copied out first, because deleting can change the conversation's messages,
    // and the handler for that rebuilds the cache. Selected ids that are no longer in the cache
    // simply find no match.
    QList<MessageRecord *> targets;
    for (MessageRecord *message : m_sortedMessageCache)
        if (m_selectedMessageIDs.contains(message->id()))
            targets.append(message);
    const std::optional<QUuid> generating = generatingMessageID();
    if (generating && std::any_of(targets.begin(), targets.end(), [&](MessageRecord *m) { return m->id() == *generating; }))
        stop();
    for (MessageRecord *message : targets)
        deleteMessage(message);
    m_selectedMessageIDs.clear();
    emit selectedMessageIDsChanged();
    setIsSelectingMessages(false);
    m_conversation->setUpdatedAt(now());
    saveAndCleanUp();
    refreshSortedMessages();
}

void ChatView::editAndResend(const MessageRecord *message)
{
    if (!message || message->role() != MessageRole::user || m_isPreparing)
        return;
    stop();
    // Nothing is deleted here: the message id is only noted as being edited and its text goes into
    // the composer.
    setEditingMessageID(message->id());
    setDraft(message->content());
    setIsComposerFocused(true);
}

void ChatView::regenerate(MessageRecord *reply)
{
    if (!reply || isGenerating() || m_isPreparing || reply->role() != MessageRole::assistant)
        return;
    ProviderRecord *provider = currentProvider();
    if (!provider)
        return;
    // This has to come before the deletions below, so that a refusal while offline leaves the old
    // reply and everything after it in place.
    if (!networkAccess()) {
        appendErrorMessage(localized(QStringLiteral("chat.error.networkOff")));
        return;
    }
    const qsizetype index = m_sortedMessageCache.indexOf(reply);
    // The index is -1 when the reply is not in the cache and 0 when nothing precedes it; either
    // way there is no history to answer.
    if (index <= 0)
        return;
    // Both parts are copied before anything is deleted, since deleting may rebuild the cache. With
    // messages U1, A1, U2, A2 and A1 to regenerate, the index is 1: the history is U1, and A1, U2
    // and A2 are deleted.
    const QList<MessageRecord *> history = m_sortedMessageCache.first(index);
    const QList<MessageRecord *> doomed = m_sortedMessageCache.sliced(index);
    for (MessageRecord *message : doomed)
        deleteMessage(message);
    setEditingMessageID(std::nullopt);
    setDraft(QString());
    // The deletions are not saved in this method; startGeneration saves them along with the new
    // placeholder.
    startGeneration(provider, history);
}

void ChatView::switchModel(const QUuid &providerID, const QString &modelID, bool resetReasoning, bool clearAttachments)
{
    if (!isAlive(m_conversation))
        return;
    if (clearAttachments)
        setPendingAttachments({});
    // Provider and model are set as a pair, since a model id is looked up only within the
    // conversation's current provider.
    m_conversation->setProviderID(providerID);
    m_conversation->setModelID(modelID);
    NewConversationModelPolicy::rememberLastChatModel(*m_env.defaults, providerID, modelID);
    if (resetReasoning)
        m_conversation->setReasoningRaw(QStringLiteral("medium"));
    PersistenceController::save(*m_context);
    emit canSendChanged();
}

// --- On appear ---------------------------------------------------------------------------------

void ChatView::removeStalePlaceholders()
{
    if (!m_conversation)
        return;
    // The id of a running reply is handed to the check, so that a placeholder still being written
    // can be told from one left behind.
    const std::optional<QUuid> generating = generatingMessageID();
    const QString thinking = localized(QStringLiteral("chat.thinking"));
    bool removed = false;
    for (MessageRecord *message : m_conversation->messages()) {
        if (!staleAssistantPlaceholder(*message, generating, thinking))
            continue;
        // A journal with entries holds the only way back for files the reply changed: keep it.
        const std::optional<std::vector<FileChangeStore::Entry>> journal = FileChangeStore::entries(message->id());
        // Only a journal that was returned and is empty may go with the message; getting no
        // journal at all counts as a reason to keep it.
        const bool keepJournal = !journal || !journal->empty();
        m_pendingCleanup.append(ChatMessageOps::deleteMessage(m_conversation, *message, keepJournal));
        removed = true;
    }
    if (removed)
        saveAndCleanUp();
    // Runs even if nothing was removed, because onAppear reads the cache right afterwards.
    refreshSortedMessages();
}

QCoro::Task<> ChatView::onAppear()
{
    removeStalePlaceholders();
    // Guarded pointers, because messages can be deleted while the lookup waits; such an entry
    // turns null instead of dangling.
    QList<QPointer<MessageRecord>> messages;
    for (MessageRecord *message : m_sortedMessageCache)
        messages.append(message);
    // The screen may be destroyed during the wait, so the lookup and the context are held by the
    // coroutine itself. Keep members out of any code placed after the co_await, or check first
    // that the screen still exists.
    std::shared_ptr<MessageCostLookup> costs = m_env.costs;
    std::shared_ptr<ModelContext> context = m_context; // the records stay owned while we wait
    QCoro::Task<> fill = costs->fillMessageCosts(messages, costLookupAttempts, RequestContext());
    co_await fill;
}

} // namespace halvern
