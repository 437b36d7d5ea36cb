#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace halvern::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

// Test classes of one suite executable, by class name; CTest runs each in its own process.
std::map<std::string, TestFactory> &testRegistry();

struct TestRegistration {
    TestRegistration(const char *name, TestFactory factory);
};

} // namespace halvern::test

// Registers a QtTest class of the suite. Write it at the start of a line: the build reads these
// lines to register one CTest test per class.
#define HALVERN_TEST(Class)                                                                    \
    static const ::halvern::test::TestRegistration halvernTestRegistration_##Class(           \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });
