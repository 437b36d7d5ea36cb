#include "platform/desktop/HandOverListener.h"

#include "platform/desktop/PeerCredentials.h"

#include <QDebug>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace halvern {

namespace {

// Launches that wait their turn while the instance reads others; more are refused by the
// system (a launch then tries again).
constexpr int queueLength = 16;

} // namespace

HandOverListener::HandOverListener(int retryMs, QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        updateNotifier();
        acceptWaiting();
    });
}

HandOverListener::~HandOverListener()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HandOverListener::listen(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        *error = QStringLiteral("the path %1 is too long for a socket").arg(path);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Left by an instance that ended without removing it; the lock says none runs.
    ::unlink(name.constData());
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(m_fd, queueLength) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HandOverListener::acceptWaiting);
    return true;
}

void HandOverListener::setAccepting(bool accepting)
{
    if (m_accepting == accepting)
        return;
    m_accepting = accepting;
    updateNotifier();
}

void HandOverListener::updateNotifier()
{
    if (m_notifier)
        m_notifier->setEnabled(m_accepting && !m_retry.isActive());
}

void HandOverListener::acceptWaiting()
{
    while (m_fd >= 0 && m_accepting && !m_retry.isActive()) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // The peer gave up before it was taken.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: the connection stays queued; asking again at once
            // would only spin. Said once for a run of the same failure.
            const int failure = errno;
            if (std::exchange(m_lastError, failure) != failure)
                qWarning().noquote() << "The hand-over socket could not take a connection ("
                                            + QString::fromLocal8Bit(std::strerror(failure)) + "); it tries again shortly.";
            m_retry.start();
            updateNotifier();
            return;
        }
        m_lastError = 0;
        // A launch's arguments may name the user's files: only the user's own launches hand over.
        if (!peerIsThisUser(fd)) {
            qWarning().noquote() << "A process of another user reached the hand-over socket; it was refused.";
            ::close(fd);
            continue;
        }
        emit connected(fd);
    }
}

} // namespace halvern
