#pragma once

#include <QtGlobal>

#include <optional>

#include <sys/types.h>

namespace halvern {

// The user id of the process at the other end of the connected local socket `fd`, as the system
// recorded it when the connection was made; nothing when the system does not say.
std::optional<uid_t> peerUserId(qintptr fd);

// Whether that process runs as this process's user.
bool peerIsThisUser(qintptr fd);

} // namespace halvern
