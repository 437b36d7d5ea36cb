#include "QmlLoad.h"
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"

#include <QtTest>

using namespace halvern;

class AppQmlTest : public QObject {
    Q_OBJECT
private slots:
    void screensLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("component");
        for (const char *name : {"WelcomeGate", "MacRootView", "SettingsWindow", "MainWindow", "MacSidebarRow",
                                  "MacConversationRow", "MacModeSwitch", "MacAccountBar", "MacDetailColumn"})
            QTest::newRow(name) << QStringLiteral("Halvern.App/%1").arg(name);
    }
    void screensLoadWithoutWarnings()
    {
        QFETCH(QString, component);
        const QStringList warnings = test::loadQmlAndCollectWarnings(component);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(AppQmlTest)
#include "AppQmlTest.moc"
