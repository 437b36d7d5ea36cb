/*
 * Finds the user's shell from SHELL, then the password database, and falls back to /bin/sh.
 */
#include "agent/shell/UserShell.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace halvern {

QString userShellPath()
{
    const QString fromEnvironment = qEnvironmentVariable("SHELL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to suggest. The entry's strings live in this buffer,
    // so the path is decoded before it goes.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell
        && found->pw_shell[0] != '\0')
        return QFile::decodeName(found->pw_shell);
    return QStringLiteral("/bin/sh");
}

} // namespace halvern
