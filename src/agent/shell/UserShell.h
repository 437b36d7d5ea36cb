#pragma once

#include <QString>

namespace halvern {

// The shell the user works in: SHELL from the environment, else the login shell of the
// password database, else "/bin/sh". The path is not checked; starting it reports a bad one.
QString userShellPath();

} // namespace halvern
