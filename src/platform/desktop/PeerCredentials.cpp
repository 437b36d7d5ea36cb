/*
 * Reads the peer's user id through SO_PEERCRED and compares it with this process's effective one.
 */
#include "platform/desktop/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace halvern {

std::optional<uid_t> peerUserId(qintptr fd)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool peerIsThisUser(qintptr fd)
{
    const std::optional<uid_t> uid = peerUserId(fd);
    // An unknown id counts as another user, so callers refuse the peer.
    return uid && *uid == ::geteuid();
}

} // namespace halvern
