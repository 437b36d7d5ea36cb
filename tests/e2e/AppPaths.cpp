/*
 * Hands out the absolute paths that the build sets as macros, as strings fixed at compile time.
 */
#include "AppPaths.h"

namespace halvern::test {

QString applicationPath()
{
    return QStringLiteral(HALVERN_APP_PATH);
}

QString screenshotDirectory()
{
    return QStringLiteral(HALVERN_SHOT_DIR);
}

QString withKeyringPath()
{
    return QStringLiteral(HALVERN_SOURCE_DIR "/tools/with-keyring");
}

} // namespace halvern::test
