/*
 * Decides when MCP servers start and stop, and turns the tools of the running ones into agent
 * tools. An agent turn enters through the supply object and ensureStarted(), which runs start()
 * for each enabled entry and then reads the tool lists. start() records its attempt in m_starting,
 * and stop() cancels that attempt and raises the server's generation so that a late result is
 * dropped. Status, tool lists and not-found marks change through small setters that keep
 * stateChanged() quiet when nothing differs. Code that goes on after a wait checks that the
 * manager still exists before it touches members.
 */
#include "mcp/manager/MCPManager.h"

#include "agent/mcp/MCPToolSupply.h"
#include "agent/shell/LoginShellPath.h"
#include "mcp/config/MCPServerStore.h"
#include "mcp/tools/MCPAdminTools.h"
#include "mcp/tools/MCPAgentTool.h"
#include "model/account/AccountService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/InstalledData.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcessEnvironment>

namespace halvern {

namespace {
QHash<QString, QString> currentEnvironment()
{
    QHash<QString, QString> map;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        map.insert(name, env.value(name));
    return map;
}

QCoro::Task<QString> processPath()
{
    co_return qEnvironmentVariable("PATH");
}

class SharedManagerSupply final : public MCPToolSupply {
public:
    QCoro::Task<QList<AgentToolPtr>> ensureStarted() override { return MCPManager::shared().ensureStarted(); }
    QList<AgentToolPtr> administrationTools() override
    {
        return { std::make_shared<MCPAddTool>(), std::make_shared<MCPRemoveTool>() };
    }
};
} // namespace

MCPManager::MCPManager(QObject *parent)
    : MCPManager(Dependencies(), parent)
{
}

MCPManager::MCPManager(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Empty dependencies are filled in here once, so the rest of the class calls them without
    // checking. With the fallback key source, which returns nothing, launching the built-in server
    // throws.
    if (!m_deps.clock)
        m_deps.clock = &SystemClock::shared();
    if (!m_deps.searchPath)
        m_deps.searchPath = &processPath;
    if (!m_deps.processEnvironment)
        m_deps.processEnvironment = &currentEnvironment;
    if (!m_deps.serviceModelKey)
        m_deps.serviceModelKey = [] { return std::optional<QString>(); };
    if (m_deps.builtinServerFolder.isEmpty())
        m_deps.builtinServerFolder = installedDataDirectory();
}

MCPManager::~MCPManager()
{
    for (auto it = m_starting.cbegin(); it != m_starting.cend(); ++it)
        it.value().token.cancel();
    for (const std::shared_ptr<MCPTransport> &transport : std::as_const(m_connections))
        transport->stop();
}

MCPManager &MCPManager::shared()
{
    // The manager is held by pointer and never deleted, so no destructor runs during static
    // teardown and aboutToQuit does the cleanup instead. That hook is connected only if the
    // application object exists at the first call.
    static MCPManager *manager = [] {
        Dependencies production;
        production.serviceBaseURL = AccountService::serviceBaseURL();
        // Commands are found where the user's terminal finds them, not on the desktop
        // session's shorter PATH.
        production.searchPath = []() -> QCoro::Task<QString> {
            QString path = co_await LoginShellPath::shared().path();
            co_return path;
        };
        auto *made = new MCPManager(std::move(production));
        // Servers never outlive the application.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] { made->stopAll(0.5); });
        }
        return made;
    }();
    return *manager;
}

void installMCPToolSupply()
{
    MCPToolSupply::install(std::make_shared<SharedManagerSupply>());
}

QList<MCPManager::Entry> MCPManager::entries()
{
    QList<Entry> list{ Entry{ builtinID, builtinName, true, std::nullopt } };
    for (const MCPServerConfig &config : mcpstore::loadServerConfigs())
        list.append(Entry{ config.idText(), config.name, false, config });
    return list;
}

bool MCPManager::isEnabled(const Entry &entry) const
{
    // The built-in server has no stored config, so its switch lives in the user defaults and is
    // off until set. A stored server carries its own flag.
    if (entry.isPreset)
        return UserDefaults::standard().boolOr(builtinEnabledKey, false);
    return entry.config && entry.config->isEnabled;
}

std::optional<MCPManager::Status> MCPManager::status(const QString &id) const
{
    if (!m_statuses.contains(id))
        return std::nullopt;
    return m_statuses.value(id);
}

void MCPManager::setStatus(const QString &id, const Status &status)
{
    if (m_statuses.contains(id) && m_statuses.value(id) == status)
        return;
    m_statuses.insert(id, status);
    emit stateChanged();
}

void MCPManager::setTools(const QString &id, std::optional<QList<MCPToolInfo>> tools)
{
    // No value forgets the server's list, while an empty list is stored as a real answer from a
    // server without tools.
    if (!tools) {
        if (m_tools.remove(id) > 0)
            emit stateChanged();
        return;
    }
    if (m_tools.contains(id) && m_tools.value(id) == *tools)
        return;
    m_tools.insert(id, *tools);
    emit stateChanged();
}

void MCPManager::setCommandNotFound(const QString &id, bool missing)
{
    if (missing == m_commandNotFound.contains(id))
        return;
    if (missing)
        m_commandNotFound.insert(id);
    else
        m_commandNotFound.remove(id);
    emit stateChanged();
}

void MCPManager::stopAll(double graceSeconds)
{
    // The ids are copied first because stop() removes entries from both hashes, which would break
    // iteration over them. A set is used since one id can be in both, for example when a server is
    // started again after its old connection stopped running.
    QSet<QString> ids;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        ids.insert(it.key());
    for (auto it = m_starting.cbegin(); it != m_starting.cend(); ++it)
        ids.insert(it.key());
    for (const QString &id : ids)
        stop(id, false, graceSeconds);
}

void MCPManager::stop(const QString &id, bool keepStatus, std::optional<double> graceSeconds)
{
    // The generation goes up before anything is cancelled or stopped, so a start that wakes up
    // because of it already finds itself overtaken. For example, a start begun at generation 0
    // sees 1 and drops its result.
    m_generations.insert(id, generation(id) + 1);
    if (m_starting.contains(id))
        m_starting.take(id).token.cancel();
    if (m_connections.contains(id))
        m_connections.take(id)->stop(graceSeconds);
    // With keepStatus the connection is gone but the last status, tools, failure time and
    // not-found mark stay readable.
    if (keepStatus)
        return;
    setTools(id, std::nullopt);
    setStatus(id, Status::stopped());
    m_failedAt.remove(id);
    setCommandNotFound(id, false);
}

// Returns without starting when the server is already up or still in its back-off; otherwise it
// joins the attempt in flight or makes a new one. The outcome is read from the status, not from
// this call.
QCoro::Task<> MCPManager::start(Entry entry, bool force)
{
    const QString id = entry.id;
    const std::shared_ptr<MCPTransport> live = m_connections.value(id);
    // The ready status alone is not enough: after stop() with keepStatus it outlives the
    // connection, so the transport itself must exist and be running.
    if (m_statuses.contains(id) && m_statuses.value(id).kind == Status::Kind::ready && live && live->isRunning())
        co_return;
    if (m_starting.contains(id)) {
        // A start in flight is joined, whatever `force` says.
        SharedTask<bool> running = m_starting.value(id).task;
        // A separate token, which nothing here cancels, is used for waiting. The start's own token
        // stays in its slot for stop() to cancel.
        CancelToken untilDone;
        co_await running.result(untilDone);
        co_return;
    }
    // A failure at clock 100000 makes an unforced start at 130000 return at once, as 30000 is
    // below 60000; at 160000 it goes ahead. Without a recorded failure time there is no back-off.
    if (!force && m_statuses.value(id).kind == Status::Kind::failed && m_failedAt.contains(id)
        && m_deps.clock->nowMs() - m_failedAt.value(id) < retryDelayMs)
        co_return;

    const qint64 g = generation(id);
    // Taken before the wait because the manager may be destroyed during it. stale() then answers
    // true, and the cleanup at the end short-circuits before reading any member.
    const auto stale = overtaken(id, g);
    CancelToken token;
    SharedTask<bool> task = SharedTask<bool>::start(
        [this, entry, g, token]() { return connectServer(entry, g, token); });
    // A task that ended without suspending needs no slot, since there is nothing left to join or
    // cancel.
    if (!task.isDone())
        m_starting.insert(id, StartSlot{ task, token });
    CancelToken untilDone;
    co_await task.result(untilDone);
    // A stop or restart meanwhile owns the slot.
    if (!stale() && m_starting.contains(id) && m_starting.value(id).token == token)
        m_starting.remove(id);
}

QCoro::Task<> MCPManager::restart(QString id)
{
    stop(id, false);
    // The entries are read again after the stop, so the new start uses the config as stored now.
    // An id that is no longer listed just stays stopped.
    for (const Entry &entry : entries()) {
        if (entry.id == id) {
            co_await start(entry, true);
            co_return;
        }
    }
}

QCoro::Task<> MCPManager::retry(QString id)
{
    const QPointer<MCPManager> self(this);
    co_await restart(id);
    if (!self)
        co_return;
    // Looked up after the wait, because the user may have enabled, disabled or removed the server
    // while it was starting.
    std::optional<Entry> found;
    for (const Entry &entry : entries()) {
        if (entry.id == id)
            found = entry;
    }
    // A server the user has not enabled is tried once, then stopped with its outcome kept.
    if (!found || !isEnabled(*found))
        stop(id, true);
}

QCoro::Task<QList<AgentToolPtr>> MCPManager::ensureStarted()
{
    QList<Entry> enabled;
    for (const Entry &entry : entries()) {
        if (isEnabled(entry))
            enabled.append(entry);
    }
    const QPointer<MCPManager> self(this);
    // Every start begins before the first is awaited, so the servers start side by side.
    QList<SharedTask<bool>> starts;
    for (const Entry &entry : enabled) {
        starts.append(SharedTask<bool>::start([this, entry]() -> QCoro::Task<bool> {
            co_await start(entry, false);
            co_return true;
        }));
    }
    for (const SharedTask<bool> &started : starts) {
        try {
            CancelToken untilDone;
            co_await started.result(untilDone);
        } catch (...) {
            // A start never fails its caller; its outcome is in the status.
        }
    }
    if (!self)
        co_return {};

    // pairs and requests grow together, so index i means the same tool in both and in names. If
    // the first server has 3 tools, index 3 is the first tool of the second server. Servers that
    // failed have no stored tools and add nothing.
    QList<std::pair<Entry, MCPToolInfo>> pairs;
    QList<MCPToolNameRequest> requests;
    for (const Entry &entry : enabled) {
        for (const MCPToolInfo &tool : m_tools.value(entry.id)) {
            pairs.append({ entry, tool });
            requests.append({ entry.id + QLatin1Char('/') + tool.name, entry.name, tool.name });
        }
    }
    // Names are asked for in one call covering the tools of all enabled servers, not server by
    // server. Each request is identified by server id and tool name, as display names may repeat.
    const QStringList names = MCPAgentTool::functionNames(requests);
    QList<AgentToolPtr> tools;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const auto &[entry, tool] = pairs[i];
        MCPAgentTool::registerTitle(names[i], entry.name + QStringLiteral(" \u00B7 ") + tool.name);
        tools.append(std::make_shared<MCPAgentTool>(entry.id, entry.name, tool, names[i], this));
    }
    co_return tools;
}

} // namespace halvern
