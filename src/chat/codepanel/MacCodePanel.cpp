/*
 * Keeps the panel's turns in step with the conversation, its messages and the permission broker.
 * Input signals lead to one queued check, which compares a key of the workspace and messages with
 * the last one scheduled and, on a difference, starts a reload. The load reads in the background
 * and resumes as a coroutine to replace the turns. Two cancel tokens, one for the wait and one for
 * the reading, and a generation number keep older work from replacing newer. The turnsChanged
 * signal also drives refreshRows().
 */
#include "MacCodePanel.h"

#include "PanelNames.h"

#include "agent/core/PermissionCenter.h"
#include "platform/async/InBackground.h"
#include "platform/async/Time.h"
#include "platform/i18n/Localization.h"

#include <QGuiApplication>

namespace halvern {

using namespace panelnames;

// The path alone would not do: one file changed in two turns needs two ids.
QString MacCodePanel::DiffTarget::id() const
{
    return Record::uuidText(messageID) + file.path;
}

MacCodePanel::MacCodePanel(QObject *parent)
    : QObject(parent), m_permissions(&PermissionCenter::shared()), m_loader(&CodePanelLoader::turns)
{
    connect(this, &MacCodePanel::turnsChanged, this, &MacCodePanel::refreshRows);
    connect(m_permissions, &PermissionCenter::pendingChanged, this, &MacCodePanel::scheduleInputsCheck);
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        emit turnsChanged();
        emit derivedChanged();
        emit statusChanged();
        emit undoTargetChanged();
    });
    // Files may have changed while the window was in the background.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Calls reload() directly, so it loads even when the reload key is unchanged.
            if (state == Qt::ApplicationActive)
                reload();
        });
    }
    // Runs from the event loop, after the creator has had the chance to set the inputs and the
    // loader.
    scheduleInputsCheck();
}

MacCodePanel::~MacCodePanel()
{
    *m_alive = false;
    // The flag above is lowered first, so a coroutine resumed by a cancel finds the panel gone and
    // touches no member.
    m_reloadToken.cancel();
    m_loadToken.cancel();
}

void MacCodePanel::setPermissions(PermissionCenter *permissions)
{
    if (m_permissions)
        disconnect(m_permissions, nullptr, this, nullptr);
    m_permissions = permissions;
    if (m_permissions)
        connect(m_permissions, &PermissionCenter::pendingChanged, this, &MacCodePanel::scheduleInputsCheck);
    scheduleInputsCheck();
}

void MacCodePanel::setConversation(ConversationRecord *conversation)
{
    if (conversation == m_conversation)
        return;
    if (m_conversation)
        disconnect(m_conversation, nullptr, this, nullptr);
    m_conversation = conversation;
    if (m_conversation) {
        connect(m_conversation, &ConversationRecord::workspacePathChanged, this, [this] {
            emit workspaceChanged();
            scheduleInputsCheck();
        });
    }
    emit conversationChanged();
    emit workspaceChanged();
    scheduleInputsCheck();
}

void MacCodePanel::setMessages(const QList<MessageRecord *> &messages)
{
    if (messages == m_messages)
        return;
    m_messages = messages;
    watchMessages();
    emit messagesChanged();
    scheduleInputsCheck();
}

void MacCodePanel::watchMessages()
{
    // The entries are QPointers, so messages destroyed in the meantime read as null and are
    // skipped.
    for (const auto &old : std::as_const(m_watched)) {
        if (old)
            disconnect(old, nullptr, this, nullptr);
    }
    m_watched.clear();
    for (MessageRecord *message : std::as_const(m_messages)) {
        if (!message)
            continue;
        m_watched.append(message);
        connect(message, &MessageRecord::contentChanged, this, &MacCodePanel::scheduleInputsCheck);
        connect(message, &MessageRecord::partsDataChanged, this, &MacCodePanel::scheduleInputsCheck);
        connect(message, &MessageRecord::partsChanged, this, &MacCodePanel::scheduleInputsCheck);
        connect(message, &MessageRecord::roleRawChanged, this, &MacCodePanel::scheduleInputsCheck);
        // Takes the raw pointer out before the next check walks the list. The message is only
        // compared here, as its derived parts are already destroyed when this signal comes.
        connect(message, &QObject::destroyed, this, [this, message] {
            m_messages.removeAll(message);
            scheduleInputsCheck();
        });
    }
}

void MacCodePanel::setGeneratingMessageID(const std::optional<QUuid> &id)
{
    if (id == m_generatingMessageID)
        return;
    m_generatingMessageID = id;
    emit generatingChanged();
    emit statusChanged();
    emit turnsChanged(); // the undo of the reply being written is off
    scheduleInputsCheck();
}

QString MacCodePanel::generatingMessageIDText() const
{
    return m_generatingMessageID ? Record::uuidText(*m_generatingMessageID) : QString();
}

void MacCodePanel::setGeneratingMessageIDText(const QString &text)
{
    setGeneratingMessageID(uuidFrom(text));
}

// Several inputs usually change together (a streamed update touches text and parts): they are
// looked at once, in the next turn of the event loop.
void MacCodePanel::scheduleInputsCheck()
{
    if (m_checkPending)
        return;
    m_checkPending = true;
    QTimer::singleShot(0, this, &MacCodePanel::checkInputs);
}

void MacCodePanel::checkInputs()
{
    // Cleared first, so an input changed by a slot of the signals below can queue another check.
    m_checkPending = false;
    emit derivedChanged();
    emit statusChanged();
    const quint64 key = reloadKey();
    // The scheduled key is empty until the first check, so that one gets through even with no
    // conversation.
    if (m_scheduledKey == key)
        return;
    m_scheduledKey = key;
    // Until a load has landed there is no wait; after that, changes go through the delay.
    startReloadTask(!m_hasLoaded);
}

quint64 MacCodePanel::reloadKey()
{
    return m_keyHasher.compute(workspace(), m_messages);
}

std::optional<QString> MacCodePanel::workspace() const
{
    if (!m_conversation)
        return std::nullopt;
    return m_conversation->workspacePath();
}

void MacCodePanel::startReloadTask(bool immediately)
{
    // Each start calls off the one still waiting: key changes at 0, 200 and 300 ms lead to one
    // load, at about 650 ms with the 350 ms delay. The token is replaced because a cancelled one
    // would stop the new wait as well.
    m_reloadToken.cancel();
    m_reloadToken = CancelToken();
    reloadTask(immediately, m_reloadToken);
}

QCoro::Task<> MacCodePanel::reloadTask(bool immediately, CancelToken token)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!immediately) {
        try {
            Sleeper &sleeper = m_sleeper ? *m_sleeper : static_cast<Sleeper &>(RealSleeper::shared());
            QCoro::Task<> wait = sleeper.sleep(kReloadDelay, token);
            co_await std::move(wait);
        } catch (const Cancelled &) {
        }
    }
    // A cancelled wait lands here too. The flag is tested first, through the local copy, because
    // the panel may no longer exist.
    if (!*alive || token.isCancelled())
        co_return;
    reload();
}

void MacCodePanel::reload()
{
    load(loadRequests(m_messages), workspace());
}

void MacCodePanel::setLoading(int delta)
{
    // Signals only when the count leaves or reaches 0: a second load taking it from 1 to 2 and
    // back to 1 is silent.
    const bool was = isLoading();
    m_pendingLoads += delta;
    if (was != isLoading())
        emit loadStateChanged();
}

QCoro::Task<> MacCodePanel::load(QList<CodePanelLoader::Request> requests, std::optional<QString> workspace)
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_loadGeneration;
    ++m_loadsStarted;
    setLoading(+1);
    // Copied so that the worker does not reach into the panel for it.
    Loader loader = m_loader;
    // The load before is superseded: its reading stops instead of piling up beside this one.
    m_loadToken.cancel();
    m_loadToken = CancelToken();
    QList<CodePanelTurn> loaded;
    try {
        QCoro::Task<QList<CodePanelTurn>> work = inBackground(
                [loader, requests = std::move(requests), workspace, token = m_loadToken] { return loader(requests, workspace, token); });
        loaded = co_await std::move(work);
    } catch (const std::exception &) {
        // The loader does not fail; a throwing stand-in leaves the turns as they are.
    }
    if (!*alive)
        co_return;
    // Comes before the generation test, since superseded loads raised the count as well and must
    // lower it.
    setLoading(-1);
    // A newer load has started since: its result is the one that stays.
    if (generation != m_loadGeneration)
        co_return;
    // Puts the newest turn first, the order applyTurns() relies on.
    std::reverse(loaded.begin(), loaded.end());
    applyTurns(std::move(loaded));
}

// Only the first turn's id is compared. With turns 2, 1 shown and turn 2 closed by the user,
// loading 2, 1 again leaves it closed, while loading 3, 2, 1 opens turn 3.
void MacCodePanel::applyTurns(QList<CodePanelTurn> loaded)
{
    // The newest turn opens by itself when it first shows up; a state the user chose stays.
    if (!loaded.isEmpty() && (m_turns.isEmpty() || m_turns.first().id != loaded.first().id))
        m_expandedTurns.insert(loaded.first().id);
    m_turns = std::move(loaded);
    // Read before the flag is set: hasLoaded shares loadStateChanged with isLoading, and the
    // setLoading() call in load() came while the flag was still false.
    const bool first = !m_hasLoaded;
    m_hasLoaded = true;
    emit turnsChanged();
    if (first)
        emit loadStateChanged();
}

// ---- Toggles --------------------------------------------------------------------------------

void MacCodePanel::toggleSection(const QString &name)
{
    const auto section = sectionNamed(name);
    if (!section)
        return;
    // remove() returns false when the section was not in the set, and it is then inserted, so the
    // pair flips membership. The command and turn toggles work the same way.
    if (!m_collapsedSections.remove(*section))
        m_collapsedSections.insert(*section);
    emit sectionsChanged();
}

void MacCodePanel::toggleCommand(const QString &id)
{
    if (!m_expandedCommands.remove(id))
        m_expandedCommands.insert(id);
    emit derivedChanged();
}

void MacCodePanel::toggleAllCommands()
{
    m_showsAllCommands = !m_showsAllCommands;
    // The visible list and the toggle's text are both announced by this signal.
    emit derivedChanged();
}

void MacCodePanel::toggleTurn(const QString &turnID)
{
    const auto id = uuidFrom(turnID);
    if (!id)
        return;
    if (!m_expandedTurns.remove(*id))
        m_expandedTurns.insert(*id);
    // Also runs refreshRows(), connected in the constructor.
    emit turnsChanged();
}

} // namespace halvern
