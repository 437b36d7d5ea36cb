/*
 * Exercises the strip that shows generated pictures and videos, and the card that reads their
 * record ids out of a tool's result text. The strip tests add records to a store fixture, hand the
 * strip the ids and read back its records, selection or aspect ratios; small image files written
 * into the media folder give it something to measure. Ratios arrive asynchronously, and
 * ratiosLoaded marks the end of a measuring round, so the tests wait for it before they read a
 * ratio. A save of the store's context makes the strip look at its records again.
 */
#include "LibraryTestSupport.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "chat/activity/GeneratedMediaStripModel.h"
#include "chat/activity/ToolCallCardModel.h"
#include "media/library/MediaAspect.h"
#include "model/media/MediaFolder.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using test::minutesAfterTen;

namespace {

// A JPEG whose EXIF block says how it is to be turned (orientation 1…8).
QString jpegWithOrientation(const QString &name, QSize size, int orientation)
{
    // The pixels are stored at the given size and the tag alone says otherwise, so a 2000 by 1000
    // file tagged 6 has to be measured as 1000 by 2000.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (0x0112, SHORT).
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" "0001" "011200030000000100") ;
    // The entry's value field is four bytes and a SHORT sits at its front in big-endian order: a
    // zero byte, this one, then two bytes of padding. The four zero bytes after that end the chain
    // of directories.
    tiff.append(char(orientation));
    tiff.append(QByteArray::fromHex("0000" "00000000"));
    // The explicit 6 keeps both zero bytes, which a plain C string would lose.
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the ffe1 marker: 6 + 26 = 32 bytes of
    // content give 34, written high byte first as 00 22.
    const int length = int(app1.size()) + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    segment.append(app1);
    // Offset 2 is right after the two-byte start-of-image marker, the first place a segment may
    // stand.
    jpeg.insert(2, segment);
    const QString path = mediaDirectory() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(jpeg);
    return name;
}

// Returns the bare name, because the records here give a local picture's location relative to the
// media folder.
QString png(const QString &name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    image.save(mediaDirectory() + QLatin1Char('/') + name);
    return name;
}

QString fixture(const QString &name)
{
    return test::fixturesDir() + QStringLiteral("/media/") + name;
}

QStringList ids(const QList<GeneratedMediaRecord *> &records)
{
    QStringList out;
    for (auto *r : records)
        out << r->id().toString(QUuid::WithoutBraces).toUpper();
    return out;
}

} // namespace

class GeneratedMediaStripTest : public QObject {
    Q_OBJECT

private slots:
    void idsNoneOfWhichExistShowNothing()
    {
        test::MediaStoreFixture store;
        GeneratedMediaStripModel strip;
        strip.setIds({QUuid::createUuid(), QUuid::createUuid()});
        QCOMPARE(strip.count(), 0);
    }

    void recordsAreOldestFirstWhateverTheOrderOfIds()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *ten = store.add("image", "succeeded", "", minutesAfterTen(0), "10:00");
        GeneratedMediaRecord *nine = store.add("image", "succeeded", "", minutesAfterTen(-60), "09:00");
        GeneratedMediaRecord *eleven = store.add("image", "succeeded", "", minutesAfterTen(60), "11:00");
        GeneratedMediaStripModel strip;
        strip.setIdTexts(ids({eleven, ten, nine}));
        QCOMPARE(strip.records(), (QList<GeneratedMediaRecord *>{nine, ten, eleven}));
        strip.setIdTexts(ids({ten, nine, eleven}));
        QCOMPARE(strip.records(), (QList<GeneratedMediaRecord *>{nine, ten, eleven}));
    }

    void deletedRecordsDropOutAtTheNextSave()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *a = store.add("image", "succeeded", "", minutesAfterTen(0));
        GeneratedMediaRecord *b = store.add("video", "generating", "", minutesAfterTen(1));
        GeneratedMediaStripModel strip;
        strip.setIdTexts(ids({a, b}));
        QCOMPARE(strip.count(), 2);
        // Selecting the record that is about to be deleted checks that the strip drops its pointer
        // along with the row, while b stays listed.
        strip.select(0);
        QCOMPARE(strip.selected(), a);
        store.context().remove(a);
        store.context().save();
        QCOMPARE(strip.count(), 1);
        QVERIFY(!strip.selected());
        store.context().remove(b);
        store.context().save();
        QCOMPARE(strip.count(), 0);
    }

    void ratiosAreMeasuredAndLimited_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<double>("ratio"); // 0: none, the tile stays square
        QTest::newRow("portrait photo") << "image" << png("portrait.png", QSize(1000, 2000)) << 0.5;
        // Orientations 5 to 8 swap width and height, so 2000 by 1000 becomes 1000/2000 = 0.5; 3 is
        // a half turn and keeps 2000/1000 = 2.
        QTest::newRow("photo stored rotated") << "image" << jpegWithOrientation("rotated.jpg", QSize(2000, 1000), 6) << 0.5;
        QTest::newRow("mirrored and turned") << "image" << jpegWithOrientation("transposed.jpg", QSize(2000, 1000), 5) << 0.5;
        QTest::newRow("upside down keeps its shape") << "image" << jpegWithOrientation("flipped.jpg", QSize(2000, 1000), 3) << 2.0;
        // 5000/1000 is 5, and 100/1000 in the next row is 0.1; the limits bring them to 2.5 and
        // 0.4.
        QTest::newRow("panorama limited to 2.5") << "image" << png("panorama.png", QSize(5000, 1000)) << 2.5;
        QTest::newRow("tall strip limited to 0.4") << "image" << png("tall.png", QSize(100, 1000)) << 0.4;
        QTest::newRow("unknown kind counts as a picture") << "gif" << png("square.png", QSize(300, 200)) << 1.5;
        QTest::newRow("video turned a quarter") << "video" << QUrl::fromLocalFile(fixture("rotated90.mp4")).toString() << 0.5625;
        QTest::newRow("video without a video track") << "video" << QUrl::fromLocalFile(fixture("audio-only.m4a")).toString() << 0.0;
        QTest::newRow("remote address") << "image" << "https://cdn.example/a.png" << 0.0;
        QTest::newRow("blank location") << "image" << "  " << 0.0;
        QTest::newRow("missing file") << "image" << "gone.png" << 0.0;
    }
    void ratiosAreMeasuredAndLimited()
    {
        QFETCH(QString, kind);
        QFETCH(QString, location);
        QFETCH(double, ratio);
        test::MediaStoreFixture store;
        // The data rows wrote into the media folder of the suite's home, which the fixture shares.
        GeneratedMediaRecord *record = store.add(kind, "succeeded", location, minutesAfterTen(0));
        GeneratedMediaStripModel strip;
        QSignalSpy loaded(&strip, &GeneratedMediaStripModel::ratiosLoaded);
        strip.setIdTexts(ids({record}));
        // The signal comes even when nothing could be measured, so the rows with ratio 0 get past
        // this wait too. The spy exists before the ids are set, so the signal cannot be missed.
        QTRY_COMPARE(loaded.count(), 1);
        const double shown = strip.data(strip.index(0), GeneratedMediaStripModel::RatioRole).toDouble();
        // An item that cannot be measured gives two answers: ratio() is empty, while the role a
        // view reads falls back to 1.0, a square.
        if (ratio == 0) {
            QVERIFY(!strip.ratio(record->id()));
            QCOMPARE(shown, 1.0);
        } else {
            QVERIFY2(std::abs(shown - ratio) < 0.001, qPrintable(QString::number(shown)));
        }
    }

    void aNewLocationIsMeasuredWhenTheJobCompletes()
    {
        test::MediaStoreFixture store;
        GeneratedMediaRecord *record = store.add("image", "generating", "", minutesAfterTen(0));
        GeneratedMediaStripModel strip;
        QSignalSpy loaded(&strip, &GeneratedMediaStripModel::ratiosLoaded);
        strip.setIdTexts(ids({record}));
        // The first round ends without a ratio because the location is still empty.
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(!strip.ratio(record->id()));
        record->setLocation(png("done.png", QSize(400, 200)));
        record->setGenerationStatusRaw(QStringLiteral("succeeded"));
        store.context().save();
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(strip.ratio(record->id()).value_or(0), 2.0);
    }

    void theCardTakesIdsFromASuccessfulResultOfAnyTool_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("count");
        const QString a = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString b = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The list holds two valid ids and one entry that is not an id, with uneven spacing after
        // the commas; the bad entry is skipped, so the count is 2.
        const QString text = "Made 2 images.\nmedia_record_ids: " + a + ", not-an-id," + b;
        QTest::newRow("generate_image") << "generate_image" << "success" << text << 2;
        QTest::newRow("any tool") << "bash" << "success" << text << 2;
        QTest::newRow("error") << "generate_video" << "error" << text << 0;
        QTest::newRow("no ids line") << "generate_image" << "success" << "Made nothing." << 0;
    }
    void theCardTakesIdsFromASuccessfulResultOfAnyTool()
    {
        QFETCH(QString, tool);
        QFETCH(QString, outcome);
        QFETCH(QString, output);
        QFETCH(int, count);
        ToolCallCardModel card;
        card.setName(tool);
        QVERIFY(card.mediaRecordIDs().isEmpty());
        card.setResultText(output, outcome);
        QCOMPARE(card.mediaRecordIDs().size(), count);
        // QUuid writes lower-case text, so this shows that the card converts the ids to upper
        // case.
        for (const QString &id : card.mediaRecordIDs())
            QCOMPARE(id, id.toUpper());
    }
};

HALVERN_TEST(GeneratedMediaStripTest)
#include "GeneratedMediaStripTest.moc"
