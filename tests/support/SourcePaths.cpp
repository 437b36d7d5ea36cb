/*
 * Builds the folder paths from the checkout root that the HALVERN_SOURCE_DIR macro fixes at
 * compile time.
 */
#include "SourcePaths.h"

namespace halvern::test {

QString sourceRoot()
{
    return QStringLiteral(HALVERN_SOURCE_DIR);
}

QString fixturesDir()
{
    return sourceRoot() + QStringLiteral("/tests/fixtures");
}

QString npmFixturesDir()
{
    return fixturesDir() + QStringLiteral("/npm");
}

} // namespace halvern::test
