/*
 * Ties the main window to roleplay: which story is selected, the request to set up a new one, and
 * the list of existing ones. A setup request stays in m_roleplaySetup until it is closed or
 * replaced, and makeStorySetupView() builds its view from it. The story list is made on first use,
 * and from then on signals keep it in step with the search text, selection, chat mode and account.
 * List and views take their store from roleplayStore(), so another store has to be put in place
 * before the list exists.
 */
#include "app/window/MainWindowModel.h"

#include "platform/async/TaskHandle.h"
#include "roleplay/chat/RoleplayChatView.h"
#include "roleplay/setup/RoleplayModelPickerOptions.h"
#include "roleplay/stories/RoleplayStoryListModel.h"
#include "roleplay/setup/RoleplaySetupView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QQmlEngine>

namespace halvern {

QString MainWindowModel::selectedStoryID() const
{
    if (!m_selection || m_selection->kind() != MacDestination::Kind::story)
        return {};
    return m_selection->storyID();
}

void MainWindowModel::selectStory(const QString &id)
{
    navigate(MacDestination::story(id));
}

QString MainWindowModel::roleplaySetupID() const
{
    return m_roleplaySetup ? m_roleplaySetup->id.toString(QUuid::WithoutBraces) : QString();
}

void MainWindowModel::requestStorySetup(bool storyMode)
{
    // Each request gets a new id, so asking twice for the same mode still changes
    // roleplaySetupID() and the second request can be told from the first.
    m_roleplaySetup = RoleplaySetupRequest{QUuid::createUuid(), storyMode, std::nullopt};
    emit roleplaySetupChanged();
}

void MainWindowModel::startStory(const QString &roleID)
{
    m_roleplaySetup = RoleplaySetupRequest{QUuid::createUuid(), true, roleID};
    emit roleplaySetupChanged();
}

void MainWindowModel::setShowingNewCharacter(bool showing)
{
    if (m_showingNewCharacter == showing)
        return;
    m_showingNewCharacter = showing;
    emit showingNewCharacterChanged();
}

void MainWindowModel::closeStorySetup()
{
    if (!m_roleplaySetup)
        return;
    m_roleplaySetup.reset();
    emit roleplaySetupChanged();
}

RoleplaySetupView *MainWindowModel::makeStorySetupView()
{
    // No view without a request, as after closeStorySetup().
    if (!m_roleplaySetup)
        return nullptr;
    RoleplayStore &store = roleplayStore();
    auto *view = new RoleplaySetupView(store, RoleplayModelSource::of(store, *m_context), m_roleplaySetup->storyMode,
                                       m_roleplaySetup->roleID);
    // Nothing on the C++ side keeps this pointer, so the QML engine is made the owner and frees
    // the view once no script refers to it.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::JavaScriptOwnership);
    return view;
}

void MainWindowModel::storyCreated(const QString &sessionID)
{
    selectStory(sessionID);
}

RoleplayStore &MainWindowModel::roleplayStore() const
{
    return m_roleplayStore ? *m_roleplayStore : RoleplayStore::shared();
}

void MainWindowModel::useRoleplayStore(RoleplayStore &store)
{
    // The list and its connections stay with the store they were made with; a later switch would
    // leave them on the old one while roleplayStore() returns the new. Only the address is kept,
    // so the store has to outlive its use here.
    Q_ASSERT(!m_storyList);
    m_roleplayStore = &store;
}

RoleplayStoryListModel *MainWindowModel::storyList()
{
    // Later calls stop here, which also keeps the connections below from being made twice.
    if (m_storyList)
        return m_storyList;
    RoleplayStore &store = roleplayStore();
    m_storyList = new RoleplayStoryListModel(store, this);
    connect(&store, &RoleplayStore::loadErrorChanged, this, &MainWindowModel::storyLoadErrorChanged);
    // storyLoadError() depends on whether there are sessions as well as on the error text, so both
    // signals announce it.
    connect(&store, &RoleplayStore::sessionsChanged, this, &MainWindowModel::storyLoadErrorChanged);
    connect(m_storyList, &RoleplayStoryListModel::countChanged, this, &MainWindowModel::noResultsChanged);
    // Deleting the story on screen leaves nothing selected.
    connect(m_storyList, &RoleplayStoryListModel::storyDeleted, this, [this](const QString &id) {
        if (selectedStoryID() == id)
            setSelection(std::nullopt);
    });
    connect(this, &MainWindowModel::searchTextChanged, this, &MainWindowModel::followStorySearch);
    connect(this, &MainWindowModel::selectionChanged, this, &MainWindowModel::followStorySearch);
    // The list fills when the window enters roleplay mode or another user signs in.
    connect(this, &MainWindowModel::chatModeChanged, this, [this] { refreshStories(false); });
    connect(this, &MainWindowModel::accountChanged, this, [this] { refreshStories(false); });
    // The signals report later changes only, so the present search text and stories are brought in
    // once by hand.
    followStorySearch();
    refreshStories(false);
    return m_storyList;
}

// Uses m_storyList unchecked, so it may run only after storyList() has created it.
void MainWindowModel::followStorySearch()
{
    // While the character library shows, the search field filters it and the stories stay whole.
    const bool library = m_selection && m_selection->kind() == MacDestination::Kind::roleplayLibrary;
    m_storyList->setSearchText(library ? QString() : m_searchText);
}

void MainWindowModel::refreshStories(bool force)
{
    // The mode signal also fires on leaving roleplay, and the account signal on signing out; both
    // end here.
    if (chatModeRaw() != QLatin1String("roleplay") || !signedIn())
        return;
    RoleplayStore *store = &roleplayStore();
    launchDetached(
        [store, force](CancelToken) -> QCoro::Task<> {
            // The captures belong to the lambda object and not to the coroutine, so both are used
            // before the first suspension.
            QCoro::Task<> refreshing = store->refresh(force);
            co_await std::move(refreshing);
        },
        QStringLiteral("story list refresh"));
}

void MainWindowModel::retryRoleplayLoad()
{
    refreshStories(true);
}

QString MainWindowModel::storyLoadError() const
{
    const RoleplayStore &store = roleplayStore();
    // An error shows only while there are no stories: when a refresh fails with some already
    // loaded, the text stays empty.
    return store.sessions().isEmpty() ? store.loadErrorText() : QString();
}

RoleplayChatView *MainWindowModel::makeStoryView(const QString &storyID)
{
    RoleplayStore &store = roleplayStore();
    RoleplayStory *story = store.story(storyID);
    if (!story)
        return nullptr;
    auto *view = new RoleplayChatView(*story, store, RoleplayModelSource::of(store, *m_context));
    QQmlEngine::setObjectOwnership(view, QQmlEngine::JavaScriptOwnership);
    return view;
}

} // namespace halvern
