/*
 * Makes one attempt at a hand-over: connect, check the peer's user, send the line, collect the
 * answer. Every failure ends as none, which leaves trying again to the caller.
 */
#include "platform/desktop/HandOverClient.h"

#include "platform/desktop/PeerCredentials.h"

#include <QDebug>
#include <QLocalSocket>

#include <utility>

namespace halvern {

namespace {

int waitMs(const QDeadlineTimer &deadline)
{
    // With 3200 ms left this gives 1000, with 0 left 1. The lower bound also keeps a negative
    // time, which Qt's waits take as no limit, from blocking.
    return int(qBound(qint64(1), deadline.remainingTime(), qint64(1000)));
}

} // namespace

InstanceReply askRunningInstance(const QString &path, const QByteArray &line, const QDeadlineTimer &deadline, bool *warned)
{
    if (path.isEmpty())
        return InstanceReply::none;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(waitMs(deadline)))
        return InstanceReply::none;
    // The arguments of a launch may name the user's files; they go to no other user's process.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        if (!std::exchange(*warned, true))
            qWarning().noquote() << "The hand-over socket" << path << "belongs to another user; nothing was sent.";
        return InstanceReply::none;
    }
    socket.write(line);
    QByteArray reply;
    while (!reply.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(waitMs(deadline));
        reply += socket.readAll();
    }
    // If the peer has already answered and closed, the loop above may not run at all; its answer
    // is then still buffered.
    reply += socket.readAll();
    if (reply == handOverReply::taken)
        return InstanceReply::taken;
    if (reply == handOverReply::quitting)
        return InstanceReply::quitting;
    return InstanceReply::none;
}

} // namespace halvern
