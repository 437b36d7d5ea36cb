/*
 * Tests the path of a command's output from raw bytes to the text that is handed on, and the
 * reading of the timeout argument. OutputCollector keeps the first and last 65536 bytes and counts
 * what it dropped between them; formatShellOutput() takes those three values, repairs or trims
 * characters cut at the seam, and shortens the text to 30,000 characters. Both stages drop from
 * the middle, so the number in the omission notice adds up the losses of both.
 */
#include "TestRegistry.h"

#include "agent/shell/OutputCollector.h"
#include "agent/shell/ShellCommand.h"
#include "agent/shell/ShellOutput.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace halvern;
using json = nlohmann::json;

namespace {
// Bytes that differ from their neighbours, so a misplaced cut shows.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The letters repeat every 23 bytes, which does not divide 65536, so even a cut that is off by
    // a whole buffer changes the bytes.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

QString omitted(qint64 count)
{
    // Has to match the notice of formatShellOutput() to the character, line breaks included.
    return QStringLiteral("\n…[%1 characters omitted]…\n").arg(count);
}
} // namespace

class OutputCollectorTest : public QObject {
    Q_OBJECT
private slots:
    void keepsHeadAndTailWhateverTheChunks_data()
    {
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<qsizetype>("chunk");
        QTest::addColumn<qsizetype>("tailSize");
        QTest::addColumn<qint64>("dropped");
        // What is dropped is the total less both ends: 200000 - 65536 - 65536 = 68928. The next
        // two rows expect the same from other chunk sizes.
        QTest::newRow("200000 in one burst") << qsizetype(200000) << qsizetype(200000) << qsizetype(65536) << qint64(68928);
        QTest::newRow("200000 in 1-byte pieces") << qsizetype(200000) << qsizetype(1) << qsizetype(65536) << qint64(68928);
        QTest::newRow("200000 in 4093-byte pieces") << qsizetype(200000) << qsizetype(4093) << qsizetype(65536) << qint64(68928);
        QTest::newRow("150000: trimmed only by the snapshot") << qsizetype(150000) << qsizetype(150000) << qsizetype(65536) << qint64(18928);
        // The head takes its 65536 bytes and the tail the other 34464. With 333-byte chunks the
        // border falls inside the 197th, which gives 268 bytes to the head and 65 to the tail.
        QTest::newRow("100000: nothing dropped") << qsizetype(100000) << qsizetype(333) << qsizetype(34464) << qint64(0);
        QTest::newRow("head only") << qsizetype(10) << qsizetype(3) << qsizetype(0) << qint64(0);
    }
    void keepsHeadAndTailWhateverTheChunks()
    {
        QFETCH(qsizetype, total);
        QFETCH(qsizetype, chunk);
        QFETCH(qsizetype, tailSize);
        QFETCH(qint64, dropped);
        const QByteArray output = pattern(total);
        OutputCollector collector;
        // The test takes the collector's lock itself and holds it over append() and snapshot(), so
        // that both see one consistent state.
        const std::lock_guard guard(collector.lock);
        // mid() shortens the last piece where it would run past the end: 10 bytes in chunks of 3
        // arrive as 3, 3, 3 and 1.
        for (qsizetype at = 0; at < total; at += chunk)
            collector.append(output.mid(at, chunk));
        const OutputCollector::Snapshot snapshot = collector.snapshot();
        QCOMPARE(snapshot.head, output.left(std::min<qsizetype>(total, 65536)));
        QCOMPARE(snapshot.tail.size(), tailSize);
        QCOMPARE(snapshot.tail, output.right(tailSize));
        QCOMPARE(snapshot.dropped, dropped);
    }
};

class ShellOutputTest : public QObject {
    Q_OBJECT
private slots:
    void capsTheMiddle_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<qint64>("dropped");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray() << qint64(0) << QString();
        QTest::newRow("exactly 30000") << QByteArray(30000, 'x') << QByteArray() << qint64(0) << QString(30000, u'x');
        // One character over the limit: 15000 are kept at each end and one is left out. The last
        // 15000 are 4999 x and all 10001 y, so the cut falls in the head bytes and not at the
        // seam.
        QTest::newRow("30001") << QByteArray(20000, 'x') << QByteArray(10001, 'y') << qint64(0)
                               << QString(15000, u'x') + omitted(1) + QString(4999, u'x') + QString(10001, u'y');
        // 30,000 characters of two code points each count as 30,000.
        QByteArray accented;
        for (int i = 0; i < 30000; ++i)
            accented += "e\xCC\x81";
        // This text has 60,000 UTF-16 units, so a limit that counted QChars would shorten it.
        QTest::newRow("30000 combined characters") << accented << QByteArray() << qint64(0) << QString::fromUtf8(accented);
        // The notice adds the dropped bytes to the characters cut here: 68928 + 50536 + 50536 =
        // 170000.
        QTest::newRow("200000 printed") << QByteArray(65536, 'a') << QByteArray(65536, 'b') << qint64(68928)
                                        << QString(15000, u'a') + omitted(170000) + QString(15000, u'b');
        // A character split between head and tail is whole when nothing was dropped …
        QTest::newRow("split character, nothing dropped") << QByteArray("a\xE2\x82") << QByteArray("\xAC" "b") << qint64(0)
                                                          << QStringLiteral("a€b");
        // … and left out on both sides when bytes were dropped in between.
        QTest::newRow("split character, bytes dropped")
            << QByteArray(65534, 'a') + "\xE2\x82" << "\xAC" + QByteArray(65535, 'b') << qint64(10)
            << QString(15000, u'a') + omitted(10 + 50534 + 50535) + QString(15000, u'b');
        // The literal is split before "b" because a hex escape takes in every hex digit that
        // follows, and b is one.
        QTest::newRow("invalid bytes replaced") << QByteArray("a\xFF" "b") << QByteArray() << qint64(0)
                                                << QStringLiteral("a\uFFFDb");
    }
    void capsTheMiddle()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(qint64, dropped);
        QFETCH(QString, expected);
        const QString text = formatShellOutput(head, tail, dropped);
        // Comparing the sizes first makes a wrong length fail with two numbers instead of two very
        // long strings.
        QCOMPARE(text.size(), expected.size());
        QCOMPARE(text, expected);
    }

    // Each row sends the same bytes through both functions. The head function removes an
    // unfinished character at the end and leaves the start alone; the tail function does the
    // opposite, removing continuation bytes at the start.
    void trimsPartialSequences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("headKept");
        QTest::addColumn<QByteArray>("tailKept");
        QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc") << QByteArray("abc");
        // A complete character at the end stays, so the head function has to compare the length
        // announced by the lead byte with the bytes present.
        QTest::newRow("whole euro") << QByteArray("a\xE2\x82\xAC") << QByteArray("a\xE2\x82\xAC") << QByteArray("a\xE2\x82\xAC");
        QTest::newRow("two of three") << QByteArray("a\xE2\x82") << QByteArray("a") << QByteArray("a\xE2\x82");
        QTest::newRow("three of four") << QByteArray("a\xF0\x9F\x98") << QByteArray("a") << QByteArray("a\xF0\x9F\x98");
        QTest::newRow("lone lead") << QByteArray("a\xC3") << QByteArray("a") << QByteArray("a\xC3");
        QTest::newRow("leading continuations") << QByteArray("\x82\xAC" "b") << QByteArray("\x82\xAC" "b") << QByteArray("b");
        // A UTF-8 character has at most three continuation bytes, so a fourth cannot belong to a
        // cut one: of four \x80 the tail function leaves one.
        QTest::newRow("at most three skipped") << QByteArray("\x80\x80\x80\x80" "b") << QByteArray("\x80\x80\x80\x80" "b")
                                               << QByteArray("\x80" "b");
    }
    void trimsPartialSequences()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, headKept);
        QFETCH(QByteArray, tailKept);
        QCOMPARE(withoutTrailingPartialSequence(bytes), headKept);
        QCOMPARE(withoutLeadingContinuationBytes(bytes), tailKept);
    }

    // Whole numbers are clamped to 1..600, so 0 and -5 give 1 and 601 gives 600. A missing value,
    // or one that is not a whole number, gives the default of 120.
    void clampsTheTimeout_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("seconds");
        QTest::newRow("absent") << QByteArray("{\"command\":\"x\"}") << 120;
        QTest::newRow("0") << QByteArray("{\"timeout_seconds\":0}") << 1;
        QTest::newRow("-5") << QByteArray("{\"timeout_seconds\":-5}") << 1;
        QTest::newRow("1") << QByteArray("{\"timeout_seconds\":1}") << 1;
        QTest::newRow("45") << QByteArray("{\"timeout_seconds\":45}") << 45;
        QTest::newRow("600") << QByteArray("{\"timeout_seconds\":600}") << 600;
        QTest::newRow("601") << QByteArray("{\"timeout_seconds\":601}") << 600;
        // Too large for 64 bits, so nlohmann::json stores it as a floating-point number. It still
        // has to give 600, whereas 2.5, stored the same way, gives the default; checking for an
        // integer type alone would not tell them apart.
        QTest::newRow("huge") << QByteArray("{\"timeout_seconds\":99999999999999999999}") << 600;
        // Text is not converted, even when it holds digits: "30" gives 120, not 30.
        QTest::newRow("text") << QByteArray("{\"timeout_seconds\":\"30\"}") << 120;
        QTest::newRow("fraction") << QByteArray("{\"timeout_seconds\":2.5}") << 120;
        QTest::newRow("null") << QByteArray("{\"timeout_seconds\":null}") << 120;
    }
    void clampsTheTimeout()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(int, seconds);
        QCOMPARE(shellTimeoutSeconds(json::parse(arguments.toStdString())), seconds);
    }
};

HALVERN_TEST(OutputCollectorTest)
HALVERN_TEST(ShellOutputTest)

#include "ShellOutputTest.moc"
