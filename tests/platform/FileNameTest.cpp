#include "TestRegistry.h"

#include "platform/files/SafeFileName.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace halvern;

namespace {

bool write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QRegularExpression generated(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));

} // namespace

// Names from outside are cleaned before they name a file, and a finished file takes its name
// without ever replacing one that is there.
class FileNameTest : public QObject {
    Q_OBJECT

private slots:
    void cleaning_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("cleaned"); // "<uuid>" + rest: a generated name
        QTest::newRow("plain") << "fox.png" << "jpg" << "fox.png";
        QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.png") << "jpg" << "ab.png";
        QTest::newRow("control characters") << "a\tb\nc\x1b.png" << "" << "abc.png";
        QTest::newRow("DEL and C1") << QStringLiteral("x\x7f") + QChar(0x85) + QStringLiteral("y.gif") << "" << "xy.gif";
        QTest::newRow("slash") << "../../etc/passwd" << "" << "etcpasswd";
        QTest::newRow("leading dots") << "...hidden.png" << "" << "hidden.png";
        QTest::newRow("no extension gets the fallback") << "noext" << "webp" << "noext.webp";
        QTest::newRow("dot only") << "." << "png" << "<uuid>.png";
        QTest::newRow("empty") << "" << "mp4" << "<uuid>.mp4";
        QTest::newRow("only controls") << QStringLiteral("\x01\x02") + QChar(0) << "" << "<uuid>";
        QTest::newRow("unicode kept") << "Füchse 狐.png" << "" << "Füchse 狐.png";
        QTest::newRow("right-to-left override") << QStringLiteral("x\u202Egnp.exe") << "" << "xgnp.exe";
        QTest::newRow("isolates and marks") << QStringLiteral("\u2066a\u2069\u200F\u061C.png") << "" << "a.png";
        QTest::newRow("zero-width and soft hyphen") << QStringLiteral("\uFEFFa\u200Bb\u00AD.png") << "" << "ab.png";
        QTest::newRow("format character before a dot") << QStringLiteral("\u202E.png") << "gif" << "png.gif";
        QTest::newRow("format characters beyond 16 bits") << QStringLiteral("a\U000E0041\U0001D173.png") << "" << "a.png";
    }
    void cleaning()
    {
        QFETCH(QString, name);
        QFETCH(QString, fallback);
        QFETCH(QString, cleaned);
        const QString result = cleanFileName(name, fallback);
        if (cleaned.startsWith(u"<uuid>")) {
            QVERIFY2(generated.match(result).hasMatch(), qPrintable(result));
            QCOMPARE(result.mid(36), cleaned.mid(6));
        } else {
            QCOMPARE(result, cleaned);
        }
    }

    // A name longer than the file system takes is shortened at a character, keeping its
    // extension, never refused.
    void longNamesAreShortened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("300 ASCII bytes") << QString(296, QLatin1Char('a')) + QStringLiteral(".png") << "png";
        QTest::newRow("multi-byte characters") << QString(150, QChar(0x72D0)) + QStringLiteral(".jpeg") << "jpeg";
        QTest::newRow("emoji pairs") << QStringLiteral("\U0001F98A").repeated(100) + QStringLiteral(".gif") << "gif";
        QTest::newRow("long extension is name") << QStringLiteral("a.") + QString(300, QLatin1Char('e')) << "";
    }
    void longNamesAreShortened()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        const QString result = cleanFileName(name);
        QVERIFY(result.toUtf8().size() <= maxFileNameBytes);
        QVERIFY(result.toUtf8().size() > maxFileNameBytes - 4);
        QCOMPARE(QString::fromUtf8(result.toUtf8()), result); // no character split
        if (!extension.isEmpty())
            QVERIFY(result.endsWith(QLatin1Char('.') + extension));
        QVERIFY(name.startsWith(result.left(10)));
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath(result), "ok")); // the file system takes it
        const QString numbered = numberedFileName(result, 12);
        QVERIFY(numbered.toUtf8().size() <= maxFileNameBytes);
        QVERIFY(numbered.contains(u" (12)"));
    }

    // A single character longer than the room (one letter with hundreds of accents, an emoji
    // with a long run of modifiers, a run of jamo) is cut between its code points, never
    // dropped: the name stays non-empty and visible, keeps its extension, and so does the
    // numbered name of a second save.
    void longCharactersAreCutNotDropped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("letter with 300 accents") << QStringLiteral("a") + QString(300, QChar(0x0301)) + QStringLiteral(".png") << "png";
        QTest::newRow("emoji with 100 modifiers") << QStringLiteral("\U0001F44B") + QStringLiteral("\U0001F3FB").repeated(100) + QStringLiteral(".gif") << "gif";
        QTest::newRow("emoji-joiner chain") << QStringLiteral("\U0001F469\u200D").repeated(100) + QStringLiteral("\U0001F469.gif") << "gif";
        QTest::newRow("heart with 200 variation selectors") << QStringLiteral("\u2764") + QString(200, QChar(0xFE0F)) + QStringLiteral(".webp") << "webp";
        QTest::newRow("run of Hangul jamo") << QString(100, QChar(0x1100)) + QStringLiteral("\u1161.png") << "png";
        QTest::newRow("no extension") << QStringLiteral("a") + QString(300, QChar(0x0301)) << "";
    }
    void longCharactersAreCutNotDropped()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        const QString result = cleanFileName(name);
        QVERIFY2(!result.isEmpty() && !result.startsWith(QLatin1Char('.')), qPrintable(result));
        QVERIFY(result.toUtf8().size() <= maxFileNameBytes);
        QCOMPARE(QString::fromUtf8(result.toUtf8()), result); // no surrogate pair split
        QCOMPARE(result.at(0), name.at(0));
        for (const char32_t c : QStringView(result).toUcs4())
            QVERIFY(QChar::category(c) != QChar::Other_Format);
        if (!extension.isEmpty()) {
            QVERIFY(result.endsWith(QLatin1Char('.') + extension));
            QVERIFY(result.size() > extension.size() + 1);
        }
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath(result), "ok"));
        const QString second = numberedFileName(result, 2);
        QVERIFY2(!second.startsWith(QLatin1Char('.')) && second.at(0) == name.at(0), qPrintable(second));
        QVERIFY(second.toUtf8().size() <= maxFileNameBytes);
        QVERIFY(second.endsWith(extension.isEmpty() ? QStringLiteral(" (2)") : QStringLiteral(" (2).") + extension));
    }

    void placingNeverReplaces()
    {
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath(QStringLiteral("a.png")), "mine"));
        QVERIFY(write(dir.filePath(QStringLiteral("a (2).png")), "mine too"));
        QVERIFY(write(dir.filePath(QStringLiteral(".part")), "new"));
        const std::optional<QString> placed = placeWithoutReplacing(dir.filePath(QStringLiteral(".part")), dir.path(), QStringLiteral("a.png"));
        QCOMPARE(placed, dir.filePath(QStringLiteral("a (3).png")));
        QCOMPARE(read(dir.filePath(QStringLiteral("a.png"))), QByteArray("mine"));
        QCOMPARE(read(dir.filePath(QStringLiteral("a (2).png"))), QByteArray("mine too"));
        QCOMPARE(read(*placed), QByteArray("new"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".part"))));

        // A plain move refuses a taken name and leaves both files as they were.
        QVERIFY(write(dir.filePath(QStringLiteral(".next")), "next"));
        QVERIFY(!moveWithoutReplacing(dir.filePath(QStringLiteral(".next")), dir.filePath(QStringLiteral("a.png"))));
        QCOMPARE(read(dir.filePath(QStringLiteral("a.png"))), QByteArray("mine"));
        QCOMPARE(read(dir.filePath(QStringLiteral(".next"))), QByteArray("next"));
        // A dangling symbolic link is a taken name too.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("b.png"))));
        QCOMPARE(placeWithoutReplacing(dir.filePath(QStringLiteral(".next")), dir.path(), QStringLiteral("b.png")),
                 dir.filePath(QStringLiteral("b (2).png")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nowhere"))));
    }
};

HALVERN_TEST(FileNameTest)
#include "FileNameTest.moc"
