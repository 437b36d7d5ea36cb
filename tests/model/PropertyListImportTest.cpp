#include "TestRegistry.h"

#include "model/spaces/PropertyListDepth.h"
#include "model/spaces/PropertyListImport.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

using namespace halvern;

namespace {

QByteArray xmlList(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" + body + "</plist>\n";
}

// Preferences with a value of `levels` arrays inside one another under "deep".
QByteArray xmlPreferences(int levels)
{
    return xmlList("<dict><key>app_language</key><string>de</string><key>deep</key>"
                   + QByteArray("<array>").repeated(levels) + QByteArray("</array>").repeated(levels)
                   + "<key>seed.completed</key><true/></dict>");
}

void appendNumber(QByteArray &out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A binary list from its objects (each already encoded, references four bytes wide) with
// object 0 at the top.
QByteArray binaryList(const QList<QByteArray> &objects)
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(out.size()));
        out += object;
    }
    const quint64 table = quint64(out.size());
    for (const quint64 offset : offsets)
        appendNumber(out, offset, 4);
    out += QByteArray(6, '\0');
    out += char(4); // offset size
    out += char(4); // reference size
    appendNumber(out, quint64(objects.size()), 8);
    appendNumber(out, 0, 8);
    appendNumber(out, table, 8);
    return out;
}

QByteArray arrayOf(const QList<quint64> &references)
{
    QByteArray object;
    if (references.size() < 15) {
        object += char(0xA0 | references.size());
    } else {
        object += char(0xAF);
        object += char(0x12); // a four-byte count follows
        appendNumber(object, quint64(references.size()), 4);
    }
    for (const quint64 reference : references)
        appendNumber(object, reference, 4);
    return object;
}

QByteArray asciiString(const QByteArray &text)
{
    return char(0x50 | text.size()) + text;
}

// {"app_language": "de", "deep": `levels` arrays inside one another}.
QByteArray binaryPreferences(int levels)
{
    QList<QByteArray> objects;
    QByteArray top(1, char(0xD2));
    for (const quint64 reference : {1, 2, 3, 4})
        appendNumber(top, reference, 4);
    objects << top << asciiString("app_language") << asciiString("deep") << asciiString("de");
    for (int level = 0; level < levels; ++level)
        objects << (level + 1 < levels ? arrayOf({quint64(objects.size() + 1)}) : arrayOf({}));
    return binaryList(objects);
}

// {"app_language": "de", "shared": `levels` arrays, each holding the next `fanOut` times}: a few
// hundred bytes that libplist expands to fanOut^levels objects.
QByteArray sharedPreferences(int levels, int fanOut)
{
    QList<QByteArray> objects;
    QByteArray top(1, char(0xD2));
    for (const quint64 reference : {1, 2, 3, 4})
        appendNumber(top, reference, 4);
    objects << top << asciiString("app_language") << asciiString("shared") << asciiString("de");
    for (int level = 0; level < levels; ++level) {
        const quint64 next = quint64(objects.size() + 1);
        objects << (level + 1 < levels ? arrayOf(QList<quint64>(fanOut, next)) : arrayOf({}));
    }
    return binaryList(objects);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Old preferences come in through libplist, which reads nesting by recursion, and go into the
// preferences file, whose reader refuses JSON nested past the limit of outside JSON.
class PropertyListImportTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // A value nested deeper than the preferences keep is skipped; the other keys arrive, and the
    // preferences file reads back whole at the next launch.
    void deepValuesAreSkipped_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("kept");
        for (const bool binary : {false, true}) {
            const char *format = binary ? "binary" : "XML";
            QTest::addRow("%s, at the limit", format) << binary << UserDefaults::maxValueDepth << true;
            QTest::addRow("%s, one past the limit", format) << binary << UserDefaults::maxValueDepth + 1 << false;
            QTest::addRow("%s, 300 levels", format) << binary << 300 << false;
            QTest::addRow("%s, as deep as a list may be", format) << binary << maxPropertyListDepth - 1 << false;
        }
    }
    void deepValuesAreSkipped()
    {
        QFETCH(bool, binary);
        QFETCH(int, levels);
        QFETCH(bool, kept);
        const QString list = dir.filePath(QStringLiteral("old.plist"));
        QVERIFY(writeFile(list, binary ? binaryPreferences(levels) : xmlPreferences(levels)));
        const QString path = dir.filePath(QStringLiteral("prefs-%1-%2.json").arg(binary).arg(levels));
        {
            UserDefaults defaults(path);
            QVERIFY(importPropertyListDefaults(list, defaults));
            QCOMPARE(defaults.string(QStringLiteral("app_language")), std::optional<QString>(QStringLiteral("de")));
            QCOMPARE(defaults.contains(QStringLiteral("deep")), kept);
        }
        UserDefaults reopened(path);
        QCOMPARE(reopened.string(QStringLiteral("app_language")), std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(reopened.contains(QStringLiteral("deep")), kept);
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
    }

    // A list far deeper than any preferences is refused before libplist reads it.
    void absurdlyDeepListsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("XML, one past the bound") << xmlPreferences(maxPropertyListDepth);
        QTest::newRow("XML, 100000 levels") << xmlPreferences(100000);
        QTest::newRow("binary, one past the bound") << binaryPreferences(maxPropertyListDepth);
        QTest::newRow("binary, 100000 levels") << binaryPreferences(100000);
    }
    void absurdlyDeepListsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        const QString list = dir.filePath(QStringLiteral("deep.plist"));
        QVERIFY(writeFile(list, bytes));
        UserDefaults defaults(dir.filePath(QStringLiteral("refused.json")));
        QVERIFY(!importPropertyListDefaults(list, defaults));
        QVERIFY(defaults.keys().isEmpty());
    }

    // Arrays that share their elements are expanded by libplist, one copy per reference: a list
    // that would expand past the bound is refused at once, one that stays within it is read.
    void sharedReferencesAreBoundedByTheirExpansion_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("fanOut");
        QTest::addColumn<bool>("read");
        QTest::newRow("2^10 objects") << 10 << 2 << true;
        QTest::newRow("4^9 objects") << 9 << 4 << true;
        QTest::newRow("2^26 objects") << 26 << 2 << false;
        QTest::newRow("2^60 objects") << 60 << 2 << false;
        QTest::newRow("14^16 objects") << 16 << 14 << false;
    }
    void sharedReferencesAreBoundedByTheirExpansion()
    {
        QFETCH(int, levels);
        QFETCH(int, fanOut);
        QFETCH(bool, read);
        const QByteArray bytes = sharedPreferences(levels, fanOut);
        QVERIFY(bytes.size() < 1200);
        const QString list = dir.filePath(QStringLiteral("shared.plist"));
        QVERIFY(writeFile(list, bytes));
        UserDefaults defaults(dir.filePath(QStringLiteral("shared-%1-%2.json").arg(levels).arg(fanOut)));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(importPropertyListDefaults(list, defaults), read);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        if (read)
            QCOMPARE(defaults.string(QStringLiteral("app_language")), std::optional<QString>(QStringLiteral("de")));
    }

    // A string value holding a NUL arrives (libplist's own copy of it would stop the process
    // with an assertion); a key holding one makes the list unreadable.
    void stringsHoldingANul()
    {
        QByteArray top(1, char(0xD2));
        for (const quint64 reference : {1, 2, 3, 4})
            appendNumber(top, reference, 4);
        const QByteArray list = binaryList({top, asciiString("app_language"), asciiString("note"), asciiString("de"),
                                            asciiString(QByteArray("a\0b", 3))});
        const QString path = dir.filePath(QStringLiteral("nul.plist"));
        QVERIFY(writeFile(path, list));
        UserDefaults defaults(dir.filePath(QStringLiteral("nul.json")));
        QVERIFY(importPropertyListDefaults(path, defaults));
        QCOMPARE(defaults.string(QStringLiteral("app_language")), std::optional<QString>(QStringLiteral("de")));
        // libplist gives the string up to its NUL.
        QVERIFY(defaults.string(QStringLiteral("note")).value_or(QString()).startsWith(QLatin1Char('a')));
    }

    // The scan counts what libplist would nest, and only that.
    void depthScan_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("levels"); // -1: refused at any bound
        QTest::newRow("XML scalar") << xmlList("<string>a</string>") << 0;
        QTest::newRow("XML empty containers") << xmlList("<dict><key>a</key><array/><key>b</key><dict /></dict>") << 1;
        QTest::newRow("XML siblings") << xmlList("<array><array></array><array><dict></dict></array></array>") << 3;
        QTest::newRow("XML tags in comments and character data")
            << xmlList("<array><!-- <array><array> --><string><![CDATA[<dict><dict>]]></string></array>") << 1;
        QTest::newRow("XML attributes") << xmlList("<array ><dict\n></dict></array>") << 2;
        QTest::newRow("binary chain") << binaryPreferences(5) << 6;
        // Every array refers to the next one twice: measured once each, not once per path (the
        // 2^18 objects libplist makes of it stay within the bound of its expansion).
        QList<QByteArray> shared;
        for (int i = 0; i < 18; ++i)
            shared << (i + 1 < 18 ? arrayOf({quint64(i + 1), quint64(i + 1)}) : arrayOf({}));
        QTest::newRow("binary shared objects") << binaryList(shared) << 18;
        QList<QByteArray> wide;
        wide << arrayOf(QList<quint64>(20, 1)) << arrayOf({});
        QTest::newRow("binary long count") << binaryList(wide) << 2;
        QTest::newRow("binary loop") << binaryList({arrayOf({1}), arrayOf({0})}) << -1;
        QTest::newRow("binary reference out of range") << binaryList({arrayOf({7})}) << -1;
        QTest::newRow("binary cut short") << binaryPreferences(5).left(60) << -1;
        QByteArray namedByNul(1, char(0xD1));
        appendNumber(namedByNul, 1, 4);
        appendNumber(namedByNul, 2, 4);
        QTest::newRow("binary key holding a NUL") << binaryList({namedByNul, asciiString(QByteArray("a\0b", 3)), arrayOf({})}) << -1;
    }
    void depthScan()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, levels);
        if (levels < 0) {
            QVERIFY(!propertyListDepthWithin(bytes, maxPropertyListDepth));
            return;
        }
        QVERIFY(propertyListDepthWithin(bytes, levels));
        if (levels > 0)
            QVERIFY(!propertyListDepthWithin(bytes, levels - 1));
    }
};

HALVERN_TEST(PropertyListImportTest)
#include "PropertyListImportTest.moc"
