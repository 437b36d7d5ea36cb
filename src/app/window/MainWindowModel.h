#pragma once

#include "app/navigation/MacDestination.h"
#include "app/navigation/MacWindowActions.h"
#include "app/navigation/RoleplayLibraryCommands.h"
#include "platform/async/TaskHandle.h"
#include "roleplay/setup/RoleplaySetupRequest.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class AccountStore;
class MacCommands;
class ChatView;
class ConversationListModel;
class ConversationRecord;
class ModelContext;
class RoleplayChatView;
class RoleplayLibraryView;
class RoleplaySetupView;
class RoleplayStore;
class RoleplayStoryListModel;
struct RoleplayModelSource;
class UserDefaults;

// The state of one main window: selection, chat mode, remembered tab, sidebar search and the
// pending rename or delete, kept consistent by the change handlers below. QML lays it out.
class MainWindowModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("model/records/ConversationRecord.h")
    Q_MOC_INCLUDE("chat/controller/ChatView.h")
    Q_MOC_INCLUDE("roleplay/library/RoleplayLibraryView.h")
    Q_MOC_INCLUDE("roleplay/setup/RoleplaySetupView.h")
    Q_MOC_INCLUDE("roleplay/chat/RoleplayChatView.h")
    Q_MOC_INCLUDE("roleplay/stories/RoleplayStoryListModel.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each main window")
    Q_PROPERTY(QString chatMode READ chatModeRaw WRITE setChatModeRaw NOTIFY chatModeChanged)
    Q_PROPERTY(QString selectionKind READ selectionKind NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedConversationID READ selectedConversationID NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedConversationExists READ selectedConversationExists NOTIFY conversationsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString debouncedSearch READ debouncedSearch NOTIFY debouncedSearchChanged)
    Q_PROPERTY(QString searchPlaceholderKey READ searchPlaceholderKey NOTIFY placeholderChanged)
    Q_PROPERTY(bool showsNoResults READ showsNoResults NOTIFY noResultsChanged)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY sidebarVisibleChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString username READ username NOTIFY accountChanged)
    Q_PROPERTY(halvern::ConversationListModel *conversations READ conversationList CONSTANT)
    Q_PROPERTY(QString renameTargetID READ renameTargetID NOTIFY renameTargetChanged)
    Q_PROPERTY(QString renameText READ renameText WRITE setRenameText NOTIFY renameTargetChanged)
    Q_PROPERTY(QString deleteCandidateID READ deleteCandidateID NOTIFY deleteCandidateChanged)
    Q_PROPERTY(QString selectedStoryID READ selectedStoryID NOTIFY selectionChanged)
    // The story setup request being shown, by its id; empty while there is none.
    Q_PROPERTY(QString roleplaySetupID READ roleplaySetupID NOTIFY roleplaySetupChanged)
    // The sidebar's stories: the roleplay store's, kept by the search, under date headings.
    Q_PROPERTY(halvern::RoleplayStoryListModel *storyList READ storyList CONSTANT)
    // The roleplay store's load error while it holds no story; empty otherwise.
    Q_PROPERTY(QString storyLoadError READ storyLoadError NOTIFY storyLoadErrorChanged)
    // The new-character sheet shows while this is true.
    Q_PROPERTY(bool showingNewCharacter READ showingNewCharacter WRITE setShowingNewCharacter NOTIFY showingNewCharacterChanged)

public:
    // The message search, replaceable in tests; production searches the window's context off
    // the main thread. A search the token cancels may end early or throw Cancelled.
    using Search = std::function<QCoro::Task<QSet<QUuid>>(const QString &text, CancelToken cancel)>;

    MainWindowModel(AccountStore &account, std::shared_ptr<ModelContext> context, UserDefaults &defaults,
                    Search search = {}, QObject *parent = nullptr);
    ~MainWindowModel() override;

    static constexpr int debounceMilliseconds = 200;

    QString chatModeRaw() const;
    void setChatModeRaw(const QString &raw);
    std::optional<MacDestination> selection() const { return m_selection; }
    QString selectionKind() const;
    QString selectedConversationID() const;
    bool selectedConversationExists() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    QString debouncedSearch() const { return m_debouncedSearch; }
    QString searchPlaceholderKey() const;
    bool showsNoResults() const;
    bool sidebarVisible() const { return m_sidebarVisible; }
    bool signedIn() const;
    QString username() const;
    ConversationListModel *conversationList() const { return m_list; }
    QString renameTargetID() const;
    QString renameText() const { return m_renameText; }
    void setRenameText(const QString &text);
    QString deleteCandidateID() const;

    // Every non-blank conversation that the search keeps, newest first.
    QList<ConversationRecord *> visibleConversations() const;
    QList<ConversationRecord *> allConversations() const { return m_conversations; }
    // The window came on screen: it shows the conversation it showed when the program last ran,
    // else a new one.
    Q_INVOKABLE void appear();
    // The data space of this window's store; the open conversation is kept per space.
    void setSpaceID(const QString &spaceID) { m_spaceID = spaceID; }
    void navigate(const MacDestination &destination);
    // "image", "video", "library" or "roleplayLibrary".
    Q_INVOKABLE void navigateTo(const QString &kind);
    Q_INVOKABLE void selectConversation(const QString &id);
    Q_INVOKABLE void selectStory(const QString &id);
    // A new chat, or in roleplay mode the story setup for a new story.
    Q_INVOKABLE void newConversation();
    void startNewConversation(const std::optional<QUuid> &excluding);
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void clearSearch() { setSearchText({}); }
    Q_INVOKABLE void beginRename(const QString &id);
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE void beginDelete(const QString &id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void deleteSelectedItem();
    void deleteConversation(ConversationRecord *conversation);
    // Settings window, on `pane` when given ("general", "account", "usage", ...).
    Q_INVOKABLE void openSettings(const QString &pane = {});
    // The chat screen's state for a conversation of this window's store, owned by the caller,
    // with its on-appear work started; null when the conversation is gone.
    Q_INVOKABLE halvern::ChatView *makeChatView(const QString &conversationID);

    QString selectedStoryID() const;
    std::optional<RoleplaySetupRequest> roleplaySetup() const { return m_roleplaySetup; }
    QString roleplaySetupID() const;
    // Opens the story setup sheet for a new story (story mode) or group chat, with no character.
    Q_INVOKABLE void requestStorySetup(bool storyMode);
    // Opens the story setup sheet in story mode with that library character chosen.
    Q_INVOKABLE void startStory(const QString &roleID);
    bool showingNewCharacter() const { return m_showingNewCharacter; }
    void setShowingNewCharacter(bool showing);
    // The setup sheet closed, created or not.
    Q_INVOKABLE void closeStorySetup();
    // The form's state for the request being shown, owned by the caller; null without one.
    Q_INVOKABLE halvern::RoleplaySetupView *makeStorySetupView();
    // The setup sheet created a story: it becomes the selection.
    Q_INVOKABLE void storyCreated(const QString &sessionID);

    // The roleplay store the window shows: the shared one unless a test gave its own.
    RoleplayStore &roleplayStore() const;
    void useRoleplayStore(RoleplayStore &store);
    RoleplayStoryListModel *storyList();
    QString storyLoadError() const;
    // The story screen's state for a story id, owned by the caller, made through the store
    // (a story the store does not list still gets its story object).
    Q_INVOKABLE halvern::RoleplayChatView *makeStoryView(const QString &storyID);
    // The sidebar's retry after a failed load: a forced refresh of the roleplay store.
    Q_INVOKABLE void retryRoleplayLoad();

    // What this window offers the menu right now; the closures do nothing once it is gone.
    MacWindowActions windowActions();
    // The window gained or lost focus: only the focused window publishes its actions.
    Q_INVOKABLE void setWindowActive(bool active);
    // Where the actions are published; the process's menu commands unless a test says otherwise.
    void setCommands(MacCommands *commands);
    // The character library shown in this window, whose import and export the menu offers
    // while the window has focus; detaching another screen than the attached one does nothing.
    Q_INVOKABLE void attachLibrary(halvern::RoleplayLibraryView *library);
    Q_INVOKABLE void detachLibrary(halvern::RoleplayLibraryView *library);
    // The library's menu commands; none without a library screen.
    std::optional<RoleplayLibraryCommands> libraryCommands() const;

signals:
    void chatModeChanged();
    void selectionChanged();
    void conversationsChanged();
    void searchTextChanged();
    void debouncedSearchChanged();
    void placeholderChanged();
    void noResultsChanged();
    void sidebarVisibleChanged();
    void accountChanged();
    void renameTargetChanged();
    void deleteCandidateChanged();
    // The settings window is to open or come forward.
    void settingsRequested();
    // A new chat is shown: the keyboard goes to its composer.
    void newChatShown();
    void showingNewCharacterChanged();
    void roleplaySetupChanged();
    void storyLoadErrorChanged();

private:
    void reloadConversations();
    // Selects the conversation kept from the last run, when it is still in the store.
    bool reopenKeptConversation();
    void onContextSaved();
    void adoptModelForBlankSelection();
    // isBlankConversation(), kept per conversation until a save touches it.
    bool isBlank(const ConversationRecord &conversation) const;
    void learnBlankConversations();
    void rebuildList();
    void setSelection(const std::optional<MacDestination> &destination);
    void onDefaultChanged(const QString &key);
    void onChatModeChanged();
    void onActiveTabChanged();
    void refreshPublishedActions();
    void publishLibrary();
    void runSearch();
    ConversationRecord *findConversation(const QUuid &id) const;

    AccountStore &m_account;
    std::shared_ptr<ModelContext> m_context;
    UserDefaults &m_defaults;
    QString m_spaceID = QStringLiteral("local");
    Search m_search;
    ConversationListModel *m_list;
    QList<ConversationRecord *> m_conversations;
    mutable QHash<QUuid, bool> m_blank;
    std::optional<MacDestination> m_selection;
    std::optional<MacDestination> m_pendingDestination;
    bool m_sidebarVisible = true;
    bool m_visitedImage = false;
    bool m_visitedVideo = false;
    QString m_searchText;
    QString m_debouncedSearch;
    QSet<QUuid> m_searchMatches;
    QTimer m_debounce;
    // The message search running, cancelled by the next keystroke.
    TaskHandle m_searchRun;
    QPointer<ConversationRecord> m_renameTarget;
    QString m_renameText;
    QPointer<ConversationRecord> m_deleteCandidate;
    RoleplayStore *m_roleplayStore = nullptr;
    RoleplayStoryListModel *m_storyList = nullptr;
    void refreshStories(bool force);
    void followStorySearch();
    std::optional<RoleplaySetupRequest> m_roleplaySetup;
    bool m_showingNewCharacter = false;
    QString m_lastChatMode;
    QString m_lastActiveTab;
    QPointer<MacCommands> m_commands;
    QPointer<RoleplayLibraryView> m_library;
    QMetaObject::Connection m_libraryChanges;
    bool m_publishing = false;
};

} // namespace halvern
