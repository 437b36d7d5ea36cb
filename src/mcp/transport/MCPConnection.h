#pragma once

#include "mcp/transport/MCPTransport.h"
#include "platform/async/OneShot.h"

#include <QHash>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>

namespace halvern {

// A stdio MCP server: a child process speaking JSON-RPC, one JSON object per line. Runs in a
// process group of its own so that stopping it also ends what it spawned (npx starts node).
// Lives on the main thread; reading happens through the event loop.
class MCPConnection final : public QObject, public MCPTransport, public std::enable_shared_from_this<MCPConnection> {
    Q_OBJECT
public:
    // Longest standard-output line held; a server that writes more is ended as broken.
    static constexpr qsizetype maxLineBytes = 32 * 1024 * 1024;
    static constexpr int stderrTailChars = 500;

    // `environment` replaces the inherited one completely; nothing starts yet.
    MCPConnection(QString executable, QStringList arguments, QHash<QString, QString> environment);
    ~MCPConnection() override;

    // Launches the process. Throws MCPError exited with the platform's reason when it cannot
    // start. `onExit` receives the exit text when the process ends without a stop().
    void start(std::function<void(QString)> onExit = {});

    bool isRunning() const override;
    QCoro::Task<QByteArray> request(QString method, nlohmann::json params, double timeoutSeconds,
                                    CancelToken token = {}) override;
    void notify(const QString &method, const nlohmann::json &params) override;
    void stop(std::optional<double> graceSeconds = std::nullopt) override;

    QString stderrTail() const { return m_stderrTail; }
    // For tests: a smaller line limit than maxLineBytes.
    void setMaxLineBytes(qsizetype limit) { m_maxLineBytes = limit; }
    qint64 processId() const;

private:
    void readOutput();
    void readError();
    void handleLine(const QByteArray &line);
    void handleResponse(const nlohmann::json &message);
    void processFinished(int exitCode);
    // Writes one message; throws MCPError exited when the process is gone.
    void writeMessage(const nlohmann::json &message);
    QString exitedText() const;
    void signalGroup(int signal) const;

    QString m_executable;
    QStringList m_arguments;
    QHash<QString, QString> m_environment;
    QProcess m_process;
    qint64 m_pid = 0;
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    qsizetype m_maxLineBytes = maxLineBytes;
    QString m_stderrTail;
    qint64 m_nextID = 1;
    bool m_stopped = false;
    std::optional<QString> m_brokenText; // set when the server broke the framing
    QHash<qint64, OneShot<QByteArray>> m_pending;
    std::function<void(QString)> m_onExit;
};

} // namespace halvern
