/*
 * Feeds altered copies of one good PNG to the importer and checks rules that must hold whatever
 * the alteration did. The setup builds the file and records where its chunk lengths stand; the
 * test slots then cut it, overwrite a length or flip bits, and hand each copy to importOnce. The
 * run counter adds up across the slots and is checked in the last one, so they must run together
 * and in the declared order.
 */
#include "CardFixtures.h"
#include "TestRegistry.h"

#include "roleplay/cards/RoleplayCardImport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace halvern;
using namespace halvern::RoleplayCardImport;
using namespace halvern::test;

// Hostile variants of a valid card PNG: the importer either reads a card or refuses, never
// crashes, hangs, or produces more than its input holds.
class RoleplayCardMutationTest : public QObject {
    Q_OBJECT

    QByteArray m_valid;
    QList<qsizetype> m_lengthFields; // offsets of the chunk length fields
    int m_runs = 0;

    void importOnce(const QByteArray &png)
    {
        ++m_runs;
        QElapsedTimer timer;
        timer.start();
        // Base64 decodes to fewer bytes than it takes up, so a longer text would mean reading past
        // the input.
        if (const std::optional<QByteArray> text = pngCardText(png))
            QVERIFY2(text->size() <= png.size(), "decoded more than the file holds");
        // Both a card and an ImportError are fine. Another exception type is not caught here.
        try {
            const QList<Candidate> read = candidatesFromFile(png, QStringLiteral("You"));
            QVERIFY(!read.isEmpty());
            for (const Candidate &candidate : read)
                QCOMPARE(candidate.imageData, std::optional<QByteArray>(png));
        } catch (const ImportError &) {
        }
        QVERIFY2(timer.elapsed() < 2000, "one import took too long");
    }

private slots:
    void initTestCase()
    {
        const QByteArray card = R"({"spec":"chara_card_v2","data":{"name":"Mira","description":"{{char}} sees {{user}}",)"
                                R"("first_mes":"Hi","tags":["a","b"],"alternate_greetings":["Yo {{user}}"]}})";
        const QList<QByteArray> chunks{ textChunk("Comment", "made by hand"), pngChunk("IDAT", QByteArray(40, '\x11')),
                                        cardChunk("chara", card), internationalChunk("ccv3", card.toBase64()), pngEnd() };
        m_valid = pngFile(chunks);
        for (qsizetype at = 8; at + 8 <= m_valid.size();) {
            m_lengthFields << at;
            // A chunk takes 12 bytes beside its data: length, type and checksum. The IDAT chunk
            // with 40 bytes thus moves the position by 52.
            at += 12 + qFromBigEndian<quint32>(m_valid.constData() + at);
        }
        QCOMPARE(candidatesFromFile(m_valid, QStringLiteral("You")).first().card.name(), QStringLiteral("Mira"));
    }

    void everyTruncation()
    {
        for (qsizetype length = 0; length <= m_valid.size(); ++length) {
            importOnce(m_valid.left(length));
            // A failed check inside importOnce returns only from that function, so the loop has to
            // stop itself.
            if (QTest::currentTestFailed())
                return;
        }
    }

    void randomChunkLengths()
    {
        // The fixed seed repeats the same sequence on every run.
        QRandomGenerator random(43);
        const QList<quint32> edges{ 0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFB, 0xFFFFFFFC, 0xFFFFFFFF };
        for (int run = 0; run < 1500; ++run) {
            QByteArray png = m_valid;
            const qsizetype field = m_lengthFields[random.bounded(int(m_lengthFields.size()))];
            // The first 32 runs use each of the eight edge values four times, on random chunks;
            // later runs take random lengths.
            const quint32 length = run < edges.size() * 4 ? edges[run % edges.size()] : random.generate();
            qToBigEndian(length, png.data() + field);
            importOnce(png);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void randomBitFlips()
    {
        QRandomGenerator random(4310);
        for (int run = 0; run < 2500; ++run) {
            QByteArray png = m_valid;
            const int flips = 1 + random.bounded(8);
            // Keep the signature on most runs so the PNG road is the one being shaken.
            const int from = run % 10 == 0 ? 0 : 8;
            for (int i = 0; i < flips; ++i)
                png[from + random.bounded(int(png.size()) - from)] ^= char(1 << random.bounded(8));
            importOnce(png);
            if (QTest::currentTestFailed())
                return;
        }
        // The two random slots add 4000 runs, so the truncations must have contributed too.
        QVERIFY(m_runs > 4000);
    }
};

HALVERN_TEST(RoleplayCardMutationTest)
#include "RoleplayCardMutationTest.moc"
