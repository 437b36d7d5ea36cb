#include "platform/desktop/SingleInstance.h"

#include "platform/desktop/HandOverClient.h"
#include "platform/desktop/HandOverListener.h"
#include "platform/desktop/InstanceLock.h"
#include "platform/desktop/PrivateSocketFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <utility>

#include <unistd.h>

namespace halvern {

namespace {

// Arguments of one launch; more is not a launch of ours.
constexpr qint64 maxHandOverBytes = 256 * 1024;

} // namespace

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : SingleInstance(dataFolder, Limits(), parent)
{
}

SingleInstance::SingleInstance(const QString &dataFolder, Limits limits, QObject *parent)
    : QObject(parent), m_folder(dataFolder), m_limits(limits)
{
}

SingleInstance::~SingleInstance()
{
    // Closed before the lock goes.
    qDeleteAll(std::exchange(m_connections, {}));
    delete m_listener;
}

QString SingleInstance::socketPath(const QString &dataFolder)
{
    const QString canonical = QFileInfo(dataFolder).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash((canonical.isEmpty() ? dataFolder : canonical).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    // In a shared folder such as /tmp any user could take a socket's name first; in a folder of
    // the user's own nobody else can.
    const QString folder = privateSocketFolder(base);
    if (folder.isEmpty())
        return {};
    // Socket paths are short (108 bytes), so the name is the hash, not the folder.
    return QDir(folder).filePath(QString::fromLatin1(hash) + QStringLiteral(".socket"));
}

LaunchOutcome SingleInstance::claim()
{
    // No folder, nothing shared to guard.
    if (m_folder.isEmpty() || (m_lock && m_lock->isHeld()))
        return {LaunchOutcome::claimed};
    if (!m_lock)
        m_lock = std::make_shared<InstanceLock>(m_folder);
    const LaunchOutcome outcome = m_lock->take();
    if (outcome.isInstance())
        listen();
    return outcome;
}

void SingleInstance::listen()
{
    const QString path = socketPath(m_folder);
    if (path.isEmpty()) {
        qWarning().noquote() << "Later launches cannot reach this instance: no folder of this user's alone for its socket.";
        return;
    }
    m_listener = new HandOverListener(m_limits.acceptRetryMs, this);
    connect(m_listener, &HandOverListener::connected, this, &SingleInstance::take);
    QString error;
    if (!m_listener->listen(path, &error)) {
        qWarning().noquote() << "Later launches cannot reach this instance:" << error;
        return;
    }
    m_lock->removeWithLock(path);
}

void SingleInstance::take(qintptr fd)
{
    auto *socket = new QLocalSocket;
    if (!socket->setSocketDescriptor(fd)) {
        ::close(int(fd));
        delete socket;
        return;
    }
    m_connections.insert(socket);
    // The rest wait in the system's queue until one of these is done.
    if (m_connections.size() >= m_limits.maxConnections)
        m_listener->setAccepting(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
    // A launch writes its line as soon as it is connected; one that has not by then never will.
    QTimer::singleShot(m_limits.lineTimeoutMs, socket, [this, socket] {
        readFrom(socket);
        finish(socket);
    });
    readFrom(socket);
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (!m_connections.contains(socket))
        return;
    // A launch handed over now would raise a window that is about to go, and then find nothing
    // running: it waits for this process to end instead.
    if (m_quitting) {
        if (!std::exchange(m_toldQuitting, true))
            qInfo().noquote() << "A later launch waits until this instance has ended.";
        socket->write(handOverReply::quitting);
        socket->flush();
        finish(socket);
        return;
    }
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxHandOverBytes)
            finish(socket);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(socket->readLine(maxHandOverBytes).trimmed());
    QStringList arguments;
    for (const QJsonValue &value : document.array())
        arguments.append(value.toString());
    socket->write(handOverReply::taken);
    socket->flush();
    finish(socket);
    emit activated(arguments);
}

void SingleInstance::finish(QLocalSocket *socket)
{
    if (!m_connections.remove(socket))
        return;
    // What was written still goes out: the socket is not in use by anything else any more.
    socket->disconnectFromServer();
    socket->deleteLater();
    if (m_listener)
        m_listener->setAccepting(true);
}

void SingleInstance::stopAnswering()
{
    m_quitting = true;
    const QSet<QLocalSocket *> open = m_connections;
    for (QLocalSocket *socket : open)
        readFrom(socket);
}

void SingleInstance::endWithApplication()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SingleInstance::stopAnswering);
    if (m_lock && m_lock->isHeld())
        InstanceLock::holdUntilWorkersEnd(m_lock);
}

LaunchOutcome SingleInstance::handOver(const QStringList &arguments, int timeoutMs)
{
    const QByteArray line = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
    const QDeadlineTimer deadline(timeoutMs);
    bool warned = false;
    bool toldQuitting = false;
    for (;;) {
        // The instance may have ended meanwhile (quit, or stopped answering and then ended):
        // this launch then is the instance. A lock that fails for another reason says so.
        const LaunchOutcome claimed = claim();
        if (claimed.kind != LaunchOutcome::noAnswer)
            return claimed;
        // It may also have taken the lock a moment ago and not be listening yet.
        switch (askRunningInstance(socketPath(m_folder), line, deadline, &warned)) {
        case InstanceReply::taken:
            return {LaunchOutcome::handedOver};
        case InstanceReply::quitting:
            toldQuitting = true;
            break;
        case InstanceReply::none:
            break;
        }
        if (deadline.hasExpired())
            return {toldQuitting ? LaunchOutcome::stillQuitting : LaunchOutcome::noAnswer};
        QThread::msleep(50);
    }
}

} // namespace halvern
