/*
 * Checks the greeting at two levels: the plain function that maps an hour and an optional name to
 * a text, and the model that feeds it from a view's clock and an account's user name. The first is
 * driven by a table of hours and names, the second by changing the fixture's clock and the account
 * and reading the text again.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/screen/Greeting.h"
#include "model/account/AccountStore.h"
#include "platform/i18n/Localization.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

class GreetingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    // Hour boundaries 5, 12 and 18; an empty name is no name; a name is never a format.
    void greetingForHourAndName_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("name"); // "<none>" for no name
        QTest::addColumn<QString>("expected");
        // Evening wraps around midnight: hours 18 to 23 and 0 to 4 share one greeting.
        QTest::newRow("04 h") << 4 << "<none>" << "Good evening";
        QTest::newRow("05 h") << 5 << "<none>" << "Good morning";
        QTest::newRow("11 h") << 11 << "<none>" << "Good morning";
        QTest::newRow("12 h") << 12 << "<none>" << "Good afternoon";
        QTest::newRow("17 h") << 17 << "<none>" << "Good afternoon";
        QTest::newRow("18 h") << 18 << "<none>" << "Good evening";
        QTest::newRow("midnight") << 0 << "<none>" << "Good evening";
        QTest::newRow("with a name") << 9 << "Ana" << "Good morning, Ana";
        QTest::newRow("empty name") << 9 << "" << "Good morning";
        QTest::newRow("name with specifiers") << 13 << "%@ %1$@ %lld" << "Good afternoon, %@ %1$@ %lld";
    }
    void greetingForHourAndName()
    {
        QFETCH(int, hour);
        QFETCH(QString, name);
        // The marker becomes nullopt, so the "empty name" row still passes a real but empty
        // string.
        QTEST(greetingText(hour, name == u"<none>" ? std::nullopt : std::optional(name)), "expected");
    }

    // The header reads the screen's clock and follows the account's user name.
    void modelFollowsClockAndName()
    {
        ChatFixture chat;
        auto view = chat.makeView();
        UserDefaults defaults(chat.dir.filePath(QStringLiteral("account.json")));
        AccountStore account(defaults);
        // Declared after the account and the view it points to, so it is destroyed before them.
        GreetingModel model;
        model.setAccountStore(&account);
        // 07:30 on the local clock.
        const QDateTime morning(QDate(2026, 3, 2), QTime(7, 30));
        // Converting from local time and back gives hour 7 in whatever time zone the test runs.
        chat.clockMs = morning.toMSecsSinceEpoch();
        model.setView(view.get());
        QCOMPARE(model.text(), QStringLiteral("Good morning"));

        // The spy starts after the setup, so it counts just the signal caused by the new name.
        QSignalSpy changed(&model, &GreetingModel::textChanged);
        account.setUsername(QStringLiteral("Ana"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.text(), QStringLiteral("Good morning, Ana"));
        account.setUsername(std::nullopt);
        QCOMPARE(model.text(), QStringLiteral("Good morning"));

        // Nothing tells the model that the clock moved, so text() has to work out the hour when it
        // is read.
        chat.clockMs = QDateTime(QDate(2026, 3, 2), QTime(18, 0)).toMSecsSinceEpoch();
        QCOMPARE(model.text(), QStringLiteral("Good evening"));
    }
};

HALVERN_TEST(GreetingTest)
#include "GreetingTest.moc"
