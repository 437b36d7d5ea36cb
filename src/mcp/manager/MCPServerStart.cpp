// One start attempt of one server: launch, handshake, tool listing, and the later exit.
#include "mcp/manager/MCPManager.h"
#include "mcp/manager/NodeCompatibility.h"

#include "mcp/config/MCPServerStore.h"
#include "mcp/transport/JsonRpc.h"
#include "mcp/transport/MCPConnection.h"
#include "mcp/transport/MCPError.h"
#include "mcp/transport/MCPHTTPConnection.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace halvern {

namespace {
constexpr double httpInitializeTimeout = 30;
// Seconds for each page request, not for the whole listing.
constexpr double listPageTimeout = 30;

nlohmann::json defaultSchema()
{
    return { { "type", "object" }, { "properties", nlohmann::json::object() } };
}
} // namespace

// Only describes what to start and throws if that is impossible, so a bad entry fails before any
// process or connection exists. Secrets are read on each call, which lets a changed key or header
// take effect at the next start.
MCPManager::Launch MCPManager::launch(const Entry &entry) const
{
    if (entry.isPreset) {
        const std::optional<QString> key = m_deps.serviceModelKey();
        if (!key || key->isEmpty())
            throw MCPError::server(localized(QStringLiteral("mcp.dazirodav.signedOut")));
        Launch launch;
        launch.environment.insert(QStringLiteral("DAZIRODAV_MODEL_KEY"), *key);
        launch.environment.insert(QStringLiteral("DAZIRODAV_BASE_URL"), m_deps.serviceBaseURL.toString(QUrl::FullyEncoded));
        // With the bundled script present, Node runs it; otherwise a separate command is looked up
        // on the search path like that of any other server.
        if (const std::optional<QString> script = builtinServerScriptPath()) {
            launch.command = QStringLiteral("node");
            launch.arguments = { *script };
        } else {
            launch.command = QStringLiteral("dazirodav-mcp");
        }
        return launch;
    }
    if (!entry.config)
        throw MCPError::invalidResponse();
    const MCPServerConfig &config = *entry.config;
    Launch launch;
    if (config.transport == MCPServerConfig::Transport::http) {
        const QUrl url(config.url.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // The scheme and host are checked as well as validity, because a URL can be valid without
        // being usable here. A host and port typed without a scheme are refused.
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
            throw MCPError::server(localized(QStringLiteral("mcp.error.invalidURL")));
        launch.kind = Launch::Kind::http;
        launch.url = url;
        launch.headers = mcpstore::keychainDictionary(mcpstore::headersItem(config.idText()));
        return launch;
    }
    launch.command = config.command;
    launch.arguments = config.arguments;
    launch.environment = mcpstore::keychainDictionary(mcpstore::environmentItem(config.idText()));
    return launch;
}

std::optional<QString> MCPManager::resolveExecutable(const QString &command, const QString &searchPath)
{
    const auto executable = [](const QString &path) -> std::optional<QString> {
        // The file check matters because directories usually carry the execute permission too.
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        return std::nullopt;
    };
    if (command.isEmpty())
        return std::nullopt;
    // A command with a slash is a path and is never searched for. A leading "~/" becomes the home
    // folder, so "~/bin/x" keeps "/bin/x" after it, and other relative paths start from the
    // application's current directory.
    if (command.contains(QLatin1Char('/'))) {
        QString path = command;
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        return executable(QDir::current().absoluteFilePath(path));
    }
    // The first folder with a match wins. Empty parts are skipped, so they do not stand for the
    // current directory as they do in a shell.
    for (const QString &folder : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (auto found = executable(QDir(folder).filePath(command)))
            return found;
    }
    return std::nullopt;
}

double MCPManager::initializeTimeout(const QString &command, const QStringList &arguments)
{
    const QString name = QFileInfo(command).fileName().toLower();
    static const QStringList runners{ "npx", "uvx", "bunx", "pnpx" };
    static const QStringList managers{ "pnpm", "yarn", "npm" };
    if (runners.contains(name))
        return 120;
    // Only the first argument counts: "npm exec tool" gets 120 seconds, while "npm run tool" and
    // "npm --yes exec tool" get 30.
    if (managers.contains(name) && !arguments.isEmpty()
        && (arguments.first() == QLatin1String("dlx") || arguments.first() == QLatin1String("exec")))
        return 120;
    return 30;
}

QHash<QString, QString> MCPManager::serverEnvironment(const QHash<QString, QString> &inherited,
                                                      const QString &searchPath, const QHash<QString, QString> &own)
{
    static const QStringList credentialWords{ "TOKEN",  "SECRET",      "PASSWORD",    "PASSWD",    "API_KEY",
                                              "APIKEY", "ACCESS_KEY", "PRIVATE_KEY", "CREDENTIAL" };
    QHash<QString, QString> env;
    for (auto it = inherited.cbegin(); it != inherited.cend(); ++it) {
        const QString upper = it.key().toUpper();
        // The words match anywhere in the name and in any case, so "github_token" is left out, and
        // so is a harmless name such as "TOKENIZERS_PARALLELISM". A server that needs such a
        // variable must have it in its own settings.
        const bool secret = std::any_of(credentialWords.cbegin(), credentialWords.cend(),
                                        [&](const QString &word) { return upper.contains(word); });
        if (!secret)
            env.insert(it.key(), it.value());
    }
    env.insert(QStringLiteral("PATH"), searchPath);
    // The server's own variables come last and unfiltered, so they may hold credentials and may
    // replace PATH. That changes only what the server sees: its command was already looked up on
    // searchPath.
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// A null result means the start was overtaken; real failures are thrown. The timeout for the
// handshake is handed back through initTimeout. The reference parameters stay valid across the
// waits because connectServer, which owns them, is suspended meanwhile.
QCoro::Task<std::shared_ptr<MCPTransport>> MCPManager::openTransport(const Entry &entry, const Launch &launch,
                                                                     qint64 g, double &initTimeout)
{
    if (launch.kind == Launch::Kind::http) {
        initTimeout = httpInitializeTimeout;
        co_return std::make_shared<MCPHTTPConnection>(launch.url, launch.headers);
    }
    const QString id = entry.id;
    const auto stale = overtaken(id, g);
    const QString path = co_await m_deps.searchPath();
    // Must follow each wait before any member is used, since the manager may be gone. Leaving here
    // also means that no process is launched for a start that was stopped.
    if (stale())
        co_return std::shared_ptr<MCPTransport>();
    const std::optional<QString> exe = resolveExecutable(launch.command, path);
    if (!exe) {
        if (entry.isPreset)
            updateHomebrew(path);
        throw MCPError::commandNotFound(launch.command);
    }
    if (entry.isPreset) {
        const std::optional<int> version = co_await cachedNodeMajorVersion(*exe);
        if (stale())
            co_return std::shared_ptr<MCPTransport>();
        // A Node that is too old is reported like a missing one: 16 fails, 18 passes. An unknown
        // version is let through.
        if (version && *version < 18) {
            updateHomebrew(path);
            throw MCPError::commandNotFound(launch.command);
        }
    }
    QHash<QString, QString> env = serverEnvironment(m_deps.processEnvironment(), path, launch.environment);
    // Most servers are Node scripts (npx, a shebang on PATH): give their Node what it lacks.
    const bool isNode = QFileInfo(*exe).fileName().startsWith(QLatin1String("node"));
    // For a command other than Node itself, the Node that comes first on the same search path is
    // examined. If there is none, the environment stays as it is.
    if (const std::optional<QString> node = isNode ? exe : resolveExecutable(QStringLiteral("node"), path)) {
        const std::optional<int> version = co_await cachedNodeMajorVersion(*node);
        if (stale())
            co_return std::shared_ptr<MCPTransport>();
        env = nodecompat::environmentFor(std::move(env), version);
    }
    auto connection = std::make_shared<MCPConnection>(*exe, launch.arguments, env);
    // The exit callback holds only weak references. A shared pointer to the connection inside its
    // own callback could keep it alive for good, and the manager may be destroyed before the
    // process ends.
    const std::weak_ptr<MCPConnection> weak = connection;
    const QPointer<MCPManager> guard(this);
    connection->start([guard, weak, id](QString message) {
        if (!guard)
            return;
        // Handled after the transport's own signal has finished.
        QTimer::singleShot(0, guard.data(), [guard, weak, id, message] {
            const std::shared_ptr<MCPConnection> ended = weak.lock();
            // The pointer serves as an identity, letting handleExit tell this connection from a
            // later one with the same id. An exit that arrives before connectServer has stored the
            // connection is ignored there.
            if (guard && ended)
                guard->handleExit(id, ended.get(), message);
        });
    });
    initTimeout = entry.isPreset ? 30 : initializeTimeout(launch.command, launch.arguments);
    co_return connection;
}

std::function<bool()> MCPManager::overtaken(const QString &id, qint64 g)
{
    // The id is copied and the manager is held weakly, so the check can outlive both. Generations
    // are compared for equality, so a single stop is enough to overtake the start.
    return [self = QPointer<MCPManager>(this), id, g] { return !self || self->generation(id) != g; };
}

// Runs one attempt from launch to listed tools. It returns true on every path, even after a
// failure, because the result only says that the attempt is over. Each wait is followed by a
// stale() check, and an overtaken attempt stops its transport and leaves the status to whoever
// overtook it.
QCoro::Task<bool> MCPManager::connectServer(Entry entry, qint64 g, CancelToken token)
{
    const QString id = entry.id;
    const auto stale = overtaken(id, g);
    setStatus(id, Status::starting());
    setCommandNotFound(id, false);

    // Declared outside the try block so that a failure in the handshake or the listing can still
    // stop a transport that was already opened.
    std::shared_ptr<MCPTransport> transport;
    std::exception_ptr failure;
    QList<MCPToolInfo> collected;
    try {
        const Launch described = launch(entry);
        double initTimeout = 30;
        transport = co_await openTransport(entry, described, g, initTimeout);
        if (!transport || stale()) {
            if (transport)
                transport->stop();
            co_return true;
        }
        const QString version = QCoreApplication::applicationVersion().isEmpty()
            ? QStringLiteral("1.0")
            : QCoreApplication::applicationVersion();
        const nlohmann::json params = {
            { "protocolVersion", jsonrpc::protocolVersion },
            { "capabilities", nlohmann::json::object() },
            { "clientInfo", { { "name", builtinName.toStdString() }, { "version", version.toStdString() } } },
        };
        const QString initialize = QStringLiteral("initialize");
        // The reply's content is not used, but waiting for it matters: the protocol allows the
        // initialized notification only after the server has answered, and an error or timeout
        // here ends the attempt.
        const QByteArray handshake = co_await transport->request(initialize, params, initTimeout, token);
        Q_UNUSED(handshake);
        if (stale()) {
            transport->stop();
            co_return true;
        }
        transport->notify(QStringLiteral("notifications/initialized"), nlohmann::json::object());
        collected = co_await listTools(transport, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (transport)
            transport->stop();
        // Stopping a server cancels its pending request, which can surface here as an error. The
        // check keeps such a deliberate stop from being shown as a failure or starting the
        // back-off.
        if (!stale())
            recordFailure(entry, failure);
        co_return true;
    }
    if (stale()) {
        transport->stop();
        co_return true;
    }
    // Nothing suspends from here on, so no stop can slip in between waits. The connection and
    // tools are stored before the status, so a listener that sees ready finds both in place.
    m_connections.insert(id, transport);
    setTools(id, collected);
    setStatus(id, Status::ready(int(collected.size())));
    m_failedAt.remove(id);
    co_return true;
}

// Follows the cursor from page to page and gathers the usable tools. A failed request throws and
// loses the whole list, while an unreadable page counts as an empty last page and keeps what was
// gathered before.
QCoro::Task<QList<MCPToolInfo>> MCPManager::listTools(std::shared_ptr<MCPTransport> transport, CancelToken token)
{
    QList<MCPToolInfo> collected;
    nlohmann::json params = nlohmann::json::object();
    const QString method = QStringLiteral("tools/list");
    while (true) {
        const QByteArray page = co_await transport->request(method, params, listPageTimeout, token);
        nlohmann::json result = jsonrpc::parse(page).value_or(nlohmann::json::object());
        // The lookups below need an object, as value() throws on other JSON types.
        if (!result.is_object())
            result = nlohmann::json::object();
        const nlohmann::json tools = result.value("tools", nlohmann::json());
        // One element that is not an object discards the tools of its whole page, though the
        // page's cursor is still followed. An object without a string name is skipped alone.
        const bool allObjects = tools.is_array()
            && std::all_of(tools.begin(), tools.end(), [](const nlohmann::json &t) { return t.is_object(); });
        if (allObjects) {
            for (const nlohmann::json &tool : tools) {
                const auto name = tool.find("name");
                if (name == tool.end() || !name->is_string())
                    continue;
                MCPToolInfo info;
                info.name = QString::fromStdString(name->get<std::string>());
                const auto description = tool.find("description");
                if (description != tool.end() && description->is_string())
                    info.description = QString::fromStdString(description->get<std::string>());
                const auto schema = tool.find("inputSchema");
                // Models reject a parameters value that is not an object schema, and one such tool
                // would fail every turn: anything else gets the default object schema.
                const nlohmann::json usable = (schema != tool.end() && schema->is_object()) ? *schema : defaultSchema();
                info.inputSchemaJSON = QString::fromUtf8(jsonrpc::serialize(usable));
                collected.append(info);
            }
        }
        const auto cursor = result.find("nextCursor");
        // The limit is tested after a full page, so it stops further requests but does not trim:
        // two pages of 150 tools give 300. An empty cursor also ends the listing.
        if (cursor == result.end() || !cursor->is_string() || cursor->get<std::string>().empty()
            || collected.size() >= toolListLimit)
            break;
        params = { { "cursor", cursor->get<std::string>() } };
    }
    co_return collected;
}

void MCPManager::recordFailure(const Entry &entry, std::exception_ptr error)
{
    const QString id = entry.id;
    // A connection from an earlier start may still be registered, for instance one that is no
    // longer running. It is removed so that a failed server never appears connected.
    if (m_connections.contains(id))
        m_connections.take(id)->stop();
    setTools(id, std::nullopt);
    const QString message = describeError(error, localized(QStringLiteral("api.error.invalidResponse")));
    bool missing = false;
    try {
        // An exception pointer cannot be inspected directly, so it is thrown again here to learn
        // its kind. Other exception types leave missing false.
        std::rethrow_exception(error);
    } catch (const MCPError &e) {
        missing = e.kind() == MCPError::Kind::commandNotFound;
    } catch (...) {
    }
    setStatus(id, Status::failed(message));
    // This time is what start() measures its back-off from.
    m_failedAt.insert(id, m_deps.clock->nowMs());
    if (missing)
        setCommandNotFound(id, true);
    qCCritical(networkLog, "MCP %s failed: %s", qUtf8Printable(entry.name), qUtf8Printable(message));
}

void MCPManager::handleExit(const QString &id, MCPTransport *connection, const QString &message)
{
    // The local shared pointer keeps the transport alive after its removal from the hash, so
    // stop() can still be called on it. The comparison drops a late exit of an old process once a
    // restart has put a new connection under the same id.
    const std::shared_ptr<MCPTransport> current = m_connections.value(id);
    if (!current || current.get() != connection)
        return; // replaced or stopped meanwhile
    m_connections.remove(id);
    current->stop();
    // The tools go with the process, so ensureStarted() offers none until a new start succeeds. No
    // failure time is recorded, and the successful start had cleared the earlier one, so start()
    // finds nothing to wait for.
    setTools(id, std::nullopt);
    // No back-off: the next turn starts it again at once.
    setStatus(id, Status::failed(MCPError::exited(message).localizedDescription()));
    qCCritical(networkLog, "MCP %s exited: %s", qUtf8Printable(id), qUtf8Printable(message));
}

} // namespace halvern
