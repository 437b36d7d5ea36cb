// Runs one registered test class (argv[1]) with QtTest, in a fresh temporary home.
// Without arguments it lists the classes; "all" runs every class in turn.

#include "TestEnvironment.h"
#include "TestRegistry.h"

#include <QTest>

#ifdef HALVERN_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <cstdio>

namespace halvern::test {

std::map<std::string, TestFactory> &testRegistry()
{
    static std::map<std::string, TestFactory> registry;
    return registry;
}

TestRegistration::TestRegistration(const char *name, TestFactory factory)
{
    testRegistry().emplace(name, std::move(factory));
}

} // namespace halvern::test

int main(int argc, char *argv[])
{
    using namespace halvern::test;
    if (argc < 2) {
        for (const auto &[name, factory] : testRegistry())
            std::printf("%s\n", name.c_str());
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("LC_ALL", "C.UTF-8");
    TestEnvironment environment;
    TestApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Osterby"));
    app.setApplicationName(QStringLiteral("HalvernAI"));

    // QtTest sees the remaining arguments (test functions, -o, -v2 …).
    std::string which = argv[1];
    QStringList args{QString::fromLocal8Bit(argv[0])};
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    int failures = 0;
    bool found = false;
    for (const auto &[name, factory] : testRegistry()) {
        if (which != "all" && which != name)
            continue;
        found = true;
        auto object = factory();
        failures += QTest::qExec(object.get(), args);
    }
    if (!found) {
        std::fprintf(stderr, "No test class named %s\n", which.c_str());
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
