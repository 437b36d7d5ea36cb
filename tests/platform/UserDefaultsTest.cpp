/*
 * Drives a preferences store that keeps typed values in a JSON file, mostly by writing through one
 * object and reading through a second one opened on the same path. What the second object sees can
 * only have come from the file, so a round trip checks the written form and not just the memory of
 * the writer. Most tests work in a temporary folder of their own; the last one asks the shared
 * standard store for its path. Further tests cover change signals, a damaged file, values nested
 * too deeply and reads from another thread during writes.
 */
#include "TestRegistry.h"

#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QTest>

using namespace halvern;

class UserDefaultsTest : public QObject {
    Q_OBJECT
private slots:
    // The first object lives in an inner scope, so it is gone before the second one opens the
    // file. Each value must come back as the type it was stored with, and a getter of another type
    // gives nothing instead of converting.
    void typesStayDistinctAcrossReopen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs/preferences.json");
        // The odd 123 ms at the end make the later date comparison fail if the file kept whole
        // seconds only.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        {
            UserDefaults d(path);
            d.setString("s", "42");
            d.setInteger("i", 42);
            d.setDouble("d", 2.0);
            d.setBool("b", false);
            d.setDate("t", when);
            // A zero byte and 0xff are neither printable text nor valid UTF-8, so they show that
            // data is stored in a form that survives JSON. The explicit length 2 is needed because
            // the literal starts with a zero byte.
            d.setData("x", QByteArray("\x00\xff", 2));
            QVERIFY(d.setArray("a", nlohmann::json::array({1, "two"})));
            QVERIFY(d.setDictionary("o", {{"k", true}}));
            // An object offered as an array is refused through the return value, and nothing is
            // stored: after the reopen the key has the kind Absent.
            QVERIFY(!d.setArray("bad", nlohmann::json::object()));
        }
        UserDefaults d(path);
        QCOMPARE(d.string("s"), QString("42"));
        QCOMPARE(d.integer("s"), std::nullopt); // a string is not an integer
        QCOMPARE(d.integer("i"), 42);
        QCOMPARE(d.string("i"), std::nullopt);
        // 2.0 has no fraction, yet it must stay a double after the round trip. Were it written as
        // a plain 2, the reader could take it for an integer and the check of integer("d") below
        // would fail.
        QCOMPARE(d.kind("d"), UserDefaults::Kind::Double);
        QCOMPARE(d.integer("d"), std::nullopt);
        QCOMPARE(d.number("d"), 2.0);
        // number() is the wider getter: it takes the stored integer 42 as 42.0, while integer()
        // does not take a double.
        QCOMPARE(d.number("i"), 42.0);
        QCOMPARE(d.boolean("b"), false);
        QCOMPARE(d.date("t"), when);
        QCOMPARE(d.data("x"), QByteArray("\x00\xff", 2));
        QCOMPARE(d.array("a")->dump(), std::string("[1,\"two\"]"));
        QCOMPARE(d.dictionary("o")->dump(), std::string("{\"k\":true}"));
        QCOMPARE(d.kind("bad"), UserDefaults::Kind::Absent);
        // The mask picks out two permission bits, so the check says that neither the group nor
        // others may read the file and leaves the remaining bits open.
        QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void removeAndNotifyOnlyOnChange()
    {
        QTemporaryDir dir;
        UserDefaults d(dir.filePath("p.json"));
        QSignalSpy spy(&d, &UserDefaults::changed);
        d.setString("app_language", "fr");
        d.setString("app_language", "fr"); // equal value: no change
        d.remove("app_language");
        d.remove("app_language"); // absent: no change
        // Four calls, two signals: the first set and the first remove change something, the
        // repeated ones do not.
        QCOMPARE(spy.count(), 2);
        QVERIFY(!d.contains("app_language"));
        // The file is read by a second object while the first is still alive, so the result does
        // not depend on the first one being destroyed.
        QCOMPARE(UserDefaults(dir.filePath("p.json")).contains("app_language"), false);
    }

    void spaceKeyJoinsWithAt()
    {
        QCOMPARE(UserDefaults::spaceKey("chat.lastModel", "local"), QString("chat.lastModel@local"));
    }

    void damagedFileIsKeptAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        // The broken file has to be there before the store is constructed, since the store is
        // expected to come up empty from it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        UserDefaults d(path);
        QVERIFY(d.keys().isEmpty());
        d.setBool("seed.completed", true);
        QDir folder(dir.path());
        // Exactly one file set aside, counted after a write, shows that storing a new value
        // neither loses the damaged text nor makes a second copy.
        QCOMPARE(folder.entryList({"p.json.corrupt-*"}).size(), 1);
        QCOMPARE(UserDefaults(path).boolean("seed.completed"), true);
    }

    // The file never holds a value its own reader would refuse: a value nested past what the
    // reader takes (with the file's own wrapping) is not stored, and the file reads back whole.
    void valuesNestedPastTheReaderAreRefused_data()
    {
        QTest::addColumn<bool>("dictionary");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("stored");
        for (const bool dictionary : {false, true}) {
            const char *kind = dictionary ? "dictionary" : "array";
            // The limit comes from the class itself, so these rows follow when it changes. The row
            // of 300 levels is a fixed depth far beyond one step over the limit.
            QTest::addRow("%s at the limit", kind) << dictionary << UserDefaults::maxValueDepth << true;
            QTest::addRow("%s one past the limit", kind) << dictionary << UserDefaults::maxValueDepth + 1 << false;
            QTest::addRow("%s of 300 levels", kind) << dictionary << 300 << false;
        }
    }
    void valuesNestedPastTheReaderAreRefused()
    {
        QFETCH(bool, dictionary);
        QFETCH(int, levels);
        QFETCH(bool, stored);
        nlohmann::json value = dictionary ? nlohmann::json::object() : nlohmann::json::array();
        // The innermost empty container already counts as one level, so the loop starts at 1: for
        // levels = 3 it wraps twice and gives [[[]]], or the same with objects under "k".
        for (int level = 1; level < levels; ++level)
            value = dictionary ? nlohmann::json{{"k", std::move(value)}} : nlohmann::json::array({std::move(value)});
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        {
            UserDefaults d(path);
            // An ordinary value stored first shows that a refused one leaves the rest of the file
            // readable.
            d.setString("app_language", "de");
            QCOMPARE(dictionary ? d.setDictionary("deep", value) : d.setArray("deep", value), stored);
            QCOMPARE(d.contains("deep"), stored);
        }
        UserDefaults reopened(path);
        QCOMPARE(reopened.string("app_language"), std::optional<QString>("de"));
        QCOMPARE(reopened.contains("deep"), stored);
        // No file set aside means the reader accepted what was written, also for the value exactly
        // at the limit.
        QVERIFY(QDir(dir.path()).entryList({"p.json.corrupt-*"}).isEmpty());
    }

    void concurrentReadsDuringWrites()
    {
        QTemporaryDir dir;
        UserDefaults d(dir.filePath("p.json"));
        d.setInteger("n", 0);
        // The task uses d by reference, so it must end before d goes. The call to result() below
        // blocks until then.
        auto reader = QtConcurrent::run([&] {
            int seen = 0;
            for (int i = 0; i < 2000; ++i)
                seen += d.integer("n").has_value() ? 1 : 0;
            return seen;
        });
        for (int i = 1; i <= 50; ++i)
            d.setInteger("n", i);
        // The key exists before the reader starts, so each of the 2000 reads must find a value,
        // whichever one it is. A single miss would mean that a write left the key absent for a
        // moment.
        QCOMPARE(reader.result(), 2000);
        QCOMPARE(d.integer("n"), 50);
    }

    void standardLivesInConfigFolder()
    {
        // The expected start of the path is taken from the environment of the test process, so the
        // result depends on the variables the tests are run with.
        QVERIFY(UserDefaults::standard().filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QVERIFY(UserDefaults::standard().filePath().endsWith("Osterby.HalvernAI/preferences.json"));
    }
};

HALVERN_TEST(UserDefaultsTest)
#include "UserDefaultsTest.moc"
