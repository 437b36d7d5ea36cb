/*
 * Checks how a window's frame and its open item are kept in the preferences, and how a saved frame
 * is moved and shrunk to suit a screen. WindowMemory holds no file of its own: it works on a
 * UserDefaults passed to it, under the name of the window, so the tests can reopen the file or
 * plant a broken entry below it. The fitting is a static calculation on rectangles and needs
 * neither a store nor a real screen.
 */
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/WindowMemory.h"

#include <QTemporaryDir>
#include <QTest>

using namespace halvern;

// A window's frame and open item kept across launches, and the frame fitted onto a screen.
class WindowMemoryTest : public QObject {
    Q_OBJECT
private slots:
    void theFrameAndTheOpenItemSurviveAReopen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        {
            UserDefaults defaults(path);
            WindowMemory memory(defaults, QStringLiteral("main"));
            // Before anything is saved, the frame is an empty optional while the open item is an
            // empty string, so callers test the two differently.
            QVERIFY(!memory.frame());
            QCOMPARE(memory.openItem(QStringLiteral("local")), QString());
            memory.saveFrame({QRect(40, 60, 1000, 700), true});
            memory.saveOpenItem(QStringLiteral("local"), QStringLiteral("A"));
            // The open item is kept per key: "7" must not overwrite what was saved for "local".
            memory.saveOpenItem(QStringLiteral("7"), QStringLiteral("B"));
        }
        UserDefaults defaults(path);
        WindowMemory memory(defaults, QStringLiteral("main"));
        QVERIFY(memory.frame());
        QCOMPARE(memory.frame()->geometry, QRect(40, 60, 1000, 700));
        QVERIFY(memory.frame()->maximized);
        QCOMPARE(memory.openItem(QStringLiteral("local")), QStringLiteral("A"));
        QCOMPARE(memory.openItem(QStringLiteral("7")), QStringLiteral("B"));
        // Another window name in the same file sees no frame, so the name is part of what the
        // entry is stored under.
        QVERIFY(!WindowMemory(defaults, QStringLiteral("other")).frame());
    }

    void aDamagedFrameReadsAsNone_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("missing height") << QByteArray(R"({"x":0,"y":0,"width":10})");
        QTest::newRow("text") << QByteArray(R"({"x":"0","y":0,"width":10,"height":10})");
        QTest::newRow("fraction") << QByteArray(R"({"x":0.5,"y":0,"width":10,"height":10})");
        QTest::newRow("empty") << QByteArray(R"({"x":0,"y":0,"width":0,"height":10})");
        // 9000000000 is a valid JSON integer but larger than 2147483647, the most the int
        // coordinates of a QRect can hold. It must be refused, not cut down to some other
        // position.
        QTest::newRow("far away") << QByteArray(R"({"x":0,"y":9000000000,"width":10,"height":10})");
    }
    void aDamagedFrameReadsAsNone()
    {
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("preferences.json")));
        // The entry is planted under the raw key, past WindowMemory. Key and field names are
        // therefore part of the stored format: after a rename there, these rows would pass merely
        // because no frame is found.
        QVERIFY(defaults.setDictionary(QStringLiteral("window.main.frame"), nlohmann::json::parse(stored.toStdString())));
        QVERIFY(!WindowMemory(defaults, QStringLiteral("main")).frame());
    }

    void aFrameIsFittedOntoTheAvailableArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside") << QRect(10, 20, 300, 200) << QRect(0, 0, 800, 600) << QRect(10, 20, 300, 200);
        QTest::newRow("larger than the screen") << QRect(0, 0, 1220, 800) << QRect(0, 0, 800, 500) << QRect(0, 0, 800, 500);
        // The size fits, so only the position moves: 700 + 300 passes 800, giving x = 800 - 300 =
        // 500, and 500 + 200 passes 600, giving y = 600 - 200 = 400.
        QTest::newRow("past the right and bottom") << QRect(700, 500, 300, 200) << QRect(0, 0, 800, 600) << QRect(500, 400, 300, 200);
        QTest::newRow("above and left of it") << QRect(-400, -50, 300, 200) << QRect(0, 30, 800, 570) << QRect(0, 30, 300, 200);
        // The area starts at x = 1600, not at 0. The width 3000 is cut to 1600, which leaves x =
        // 1600 as the one place where it fits, while y and height stay as they are.
        QTest::newRow("on a second screen") << QRect(2000, 100, 3000, 200) << QRect(1600, 0, 1600, 1000) << QRect(1600, 100, 1600, 200);
        // An empty available area means there is nothing to fit to, so the frame comes back
        // unchanged, even with its negative position.
        QTest::newRow("no screen") << QRect(-5, -5, 3000, 200) << QRect() << QRect(-5, -5, 3000, 200);
    }
    void aFrameIsFittedOntoTheAvailableArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(WindowMemory::fitted(frame, available), fitted);
    }
};

HALVERN_TEST(WindowMemoryTest)
#include "WindowMemoryTest.moc"
