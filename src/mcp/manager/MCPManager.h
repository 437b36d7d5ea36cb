#pragma once

#include "agent/core/AgentTool.h"
#include "mcp/config/MCPServerConfig.h"
#include "mcp/manager/MCPToolInfo.h"
#include "mcp/transport/MCPTransport.h"
#include "platform/async/SharedTask.h"
#include "platform/async/Time.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

// The one place that knows which MCP servers run: per server entry the live transport, the
// start in flight, the last status and the listed tools. Main thread only; every operation
// suspends without blocking it. Overlapping operations on one server are ordered by a
// per-server generation that every stop bumps: a start that finds it changed drops its result.
class MCPManager : public QObject {
    Q_OBJECT
public:
    static inline const QString builtinID = QStringLiteral("dazirodav");
    static inline const QString builtinName = QStringLiteral("DazirodAv");
    static inline const QString builtinEnabledKey = QStringLiteral("mcp.dazirodav.enabled");
    static constexpr qint64 retryDelayMs = 60000;
    static constexpr int toolListLimit = 200;
    static constexpr double callTimeoutSeconds = 300;

    // One row of the server list: the built-in server first, then the stored servers.
    struct Entry {
        QString id;
        QString name;
        bool isPreset = false;
        std::optional<MCPServerConfig> config;
    };

    struct Status {
        enum class Kind { ready, failed, stopped, starting };
        Kind kind = Kind::stopped;
        int toolCount = 0; // ready
        QString message;   // failed
        static Status ready(int count) { return { Kind::ready, count, {} }; }
        static Status failed(QString message) { return { Kind::failed, 0, std::move(message) }; }
        static Status stopped() { return { Kind::stopped, 0, {} }; }
        static Status starting() { return { Kind::starting, 0, {} }; }
        bool operator==(const Status &other) const
        {
            return kind == other.kind && (kind != Kind::ready || toolCount == other.toolCount)
                && (kind != Kind::failed || message == other.message);
        }
    };

    // What is started for an entry: a child process or an HTTP endpoint.
    struct Launch {
        enum class Kind { process, http };
        Kind kind = Kind::process;
        QString command;
        QStringList arguments;
        QHash<QString, QString> environment;
        QUrl url;
        QHash<QString, QString> headers;
    };

    // What the manager reads from outside, replaceable for tests and for the app's wiring.
    struct Dependencies {
        Clock *clock = &SystemClock::shared();
        // The PATH that stdio servers get and their commands are looked up on: the login
        // shell's for the shared manager, the process's own when not given.
        std::function<QCoro::Task<QString>()> searchPath;
        // The environment servers inherit before the credential filter.
        std::function<QHash<QString, QString>()> processEnvironment;
        // The account's model key for the built-in server; nothing when signed out.
        std::function<std::optional<QString>()> serviceModelKey;
        QUrl serviceBaseURL;
        // The folder holding "DazirodavMCP.bundle" (default <prefix>/share/halvern).
        QString builtinServerFolder;
    };

    explicit MCPManager(QObject *parent = nullptr);
    explicit MCPManager(Dependencies dependencies, QObject *parent = nullptr);
    ~MCPManager() override;

    // The manager of the process, made on first use; stops every server when the app quits.
    static MCPManager &shared();
    Dependencies &dependencies() { return m_deps; }

    // The built-in entry, then one per stored config; built afresh on every call.
    static QList<Entry> entries();
    bool isEnabled(const Entry &entry) const;

    // Observed state; stateChanged() fires only when a value really changed.
    QHash<QString, Status> statuses() const { return m_statuses; }
    std::optional<Status> status(const QString &id) const;
    QList<MCPToolInfo> tools(const QString &id) const { return m_tools.value(id); }
    QSet<QString> commandNotFound() const { return m_commandNotFound; }
    bool homebrewAvailable() const { return m_homebrewAvailable; }
    bool hasConnection(const QString &id) const { return m_connections.contains(id); }
    std::shared_ptr<MCPTransport> connection(const QString &id) const { return m_connections.value(id); }

    QCoro::Task<> start(Entry entry, bool force);
    QCoro::Task<> restart(QString id);
    QCoro::Task<> retry(QString id);
    void stop(const QString &id, bool keepStatus = false, std::optional<double> graceSeconds = std::nullopt);
    void stopAll(double graceSeconds);

    // Starts the enabled servers not running and returns the agent tools of the ready ones.
    QCoro::Task<QList<AgentToolPtr>> ensureStarted();
    // Runs one tool of a server and returns its rendered result.
    QCoro::Task<QString> callTool(QString serverID, QString toolName, nlohmann::json arguments,
                                  CancelToken token = {});
    // One content item of a tool result as text (possibly empty).
    static QString contentItemText(const nlohmann::json &item);

    // Launch description of an entry; throws MCPError.
    Launch launch(const Entry &entry) const;
    // The executable file for `command` on `searchPath`, or nothing.
    static std::optional<QString> resolveExecutable(const QString &command, const QString &searchPath);
    // 120 s for package runners that may download first, 30 s otherwise.
    static double initializeTimeout(const QString &command, const QStringList &arguments);
    // The inherited environment without credentials, PATH from the search path, then the server's own.
    static QHash<QString, QString> serverEnvironment(const QHash<QString, QString> &inherited,
                                                     const QString &searchPath,
                                                     const QHash<QString, QString> &own);
    // "index.js" in the built-in server's bundle folder, or nothing when the folder is missing.
    std::optional<QString> builtinServerScriptPath() const;
    // The major version the Node at `executable` reports, or nothing (5 s at most).
    static QCoro::Task<std::optional<int>> nodeMajorVersion(QString executable);

signals:
    void stateChanged();

private:
    struct StartSlot {
        SharedTask<bool> task;
        CancelToken token;
    };

    QCoro::Task<bool> connectServer(Entry entry, qint64 generation, CancelToken token);
    QCoro::Task<std::shared_ptr<MCPTransport>> openTransport(const Entry &entry, const Launch &launch, qint64 generation,
                                                             double &initializeTimeout);
    QCoro::Task<QList<MCPToolInfo>> listTools(std::shared_ptr<MCPTransport> transport, CancelToken token);
    void recordFailure(const Entry &entry, std::exception_ptr error);
    void handleExit(const QString &id, MCPTransport *connection, const QString &message);
    void updateHomebrew(const QString &searchPath);
    qint64 generation(const QString &id) const { return m_generations.value(id, 0); }
    // Whether a start of generation `g` of `id` was overtaken by a stop or restart, or its
    // manager is gone; safe to call once the manager is destroyed (a start's waits may end then).
    std::function<bool()> overtaken(const QString &id, qint64 g);

    void setStatus(const QString &id, const Status &status);
    void setTools(const QString &id, std::optional<QList<MCPToolInfo>> tools);
    void setCommandNotFound(const QString &id, bool missing);
    // nodeMajorVersion, asked once per Node for the life of the manager.
    QCoro::Task<std::optional<int>> cachedNodeMajorVersion(QString executable);

    Dependencies m_deps;
    QHash<QString, Status> m_statuses;
    QHash<QString, QList<MCPToolInfo>> m_tools;
    QSet<QString> m_commandNotFound;
    bool m_homebrewAvailable = false;
    // The major version of each Node a server was started with, by its file and time.
    QHash<QString, std::optional<int>> m_nodeVersions;
    QHash<QString, std::shared_ptr<MCPTransport>> m_connections;
    QHash<QString, StartSlot> m_starting;
    QHash<QString, qint64> m_generations;
    QHash<QString, qint64> m_failedAt;
};

// Makes the shared manager the source of every turn's MCP tools.
void installMCPToolSupply();

} // namespace halvern
