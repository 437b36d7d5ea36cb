#pragma once

#include <QString>

namespace halvern::test {

// Where the real-window tests and benchmarks find what the build made. Only AppPaths.cpp knows
// these absolute paths, so every other object is the same in any clone and compiles from the cache.
QString applicationPath();      // the halvern-ai binary under test
QString screenshotDirectory();  // where screenshots of a run go
QString withKeyringPath();      // tools/with-keyring of the checkout

} // namespace halvern::test
