/*
 * Makes four folders under one unique temporary root and points the matching environment variables
 * at them.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QtGlobal>

namespace halvern::test {

TestEnvironment::TestEnvironment()
    : m_root(QDir::tempPath() + QStringLiteral("/halvern-test-XXXXXX"))
{
    const std::pair<const char *, QString> vars[] = {
        {"HOME", home()},
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_CACHE_HOME", cacheHome()},
    };
    for (const auto &[name, path] : vars) {
        // QTemporaryDir makes only the root, so each subfolder is made here.
        QDir().mkpath(path);
        qputenv(name, path.toUtf8());
    }
}

} // namespace halvern::test
