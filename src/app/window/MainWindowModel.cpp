/*
 * Keeps one window's selection, chat mode, sidebar search and conversation list in step. Input
 * comes from calls by the interface, from changed defaults and from saves or rollbacks of the
 * store; the latter lead through reloadConversations() or rebuildList(), which filters, groups and
 * hands flat rows to the list model. Mode and tab live in the defaults: a change is written there
 * and handled when its notification comes back, so a write from elsewhere takes the same path.
 * Outside roleplay mode an empty selection is replaced by a new chat.
 */
#include "MainWindowModel.h"

#include "ConversationListModel.h"

#include "app/navigation/MacChatMode.h"
#include "app/navigation/MacCommands.h"
#include "model/values/MacDateGroup.h"
#include "roleplay/stories/RoleplayStoryListModel.h"
#include "chat/controller/NewConversationModelPolicy.h"
#include "model/account/AccountStore.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/search/MessageSearch.h"
#include "model/search/TextFolding.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/WindowMemory.h"
#include "platform/log/Log.h"
#include "ui/AppTab.h"

namespace halvern {

namespace {


// The media destinations are tabs of their own ("image", "video", "library"); everything else
// belongs to the chat tab.
QString tabValue(const std::optional<MacDestination> &destination)
{
    using Kind = MacDestination::Kind;
    if (destination
        && (destination->kind() == Kind::image || destination->kind() == Kind::video || destination->kind() == Kind::library))
        return rawValue(destination->kind());
    return rawValue(AppTab::chat);
}

QString groupKey(MacDateGroup group)
{
    switch (group) {
    case MacDateGroup::today:
        return QStringLiteral("mac.group.today");
    case MacDateGroup::yesterday:
        return QStringLiteral("chats.time.yesterday");
    case MacDateGroup::week:
        return QStringLiteral("mac.group.week");
    case MacDateGroup::earlier:
        break;
    }
    return QStringLiteral("mac.group.earlier");
}

} // namespace

MainWindowModel::MainWindowModel(AccountStore &account, std::shared_ptr<ModelContext> context,
                                 UserDefaults &defaults, Search search, QObject *parent)
    : QObject(parent), m_account(account), m_context(std::move(context)), m_defaults(defaults),
      m_search(std::move(search)), m_list(new ConversationListModel(this))
{
    // The default search shares ownership of the context, so the context lives at least as long as
    // this function object.
    if (!m_search)
        m_search = [context = m_context](const QString &text, CancelToken cancel) {
            return searchConversationsInBackground(text, *context, std::move(cancel));
        };
    // Each start() begins the pause anew: with 200 ms, keystrokes at 0, 100 and 250 ms give a
    // single search at 450 ms.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMilliseconds);
    connect(&m_debounce, &QTimer::timeout, this, &MainWindowModel::runSearch);
    // The last seen mode and tab are read before the connection below, so the first notification
    // is measured against the values at launch.
    m_lastChatMode = chatModeRaw();
    m_lastActiveTab = m_defaults.stringOr(activeTabKey, rawValue(AppTab::chat));
    connect(&m_defaults, &UserDefaults::changed, this, &MainWindowModel::onDefaultChanged);
    connect(m_context.get(), &ModelContext::didSave, this, &MainWindowModel::onContextSaved);
    // Unlike a save, a rollback is not narrowed down to the records it touched, so all blank flags
    // are dropped and every row is read again.
    connect(m_context.get(), &ModelContext::didRollback, this, [this] {
        m_blank.clear();
        reloadConversations();
        m_list->refreshAll();
    });
    connect(&m_account, &AccountStore::usernameChanged, this, &MainWindowModel::accountChanged);
    connect(&m_account, &AccountStore::isSessionExpiredChanged, this, &MainWindowModel::accountChanged);
    // Whatever the menu shows of this window follows its mode, sidebar and account.
    connect(this, &MainWindowModel::chatModeChanged, this, &MainWindowModel::refreshPublishedActions);
    connect(this, &MainWindowModel::sidebarVisibleChanged, this, &MainWindowModel::refreshPublishedActions);
    connect(this, &MainWindowModel::accountChanged, this, &MainWindowModel::refreshPublishedActions);
    // Nothing is selected yet, so this first load only fills the list; appear() makes the first
    // selection.
    reloadConversations();
}

MainWindowModel::~MainWindowModel()
{
    m_searchRun.cancel();
    // The guarded pointer is null if the menu's object was destroyed before this window.
    if (m_commands) {
        m_commands->withdrawWindowActions(this);
        m_commands->withdrawLibraryCommands(this);
    }
}

QString MainWindowModel::chatModeRaw() const
{
    return m_defaults.stringOr(QString::fromLatin1(macChatModeKey), QStringLiteral("chat"));
}

// Only the default is written here. chatModeChanged goes out from onDefaultChanged(), once the
// stored value really differs from the last one seen.
void MainWindowModel::setChatModeRaw(const QString &raw)
{
    // Writing the same value again changes nothing, as the handler runs on changes only.
    m_defaults.setString(QString::fromLatin1(macChatModeKey), raw);
}

QString MainWindowModel::selectionKind() const
{
    return m_selection ? rawValue(m_selection->kind()) : QString();
}

QString MainWindowModel::selectedConversationID() const
{
    if (!m_selection || m_selection->kind() != MacDestination::Kind::conversation)
        return {};
    return m_selection->conversationID().toString(QUuid::WithoutBraces);
}

bool MainWindowModel::selectedConversationExists() const
{
    return m_selection && m_selection->kind() == MacDestination::Kind::conversation
           && findConversation(m_selection->conversationID());
}

// Typed text and applied filter are kept apart: m_searchText follows the field at once, while
// m_debouncedSearch changes only when a search has finished or the field is emptied.
void MainWindowModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    emit noResultsChanged();
    // Each keystroke restarts the pause and drops a search still reading; an emptied field
    // clears the filter at once.
    m_debounce.stop();
    m_searchRun.cancel();
    if (text.isEmpty()) {
        if (!m_debouncedSearch.isEmpty()) {
            // The old matches may stay, as visibleConversations() does not look at them while this
            // text is empty.
            m_debouncedSearch.clear();
            emit debouncedSearchChanged();
            rebuildList();
        }
        return;
    }
    m_debounce.start();
}

void MainWindowModel::runSearch()
{
    // A save can start the timer as well as a keystroke, so an earlier search may still be reading
    // when this one begins.
    m_searchRun.cancel();
    QPointer<MainWindowModel> self(this);
    // The text is captured by value, so the matches are filed under the text they were found for
    // even if the field has changed since.
    m_searchRun = launchDetached(
        [self, text = m_searchText](CancelToken cancel) -> QCoro::Task<> {
            if (!self)
                co_return;
            QCoro::Task<QSet<QUuid>> search = self->m_search(text, cancel);
            QSet<QUuid> matches = co_await search;
            // A newer keystroke cancelled this run; its own run sets the results.
            if (!self || cancel.isCancelled())
                co_return;
            // Matches and text are both set before the signal and the rebuild, because the filter
            // reads them as a pair.
            self->m_searchMatches = std::move(matches);
            self->m_debouncedSearch = text;
            emit self->debouncedSearchChanged();
            self->rebuildList();
        },
        QStringLiteral("sidebar search"));
}

// The key depends on the mode and the selection, so both setSelection() and onChatModeChanged()
// emit placeholderChanged.
QString MainWindowModel::searchPlaceholderKey() const
{
    if (chatModeRaw() != QLatin1String("roleplay"))
        return QStringLiteral("chats.search.placeholder");
    if (m_selection && m_selection->kind() == MacDestination::Kind::roleplayLibrary)
        return QStringLiteral("roleplay.search.characters");
    return QStringLiteral("roleplay.search");
}

bool MainWindowModel::showsNoResults() const
{
    if (chatModeRaw() == QLatin1String("roleplay")) {
        if (m_selection && m_selection->kind() == MacDestination::Kind::roleplayLibrary)
            return false;
        // Stories are judged by the typed text, trimmed so that spaces alone are no search. The
        // story list starts out null and then counts as having no verdict.
        return !m_searchText.trimmed().isEmpty() && m_storyList && m_storyList->count() == 0;
    }
    // The applied text counts here, not the typed one, so an empty result is not announced while
    // the first search is still pending.
    return !m_debouncedSearch.isEmpty() && m_list->rowCount() == 0;
}

bool MainWindowModel::signedIn() const
{
    return m_account.isSignedIn();
}

QString MainWindowModel::username() const
{
    return m_account.username().value_or(QString());
}

QString MainWindowModel::renameTargetID() const
{
    return m_renameTarget ? m_renameTarget->id().toString(QUuid::WithoutBraces) : QString();
}

void MainWindowModel::setRenameText(const QString &text)
{
    if (text == m_renameText)
        return;
    m_renameText = text;
    emit renameTargetChanged();
}

QString MainWindowModel::deleteCandidateID() const
{
    return m_deleteCandidate ? m_deleteCandidate->id().toString(QUuid::WithoutBraces) : QString();
}

// While a search is applied, a conversation stays if the message search returned its id or its
// folded title contains the folded text. Titles are compared at each rebuild, so a rename takes
// effect at once, whereas message matches date from the last finished search. The order of
// m_conversations is kept.
QList<ConversationRecord *> MainWindowModel::visibleConversations() const
{
    const std::string needle = foldText(m_debouncedSearch);
    QList<ConversationRecord *> out;
    for (ConversationRecord *conversation : m_conversations) {
        if (isBlank(*conversation))
            continue;
        // A text that folds to nothing (a lone accent) is in no title.
        if (!m_debouncedSearch.isEmpty() && !m_searchMatches.contains(conversation->id())
            && (needle.empty() || !foldedContains(conversation->title().toStdString(), needle)))
            continue;
        out.append(conversation);
    }
    return out;
}

void MainWindowModel::learnBlankConversations()
{
    // One statement tells which conversations hold messages, instead of a look-up for each of
    // a long list at launch. A few unknown ones (those a save touched) are cheaper asked one by
    // one, as are all while messages are unsaved.
    constexpr qsizetype fewUnknown = 32;
    // At launch with 200 conversations all 200 are unknown and the single query runs; after a save
    // that touched one, the count is 1 and isBlank() looks that one up. 31 are still asked singly,
    // 32 are not.
    const qsizetype unknown = std::count_if(m_conversations.cbegin(), m_conversations.cend(),
                                            [this](const ConversationRecord *c) { return !m_blank.contains(c->id()); });
    if (unknown < fewUnknown)
        return;
    std::optional<QSet<QUuid>> withMessages;
    try {
        withMessages = m_context->referencedTargets(MessageRecord::entity(), MessageRecord::Conversation);
    } catch (const StoreError &error) {
        qCWarning(persistenceLog).noquote() << "Messages of the conversations could not be read:" << error.localizedDescription();
    }
    // Without an answer the flags stay unset and isBlank() finds each one when the list is
    // filtered.
    if (!withMessages)
        return;
    // Blank here means neither a system prompt nor a message. Flags already known are left alone.
    for (const ConversationRecord *conversation : std::as_const(m_conversations))
        if (!m_blank.contains(conversation->id()))
            m_blank.insert(conversation->id(),
                           conversation->systemPrompt().isEmpty() && !withMessages->contains(conversation->id()));
}

// A cached answer wins even over changes not yet saved. Code that needs the present state, such as
// startNewConversation() or deleteSelectedItem(), therefore calls isBlankConversation() itself.
bool MainWindowModel::isBlank(const ConversationRecord &conversation) const
{
    const auto known = m_blank.constFind(conversation.id());
    if (known != m_blank.constEnd())
        return *known;
    const bool blank = isBlankConversation(conversation);
    m_blank.insert(conversation.id(), blank);
    return blank;
}

void MainWindowModel::onContextSaved()
{
    // Only the conversations the save wrote, or whose messages it wrote, can look different.
    QSet<QUuid> touched;
    for (const Record *record : m_context->lastSavedRecords()) {
        // The entity's address tells the record's type, which is what makes the static_cast below
        // valid. A message counts towards its conversation; one without a conversation adds
        // nothing.
        if (&record->entity() == &ConversationRecord::entity())
            touched.insert(record->id());
        else if (&record->entity() == &MessageRecord::entity())
            if (const auto owner = static_cast<const MessageRecord *>(record)->conversationID())
                touched.insert(*owner);
    }
    // This must come before the rebuild, which asks isBlank() for each conversation: with the old
    // flag kept, a chat that just got its first message would stay hidden as blank.
    for (const QUuid &id : std::as_const(touched))
        m_blank.remove(id);
    if (m_context->lastSaveWrote(ConversationRecord::entity())) {
        reloadConversations();
    } else if (!touched.isEmpty()) {
        // Same conversations in the same order; one may have become blank or stopped being so.
        rebuildList();
    }
    m_list->refresh(touched);
    // Matches follow the stored text as titles do: saved messages are searched again, after the
    // same pause as a keystroke (a streaming reply saves once a second), unless one is typed.
    if (!m_debouncedSearch.isEmpty() && m_debouncedSearch == m_searchText && !m_debounce.isActive()
        && m_context->lastSaveWrote(MessageRecord::entity()))
        m_debounce.start();
    if (m_context->lastSaveWrote(ProviderRecord::entity()))
        adoptModelForBlankSelection();
}

void MainWindowModel::adoptModelForBlankSelection()
{
    // A blank chat opened before any provider could serve it takes a model as soon as one exists.
    if (!m_selection || m_selection->kind() != MacDestination::Kind::conversation)
        return;
    ConversationRecord *selected = findConversation(m_selection->conversationID());
    if (!selected || !isBlankConversation(*selected))
        return;
    FetchDescriptor oldestFirst;
    oldestFirst.sorted(ProviderRecord::CreatedAt, true);
    const QList<ProviderRecord *> providers = m_context->fetch<ProviderRecord>(oldestFirst);
    // A model that can already serve the chat is left as it is, so saving a provider does not
    // change a working choice.
    if (NewConversationModelPolicy::isAvailableChatModel(selected->providerID(), selected->modelID(), providers))
        return;
    // The selected chat is the only candidate, so the policy moves this one onto a model and
    // cannot pick another blank chat.
    NewConversationModelPolicy::makeNewConversation(m_defaults, {selected}, providers, *m_context);
}

void MainWindowModel::reloadConversations()
{
    QList<QUuid> before;
    for (ConversationRecord *c : std::as_const(m_conversations))
        before.append(c->id());
    FetchDescriptor descriptor;
    descriptor.sorted(ConversationRecord::UpdatedAt, false);
    m_conversations = m_context->fetch<ConversationRecord>(descriptor);
    // The flags are learnt before the rebuild, whose filter would otherwise look up the messages
    // of each unknown conversation by itself.
    learnBlankConversations();
    rebuildList();
    // Sent even when the ids are unchanged, before the early return below.
    emit conversationsChanged();

    QList<QUuid> after;
    for (ConversationRecord *c : std::as_const(m_conversations))
        after.append(c->id());
    // Order counts: [A, B] turning into [B, A] passes this test, but the check below then still
    // finds the selected id and replaces nothing.
    if (after == before)
        return;
    // A selected conversation that left the store is replaced outside roleplay mode.
    if (m_selection && m_selection->kind() == MacDestination::Kind::conversation
        && !after.contains(m_selection->conversationID()) && chatModeRaw() != QLatin1String("roleplay"))
        startNewConversation(std::nullopt);
}

// Flattens the groups into rows that each carry their group's key. Two conversations of today and
// one of yesterday become three rows with the keys "mac.group.today", "mac.group.today" and
// "chats.time.yesterday".
void MainWindowModel::rebuildList()
{
    QList<QPair<QString, ConversationRecord *>> rows;
    for (const auto &[group, conversations] : groupedConversations(visibleConversations()))
        for (ConversationRecord *conversation : conversations)
            rows.append({groupKey(group), conversation});
    m_list->setRows(rows);
    emit noResultsChanged();
}

// Searches the loaded list, not the store, so a conversation just inserted is found only after
// reloadConversations() has run.
ConversationRecord *MainWindowModel::findConversation(const QUuid &id) const
{
    for (ConversationRecord *conversation : m_conversations)
        if (conversation->id() == id)
            return conversation;
    return nullptr;
}

void MainWindowModel::appear()
{
    // The order of the tests matters, as reopenKeptConversation() selects as a side effect and may
    // run only when nothing is selected outside roleplay mode. With a selection in place, calling
    // this again does nothing.
    if (!m_selection && chatModeRaw() != QLatin1String("roleplay") && !reopenKeptConversation())
        startNewConversation(std::nullopt);
}

bool MainWindowModel::reopenKeptConversation()
{
    // The kept id is looked up under the space, so setSpaceID() has to come before appear(). Text
    // that is no valid id gives a null one.
    const QUuid kept(WindowMemory(m_defaults, QStringLiteral("main")).openItem(m_spaceID));
    if (kept.isNull() || !findConversation(kept))
        return false;
    setSelection(MacDestination::conversation(kept));
    return true;
}

void MainWindowModel::navigate(const MacDestination &destination)
{
    const auto kind = destination.kind();
    const bool isMedia = kind == MacDestination::Kind::image || kind == MacDestination::Kind::video
                         || kind == MacDestination::Kind::library;
    if (isMedia && chatModeRaw() != QLatin1String("chat")) {
        // The mode handler moves it into the selection once the chat list is in place.
        m_pendingDestination = destination;
        // The destination is stored before this write because the change handler may run inside
        // it. Going to "image" from roleplay mode thus ends in onChatModeChanged() selecting the
        // image destination instead of starting a new chat.
        setChatModeRaw(QStringLiteral("chat"));
        return;
    }
    setSelection(destination);
}

// Other names are ignored. A conversation needs an id and goes through selectConversation().
void MainWindowModel::navigateTo(const QString &kind)
{
    if (kind == QLatin1String("image"))
        navigate(MacDestination::image());
    else if (kind == QLatin1String("video"))
        navigate(MacDestination::video());
    else if (kind == QLatin1String("library"))
        navigate(MacDestination::library());
    else if (kind == QLatin1String("roleplayLibrary"))
        navigate(MacDestination::roleplayLibrary());
}

void MainWindowModel::selectConversation(const QString &id)
{
    const QUuid uuid(id);
    // Malformed text gives a null id and is dropped. A valid id is selected without a look-up, and
    // selectedConversationExists() tells whether it is in the list.
    if (!uuid.isNull())
        navigate(MacDestination::conversation(uuid));
}

void MainWindowModel::newConversation()
{
    if (chatModeRaw() == QLatin1String("roleplay")) {
        requestStorySetup(true);
        return;
    }
    startNewConversation(std::nullopt);
    // Sent even when the blank chat was already selected and setSelection() had nothing to
    // announce, so the composer gets the keyboard either way.
    emit newChatShown();
}

void MainWindowModel::startNewConversation(const std::optional<QUuid> &excluding)
{
    // The excluded conversation is one being replaced, so it must not be handed to the policy as a
    // blank chat to reuse.
    QList<ConversationRecord *> candidates;
    for (ConversationRecord *conversation : std::as_const(m_conversations))
        if (!excluding || conversation->id() != *excluding)
            candidates.append(conversation);
    // One blank candidate is enough to clear the search; without one the search text stays.
    for (ConversationRecord *conversation : std::as_const(candidates)) {
        if (isBlankConversation(*conversation)) {
            setSearchText({});
            break;
        }
    }
    // The policy reuses a blank candidate (moved onto a usable model) or inserts a new one, on
    // the model the user last picked, else the service's default, else the first usable one.
    FetchDescriptor oldestFirst;
    oldestFirst.sorted(ProviderRecord::CreatedAt, true);
    const QList<ProviderRecord *> providers = m_context->fetch<ProviderRecord>(oldestFirst);
    ConversationRecord *made = NewConversationModelPolicy::makeNewConversation(m_defaults, candidates, providers, *m_context);
    const QUuid id = made ? made->id() : QUuid();
    // The save reloaded the list; a failed save rolled an insert back.
    ConversationRecord *chosen = findConversation(id);
    // With nothing made, or nothing kept in the store, the selection stays as it was.
    if (!chosen)
        return;
    setSelection(MacDestination::conversation(chosen->id()));
}

void MainWindowModel::setSelection(const std::optional<MacDestination> &destination)
{
    // This also ends a circle: selecting the image destination writes the tab "image", whose
    // change handler calls back here with the same destination and returns. It works because
    // m_selection is assigned before the tab is written.
    if (destination == m_selection)
        return;
    m_selection = destination;
    emit selectionChanged();
    emit placeholderChanged();
    // selectedConversationExists is announced by this signal and depends on the selection as well
    // as the list.
    emit conversationsChanged();
    if (m_selection && m_selection->kind() == MacDestination::Kind::image)
        m_visitedImage = true;
    if (m_selection && m_selection->kind() == MacDestination::Kind::video)
        m_visitedVideo = true;
    // The replacement chat comes back through this method and stores the tab and the open
    // conversation itself, hence the return. If none can be made, the selection remains empty.
    if (!m_selection && chatModeRaw() != QLatin1String("roleplay")) {
        startNewConversation(std::nullopt);
        return;
    }
    const QString tab = tabValue(m_selection);
    if (m_defaults.stringOr(activeTabKey, rawValue(AppTab::chat)) != tab)
        m_defaults.setString(activeTabKey, tab);
    // Only conversations are remembered, so a visit to a media destination leaves the last open
    // chat as the one to reopen.
    if (m_selection && m_selection->kind() == MacDestination::Kind::conversation)
        WindowMemory(m_defaults, QStringLiteral("main")).saveOpenItem(m_spaceID, selectedConversationID());
}

void MainWindowModel::toggleSidebar()
{
    m_sidebarVisible = !m_sidebarVisible;
    emit sidebarVisibleChanged();
}

void MainWindowModel::openSettings(const QString &pane)
{
    // The pane travels through the defaults rather than the signal, so it is stored first. Without
    // a pane the stored one stays.
    if (!pane.isEmpty())
        m_defaults.setString(settingsTabKey, pane);
    emit settingsRequested();
}

void MainWindowModel::onDefaultChanged(const QString &key)
{
    if (key == QLatin1String(macChatModeKey)) {
        // A notification without a real change ends here. The last value is updated before the
        // handler runs, as the handler can write defaults itself and lead back into this method.
        if (chatModeRaw() != m_lastChatMode) {
            m_lastChatMode = chatModeRaw();
            onChatModeChanged();
        }
    } else if (key == activeTabKey) {
        const QString tab = m_defaults.stringOr(activeTabKey, rawValue(AppTab::chat));
        if (tab != m_lastActiveTab) {
            m_lastActiveTab = tab;
            onActiveTabChanged();
        }
    }
}

void MainWindowModel::onChatModeChanged()
{
    emit chatModeChanged();
    emit placeholderChanged();
    emit noResultsChanged();
    // The search was typed for the other mode's list, so it does not carry over.
    setSearchText({});
    if (m_pendingDestination) {
        // Copied and reset before selecting, so that a further mode change cannot pick the same
        // destination up again.
        const MacDestination destination = *m_pendingDestination;
        m_pendingDestination.reset();
        setSelection(destination);
    } else if (chatModeRaw() == QLatin1String("roleplay")) {
        // Roleplay mode may have no selection, so setSelection() does not start a chat for it.
        setSelection(std::nullopt);
    } else {
        startNewConversation(std::nullopt);
    }
}

// A change to "chat" needs no action, as the tab does not say which conversation to show.
void MainWindowModel::onActiveTabChanged()
{
    const QString tab = m_lastActiveTab;
    if (tab == QLatin1String("image"))
        setSelection(MacDestination::image());
    else if (tab == QLatin1String("video"))
        setSelection(MacDestination::video());
    else if (tab == QLatin1String("library"))
        setSelection(MacDestination::library());
    else if (tab == QLatin1String("settings")) {
        emit settingsRequested();
        // The default goes back to the selection's own tab; left at "settings", a second request
        // would be no change and be ignored. With the image destination selected it returns to
        // "image", and the handler then finds that destination already selected.
        m_defaults.setString(activeTabKey, tabValue(m_selection));
    }
}

} // namespace halvern
