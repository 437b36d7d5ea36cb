#pragma once

#include <QString>

namespace halvern::test {

// Folders of the checkout the tests read from. Only SourcePaths.cpp knows the checkout's
// absolute path, so every other test object is the same in any clone and compiles from the cache.
QString sourceRoot();
QString fixturesDir();     // tests/fixtures
QString npmFixturesDir();  // tests/fixtures/npm

} // namespace halvern::test
