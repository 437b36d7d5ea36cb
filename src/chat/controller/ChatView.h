#pragma once

#include "ChatEnvironment.h"
#include "ChatStreamTicker.h"
#include "PendingChatAttachment.h"

#include "agent/skills/Skill.h"

#include "model/values/AgentPermission.h"
#include "platform/async/TaskHandle.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>
#include <optional>

namespace halvern {

class ConversationRecord;
class MessageRecord;
class ModelContext;
class ProviderRecord;
struct ModelOption;

// A conversation is named after its first message cut to this many user-perceived characters.
inline constexpr int kConversationTitleLength = 24;

// A model switch waiting for the user's answer about the pending attachments.
struct ModelSwitchCandidate {
    QUuid id;
    QUuid providerID;
    QString modelID;
    bool resetReasoning = false;
};

// The state of the chat screen of one conversation and the operations its composer, message
// actions and drop, paste and picker handlers call: sending, attachments, starting, stopping and
// finishing runs, deleting and resending messages. Runs it starts outlive it. Main thread only.
class ChatView : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("model/records/ConversationRecord.h")
    Q_MOC_INCLUDE("model/records/MessageRecord.h")
    Q_PROPERTY(halvern::ConversationRecord *conversation READ conversation CONSTANT)
    // The conversation's id in the text form the permission broker's requests carry.
    Q_PROPERTY(QString conversationIDText READ conversationIDText CONSTANT)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)
    Q_PROPERTY(bool corvinaMediaAvailable READ corvinaMediaAvailable WRITE setCorvinaMediaAvailable NOTIFY corvinaMediaAvailableChanged)
    Q_PROPERTY(halvern::ChatStreamTicker *ticker READ ticker CONSTANT)
    Q_PROPERTY(bool isAtBottom READ isAtBottom WRITE setIsAtBottom NOTIFY isAtBottomChanged)
    Q_PROPERTY(bool autoFollow READ autoFollow WRITE setAutoFollow NOTIFY autoFollowChanged)
    Q_PROPERTY(bool showingOptions READ showingOptions WRITE setShowingOptions NOTIFY showingOptionsChanged)
    Q_PROPERTY(bool isCompacting READ isCompacting NOTIFY isCompactingChanged)
    Q_PROPERTY(bool showingSummary READ showingSummary WRITE setShowingSummary NOTIFY showingSummaryChanged)
    Q_PROPERTY(QString editingMessageID READ editingMessageIDText NOTIFY editingMessageIDChanged)
    Q_PROPERTY(bool isSelectingMessages READ isSelectingMessages NOTIFY isSelectingMessagesChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedMessageIDsChanged)
    Q_PROPERTY(bool showingDeleteSelected READ showingDeleteSelected WRITE setShowingDeleteSelected NOTIFY showingDeleteSelectedChanged)
    Q_PROPERTY(int pendingAttachmentCount READ pendingAttachmentCount NOTIFY pendingAttachmentsChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setIsDropTargeted NOTIFY isDropTargetedChanged)
    Q_PROPERTY(bool showingPhotoPicker READ showingPhotoPicker WRITE setShowingPhotoPicker NOTIFY showingPhotoPickerChanged)
    Q_PROPERTY(bool showingFileImporter READ showingFileImporter WRITE setShowingFileImporter NOTIFY showingFileImporterChanged)
    Q_PROPERTY(QString attachmentErrorMessage READ attachmentErrorText NOTIFY attachmentErrorMessageChanged)
    Q_PROPERTY(bool showingAttachmentLimit READ showingAttachmentLimit WRITE setShowingAttachmentLimit NOTIFY showingAttachmentLimitChanged)
    Q_PROPERTY(bool isComposerFocused READ isComposerFocused WRITE setIsComposerFocused NOTIFY isComposerFocusedChanged)
    Q_PROPERTY(bool networkAccess READ networkAccess NOTIFY preferencesChanged)
    Q_PROPERTY(QString macChatModeRaw READ macChatModeRaw NOTIFY preferencesChanged)
    Q_PROPERTY(bool showsCodePanel READ showsCodePanel NOTIFY preferencesChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY generationChanged)
    Q_PROPERTY(QString generatingMessageID READ generatingMessageIDText NOTIFY generationChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool showsStartPage READ showsStartPage NOTIFY showsStartPageChanged)
    Q_PROPERTY(QList<halvern::MessageRecord *> sortedMessages READ sortedMessageCache NOTIFY sortedMessagesChanged)

public:
    static constexpr int costLookupAttempts = 4;

    // `context` owns `conversation`; the screen keeps it while it lives.
    ChatView(std::shared_ptr<ModelContext> context, ConversationRecord *conversation, ChatEnvironment environment,
             QObject *parent = nullptr);
    ~ChatView() override;

    // --- State --------------------------------------------------------------------------------
    ConversationRecord *conversation() const { return m_conversation; }
    const std::shared_ptr<ModelContext> &modelContext() const { return m_context; }
    ChatStreamTicker *ticker() const { return m_ticker; }
    const ChatEnvironment &environment() const { return m_env; }

    QString draft() const { return m_draft; }
    void setDraft(const QString &draft);
    bool isPreparing() const { return m_isPreparing; }
    bool corvinaMediaAvailable() const { return m_corvinaMediaAvailable; }
    void setCorvinaMediaAvailable(bool available);
    bool isAtBottom() const { return m_isAtBottom; }
    void setIsAtBottom(bool value);
    bool autoFollow() const { return m_autoFollow; }
    void setAutoFollow(bool value);
    bool showingOptions() const { return m_showingOptions; }
    void setShowingOptions(bool value);
    bool isCompacting() const { return m_isCompacting; }
    bool showingSummary() const { return m_showingSummary; }
    void setShowingSummary(bool value);
    std::optional<QUuid> editingMessageID() const { return m_editingMessageID; }
    void setEditingMessageID(const std::optional<QUuid> &id);
    bool isSelectingMessages() const { return m_isSelectingMessages; }
    const QSet<QUuid> &selectedMessageIDs() const { return m_selectedMessageIDs; }
    int selectedCount() const { return int(m_selectedMessageIDs.size()); }
    bool showingDeleteSelected() const { return m_showingDeleteSelected; }
    void setShowingDeleteSelected(bool value);
    const QList<PendingChatAttachment> &pendingAttachments() const { return m_pendingAttachments; }
    int pendingAttachmentCount() const { return int(m_pendingAttachments.size()); }
    bool isDropTargeted() const { return m_isDropTargeted; }
    void setIsDropTargeted(bool value);
    bool showingPhotoPicker() const { return m_showingPhotoPicker; }
    void setShowingPhotoPicker(bool value);
    bool showingFileImporter() const { return m_showingFileImporter; }
    void setShowingFileImporter(bool value);
    std::optional<QString> attachmentErrorMessage() const { return m_attachmentErrorMessage; }
    Q_INVOKABLE void clearAttachmentError() { setAttachmentErrorMessage(std::nullopt); }
    bool showingAttachmentLimit() const { return m_showingAttachmentLimit; }
    void setShowingAttachmentLimit(bool value);
    bool isComposerFocused() const { return m_isComposerFocused; }
    void setIsComposerFocused(bool value);
    // The keyboard focus goes to the shown composer, wherever it was (a new chat asks for it).
    Q_INVOKABLE void focusComposer();
    std::optional<ModelSwitchCandidate> modelSwitchCandidate() const { return m_modelSwitchCandidate; }
    void setModelSwitchCandidate(const std::optional<ModelSwitchCandidate> &candidate);
    const QList<MessageRecord *> &sortedMessageCache() const { return m_sortedMessageCache; }
    // The candidates of the skill command being typed; read from the library when a draft
    // becomes a command, emptied when it stops being one.
    const QList<Skill> &slashSkills() const { return m_slashSkills; }
    void setSlashSkills(QList<Skill> skills);

    // User defaults, read at each use.
    bool networkAccess() const;
    QString macChatModeRaw() const;
    // "mac.codePanel.visible": the code panel shows in code mode (default true).
    bool showsCodePanel() const;

    // --- Derived values -----------------------------------------------------------------------
    // Enabled providers of a category other than image and video, oldest first.
    QList<ProviderRecord *> chatProviders() const;
    ProviderRecord *currentProvider() const;
    std::optional<ModelOption> currentModel() const;
    // In code mode, the conversation's project folder when it exists.
    std::optional<QString> workspaceURL() const;
    AgentPermissionMode effectivePermissionMode() const;
    bool isGenerating() const;
    std::optional<QUuid> generatingMessageID() const;
    bool canSend() const;
    bool showsStartPage() const;
    // The skills the composer suggests for the draft (see SlashSkills::matches).
    QList<Skill> slashSkillMatches() const;
    // A suggestion picked: the draft becomes the skill's command, and the composer keeps focus.
    void pickSlashSkill(const Skill &skill);

    Q_INVOKABLE void refreshSortedMessages();
    // Each provider's id and switch, then the conversation's provider id: the identity of the
    // check whether the service can carry images, which runs again only when it changes.
    QStringList mediaAvailabilityIdentity() const;
    void refreshMediaAvailability();

    // --- Sending (composer) -------------------------------------------------------------------
    // Checks, then clears the composer and starts the send task; refusals of the offline state
    // and of images without a reader become error replies.
    Q_INVOKABLE void send();
    // The send task itself; send() starts it detached. Exposed so tests can await it.
    QCoro::Task<> sendTask(QString text, QList<PendingChatAttachment> attachments, QPointer<ProviderRecord> provider);
    // The detached send task last started by send(), if any.
    std::optional<TaskHandle> lastSendTask() const { return m_sendTask; }
    Q_INVOKABLE void stop();

    void appendErrorMessage(const QString &text);
    // Deletes the record (not saved); its files are queued for after the next successful save.
    void deleteMessage(MessageRecord *message);

    // --- Runs ---------------------------------------------------------------------------------
    // Inserts the reply placeholder, saves, starts the run and registers it. Returns whether the
    // save succeeded.
    bool startGeneration(ProviderRecord *provider, const QList<MessageRecord *> &history);
    void bumpTicker();
    void checkCompaction(ProviderRecord *provider, MessageRecord *reply);
    void setIsCompacting(bool value);

    // --- Toolbar ------------------------------------------------------------------------------
    // Presents the conversation options sheet.
    Q_INVOKABLE void openOptions() { setShowingOptions(true); }
    // Flips "mac.codePanel.visible"; the panel keeps that state across mode changes.
    Q_INVOKABLE void toggleCodePanel();

    // --- Message actions ----------------------------------------------------------------------
    Q_INVOKABLE void toggleSelectionMode();
    void toggleSelection(const MessageRecord *message);
    void selectAll();
    void deselectAll();
    void deleteFromRow(MessageRecord *message);
    Q_INVOKABLE void deleteSelectedMessages();
    // A message row's action from the screen: "select", "delete", "edit" or "regenerate" on the
    // message record the row shows. Anything else, or a record that is gone, does nothing.
    QString conversationIDText() const { return m_conversationID.toString(QUuid::WithoutBraces).toUpper(); }
    Q_INVOKABLE void messageAction(const QString &action, QObject *record);
    void editAndResend(const MessageRecord *message);
    void regenerate(MessageRecord *reply);
    // The model switch: the new provider and model, remembered for new conversations.
    void switchModel(const QUuid &providerID, const QString &modelID, bool resetReasoning, bool clearAttachments);

    // Removes reply placeholders a run left behind (the app quit during it), saves when it
    // removed any, refreshes the list.
    void removeStalePlaceholders();
    // The on-appear routine: stale placeholders, the list, then missing costs.
    QCoro::Task<> onAppear();

    // --- Attachments --------------------------------------------------------------------------
    void addPendingAttachment(const QString &kind, const QString &name, const QString &mimeType, const QByteArray &data);
    QCoro::Task<> importImageData(QByteArray data, QString name);
    QCoro::Task<> importFiles(QList<QUrl> urls);
    void handleDroppedURL(const std::optional<QUrl> &url);
    void handleDroppedImageData(const std::optional<QByteArray> &data);
    // The photo picker's choice: each picture read and added in the picker's order; one that
    // cannot be read reports "chat.attach.error.unreadable" and the rest still arrive.
    Q_INVOKABLE void loadPickedPhotos(const QList<QUrl> &urls);
    QCoro::Task<> loadPhotos(QList<QUrl> urls);
    // The file importer's choice, imported in its order.
    Q_INVOKABLE void importPickedFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void removePendingAttachment(const QString &id);
    void setPendingAttachments(QList<PendingChatAttachment> attachments);

signals:
    void draftChanged();
    void isPreparingChanged();
    void corvinaMediaAvailableChanged();
    void isAtBottomChanged();
    void autoFollowChanged();
    void showingOptionsChanged();
    void isCompactingChanged();
    void showingSummaryChanged();
    void editingMessageIDChanged();
    void isSelectingMessagesChanged();
    void selectedMessageIDsChanged();
    void showingDeleteSelectedChanged();
    void pendingAttachmentsChanged();
    void isDropTargetedChanged();
    void showingPhotoPickerChanged();
    void showingFileImporterChanged();
    void attachmentErrorMessageChanged();
    void showingAttachmentLimitChanged();
    void modelSwitchCandidateChanged();
    void isComposerFocusedChanged();
    void composerFocusRequested();
    void preferencesChanged();
    void generationChanged();
    void canSendChanged();
    void sortedMessagesChanged();
    // The messages or the chat mode changed.
    void showsStartPageChanged();
    void slashSkillsChanged();

private:
    friend class ChatRunLifecycle;

    void setIsPreparing(bool value);
    void setIsSelectingMessages(bool value);
    void setAttachmentErrorMessage(const std::optional<QString> &message);
    QString editingMessageIDText() const;
    QString generatingMessageIDText() const;
    QString attachmentErrorText() const { return m_attachmentErrorMessage.value_or(QString()); }
    // Saves; on success removes the files of the messages deleted since the last save.
    bool saveAndCleanUp();
    QCoro::Task<> importFile(QUrl url);
    // Runs `work` (a coroutine of this screen) detached under `name`; nothing runs once the
    // screen is gone.
    void launchOwned(const QString &name, std::function<QCoro::Task<>(ChatView &)> work);
    QDateTime now() const { return m_env.now(); }
    // The draft's change handler for the skill command candidates.
    void updateSlashSkills();

    ChatEnvironment m_env;
    std::shared_ptr<ModelContext> m_context;
    QPointer<ConversationRecord> m_conversation;
    QUuid m_conversationID;
    ChatStreamTicker *m_ticker;

    QString m_draft;
    bool m_isPreparing = false;
    bool m_corvinaMediaAvailable = false;
    bool m_isAtBottom = true;
    bool m_autoFollow = true;
    bool m_showingOptions = false;
    bool m_isCompacting = false;
    bool m_showingSummary = false;
    std::optional<QUuid> m_editingMessageID;
    bool m_isSelectingMessages = false;
    QSet<QUuid> m_selectedMessageIDs;
    bool m_showingDeleteSelected = false;
    QList<PendingChatAttachment> m_pendingAttachments;
    bool m_isDropTargeted = false;
    bool m_showingPhotoPicker = false;
    bool m_showingFileImporter = false;
    std::optional<QString> m_attachmentErrorMessage;
    bool m_showingAttachmentLimit = false;
    std::optional<ModelSwitchCandidate> m_modelSwitchCandidate;
    bool m_isComposerFocused = false;
    QList<MessageRecord *> m_sortedMessageCache;
    QList<Skill> m_slashSkills;
    bool m_loadingSlashSkills = false;
    // The library was read for the command being typed.
    bool m_slashSkillsRead = false;
    std::optional<QStringList> m_mediaAvailabilityIdentity;

    MessageFileCleanup m_pendingCleanup;
    std::optional<TaskHandle> m_sendTask;
};

} // namespace halvern
