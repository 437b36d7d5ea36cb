/*
 * Checks the JSON form of an attachment list, written and read back, and the text that an
 * attachment yields from its file. The helpers put real files into mediaDirectory(), and
 * extractedText() finds them through the record's location, which is the bare file name. "Nothing"
 * and an empty text are different results, and the table rows keep them apart.
 */
#include "TestRegistry.h"

#include "model/media/MediaFolder.h"
#include "model/values/ChatAttachment.h"
#include "model/values/DecodingError.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTest>

using namespace halvern;

namespace {
// Name and location are the same here. WriteOnly truncates, so a name used twice keeps only the
// later bytes, and the QFile closes on return, before the caller reads the file.
ChatAttachment fileAttachment(const QString &name, const QByteArray &bytes, const QString &mime = "text/plain")
{
    QFile f(mediaDirectory() + "/" + name);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return {QUuid::createUuid(), "file", name, name, mime};
}

// A PDF whose pages hold the given texts; an empty text makes a page without text.
QString writePdf(const QString &name, const QStringList &pages)
{
    const QString path = mediaDirectory() + "/" + name;
    QPdfWriter writer(path);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    // QPdfWriter starts with a page already open, so newPage() comes only before the second and
    // later texts: {"Alpha", "", "Gamma"} calls it twice and gives three pages.
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        if (!pages[i].isEmpty())
            painter.drawText(QPointF(200, 400), pages[i]);
    }
    // Ending the painter completes the PDF, so it must happen before the caller reads the file.
    painter.end();
    return name;
}
} // namespace

class ChatAttachmentTest : public QObject {
    Q_OBJECT
private slots:
    void jsonRoundTripKeepsOrderAndCase()
    {
        const ChatAttachment a{QUuid("{0f8e2a3c-1b2d-4e5f-8a9b-0c1d2e3f4a5b}"), "image", "cat.png", "X.png", "image/png"};
        const QByteArray data = ChatAttachment::encodeList({a, a});
        // The id goes in as lower case and must come out in upper case without braces, with the
        // keys in the order id, kind, name.
        QVERIFY(data.startsWith(R"([{"id":"0F8E2A3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","kind":"image","name":"cat.png")"));
        QCOMPARE(ChatAttachment::decodeList(data), QList<ChatAttachment>({a, a}));
        // Lower-case ids, other keys and another order are read too.
        const QByteArray loose = R"([{"mimeType":"t","extra":1,"location":"l","name":"n","kind":"file","id":"0f8e2a3c-1b2d-4e5f-8a9b-0c1d2e3f4a5b"}])";
        QCOMPARE(ChatAttachment::decodeList(loose).first().id, a.id);
    }

    void badListsFailWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not an array") << QByteArray(R"({"id":"x"})");
        QTest::newRow("missing mimeType") << QByteArray(R"([{"id":"0F8E2A3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","kind":"file","name":"n","location":"l"}])");
        QTest::newRow("null value") << QByteArray(R"([{"id":"0F8E2A3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","kind":null,"name":"n","location":"l","mimeType":"m"}])");
        QTest::newRow("number value") << QByteArray(R"([{"id":"0F8E2A3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","kind":"file","name":3,"location":"l","mimeType":"m"}])");
        QTest::newRow("bad uuid") << QByteArray(R"([{"id":"not-a-uuid","kind":"file","name":"n","location":"l","mimeType":"m"}])");
        // The first element is valid and the second lacks its keys, so a decoder that returned the
        // readable part would fail this row.
        QTest::newRow("one good one bad") << QByteArray(R"([{"id":"0F8E2A3C-1B2D-4E5F-8A9B-0C1D2E3F4A5B","kind":"file","name":"n","location":"l","mimeType":"m"},{}])");
        QTest::newRow("garbage") << QByteArray("\xff\x00");
    }
    void badListsFailWhole()
    {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(DecodingError, ChatAttachment::decodeList(data));
    }

    void extractedTextRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QVariant>("expected"); // invalid: nothing
        // Name and MIME type both say text here, so the kind alone rules the file out.
        QTest::newRow("image gives nothing") << "image" << "a.txt" << QByteArray("hi") << "text/plain" << QVariant();
        QTest::newRow("TXT in capitals") << "file" << "B.TXT" << QByteArray("hello") << "application/octet-stream" << QVariant("hello");
        // With an extension that is not known as text, the MIME type decides: the same bytes give
        // "k=v" here and nothing in the next row.
        QTest::newRow("text mime, odd extension") << "file" << "c.conf" << QByteArray("k=v") << "text/plain" << QVariant("k=v");
        QTest::newRow("odd extension, binary mime") << "file" << "d.conf" << QByteArray("k=v") << "application/octet-stream" << QVariant();
        QTest::newRow("empty text file") << "file" << "e.md" << QByteArray() << "text/markdown" << QVariant(QString(""));
        // The byte FF never occurs in UTF-8. The whole file is refused, not read with replacement
        // characters.
        QTest::newRow("not utf8") << "file" << "f.txt" << QByteArray("\xff\xfe\x41") << "text/plain" << QVariant();
    }
    void extractedTextRules()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mime);
        QFETCH(QVariant, expected);
        ChatAttachment a = fileAttachment(name, bytes, mime);
        a.kind = kind;
        const auto text = a.extractedText();
        // An invalid QVariant stands for nothing. The row for the empty file holds a valid, empty
        // string, so it takes the other branch and must yield a text.
        if (!expected.isValid()) {
            QVERIFY(!text);
        } else {
            QVERIFY(text);
            QCOMPARE(*text, expected.toString());
        }
    }

    void missingFileGivesNothing()
    {
        ChatAttachment a{QUuid::createUuid(), "file", "gone.txt", "gone.txt", "text/plain"};
        QVERIFY(!a.extractedText());
        a.location = "";
        QVERIFY(!a.extractedText());
    }

    void textIsCutAtTwentyThousandCharacters()
    {
        // Exactly at the limit the text comes back unchanged, without the notice.
        const QString exact(20000, QChar('a'));
        QCOMPARE(*fileAttachment("g.txt", exact.toUtf8()).extractedText(), exact);
        // Counted in grapheme clusters: 20001 flags of two code points each.
        QString flags;
        for (int i = 0; i < 20001; ++i)
            flags += QStringLiteral("🇩🇪");
        const QString cut = *fileAttachment("h.txt", flags.toUtf8()).extractedText();
        // A flag takes four UTF-16 units, so 20001 flags are 80004 units and the cut keeps 80000.
        // Counting units instead would keep only 5000 flags. The notice comes on top of the limit.
        QCOMPARE(cut, flags.left(20000 * 4) + "\n…[truncated: only the first 20000 characters are included]");
    }

    void pdfPagesJoinedSkippingPagesWithoutText()
    {
        ChatAttachment a{QUuid::createUuid(), "file", "doc.pdf", writePdf("doc.pdf", {"Alpha", "", "Gamma"}), "application/pdf"};
        const auto text = a.extractedText();
        QVERIFY(text);
        // simplified() folds white space, so the separator between pages is left open.
        QCOMPARE(text->simplified(), QString("Alpha Gamma"));

        // A PDF without text gives nothing, unlike an empty text file, which gives an empty text.
        ChatAttachment blank{QUuid::createUuid(), "file", "blank.pdf", writePdf("blank.pdf", {"", ""}), "application/pdf"};
        QVERIFY(!blank.extractedText());

        ChatAttachment damaged = fileAttachment("broken.pdf", "%PDF-1.4 garbage", "application/pdf");
        QVERIFY(!damaged.extractedText());
    }
};

HALVERN_TEST(ChatAttachmentTest)
#include "ChatAttachmentTest.moc"
