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
