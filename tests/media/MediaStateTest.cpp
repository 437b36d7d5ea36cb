/*
 * Checks the model behind a media tile and the zoom and pan state as plain objects, with no QML
 * scene. The tile tests build a record, hand its raw pointer to a MediaThumbnailModel and read
 * back content, badge and progress text, both after attaching it and after the record changes. The
 * zoom tests make the calls a gesture would make on a ZoomPanState: changed calls first, then an
 * ended call, which fixes the base that the next gesture starts from.
 */
#include "TestRegistry.h"

#include "media/MediaThumbnailModel.h"
#include "media/ZoomPanState.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;

namespace {

using Status = GeneratedMediaRecord::GenerationStatus;

// Passing std::nullopt as the status makes a record without one, which is not the same as an empty
// string. The caller owns the record, and the model is given only a raw pointer, so the tests
// declare the record before the model and it is destroyed last.
std::unique_ptr<GeneratedMediaRecord> record(MediaKind kind, std::optional<QString> status, const QString &location,
                                             std::optional<QString> detail = std::nullopt)
{
    return std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), kind, "a prompt", "model", "service", location,
                                                  status, detail, std::nullopt, QDateTime::currentDateTimeUtc());
}

} // namespace

class MediaStateTest : public QObject {
    Q_OBJECT

private slots:
    // The progress text is compared with English words, so the language is fixed before the first
    // test runs.
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void tileContentAndBadge_data()
    {
        QTest::addColumn<bool>("video");
        // A QVariant rather than a QString, so that an invalid one can stand for a record without
        // a status.
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("badge");
        QTest::newRow("generating image") << false << QVariant("generating") << "" << "progress" << "none";
        QTest::newRow("generating video") << true << QVariant("generating") << "" << "progress" << "none";
        QTest::newRow("failed video: no play badge") << true << QVariant("failed") << "v.mp4" << "failure" << "none";
        QTest::newRow("failed gif") << false << QVariant("failed") << "a.gif" << "failure" << "none";
        QTest::newRow("video") << true << QVariant("succeeded") << "v.mp4" << "video" << "video";
        QTest::newRow("image") << false << QVariant("succeeded") << "p.png" << "image" << "none";
        QTest::newRow("gif") << false << QVariant("succeeded") << "p.gif" << "image" << "gif";
        QTest::newRow("upper-case GIF") << false << QVariant("succeeded") << "P.GIF" << "image" << "gif";
        QTest::newRow("gif in the middle") << false << QVariant("succeeded") << "p.gif.png" << "image" << "none";
        QTest::newRow("missing status reads as succeeded") << false << QVariant() << "p.gif" << "image" << "gif";
        QTest::newRow("unknown status reads as succeeded") << true << QVariant("queued") << "v.mp4" << "video" << "video";
    }
    void tileContentAndBadge()
    {
        QFETCH(bool, video);
        QFETCH(QVariant, status);
        QFETCH(QString, location);
        const auto item = record(video ? MediaKind::video : MediaKind::image,
                                 status.isValid() ? std::optional<QString>(status.toString()) : std::nullopt, location);
        MediaThumbnailModel model;
        model.setRecord(item.get());
        QTEST(model.content(), "content");
        QTEST(model.badge(), "badge");
    }

    void tileFollowsTheRecord()
    {
        const auto item = record(MediaKind::video, QString("generating"), "", QString("Queued · 2"));
        MediaThumbnailModel model;
        model.setRecord(item.get());
        QCOMPARE(model.progressText(), QString("Queued · 2"));
        // The spy starts after setRecord, so signals from attaching the record do not count.
        QSignalSpy changed(&model, &MediaThumbnailModel::changed);
        item->setStatusDetail(QString());
        QCOMPARE(model.progressText(), QString()); // an empty detail is still shown as it is
        item->setStatusDetail(std::nullopt);
        QCOMPARE(model.progressText(), QString("Generating…")); // also for a video
        // The location goes in first, so the record already names its file when the status turns
        // to succeeded.
        item->setLocation("v.mp4");
        item->setGenerationStatusRaw(QString("succeeded"));
        QCOMPARE(model.content(), QString("video"));
        QCOMPARE(model.badge(), QString("video"));
        // Only a lower bound for the four setter calls above, so the test does not depend on
        // exactly one signal per call.
        QVERIFY(changed.count() >= 3);
    }

    void pinchClampsAndCompounds_data()
    {
        QTest::addColumn<QList<double>>("pinches"); // each pinch's final magnification
        QTest::addColumn<double>("scale");
        QTest::newRow("below 1 holds at 1") << QList<double>{0.4} << 1.0;
        QTest::newRow("beyond 6 holds at 6") << QList<double>{9.0} << 6.0;
        QTest::newRow("2 then 2 gives 4") << QList<double>{2.0, 2.0} << 4.0;
        QTest::newRow("3 then 0.5 gives 1.5") << QList<double>{3.0, 0.5} << 1.5;
        QTest::newRow("6 then 2 stays 6") << QList<double>{6.0, 2.0} << 6.0;
    }
    void pinchClampsAndCompounds()
    {
        QFETCH(QList<double>, pinches);
        ZoomPanState zoom;
        for (double magnification : pinches) {
            // Each magnification counts from the start of its pinch, not from the previous call.
            // With 3 then 0.5, the second pinch starts from 3: the halfway call gives 3 * 0.25 =
            // 0.75, held at 1, and the final call gives 3 * 0.5 = 1.5. Building on the held value
            // would end at 1 instead.
            zoom.pinchChanged(magnification * 0.5);
            zoom.pinchChanged(magnification);
            QVERIFY(zoom.scale() >= 1 && zoom.scale() <= 6);
            zoom.pinchEnded();
        }
        QTEST(zoom.scale(), "scale");
        QCOMPARE(zoom.lastScale(), zoom.scale());
    }

    void dragsMoveOnlyWhenZoomed()
    {
        ZoomPanState zoom;
        zoom.dragChanged(QPointF(40, 10));
        zoom.dragEnded();
        QCOMPARE(zoom.offset(), QPointF());

        zoom.pinchChanged(2);
        zoom.pinchEnded();
        zoom.dragChanged(QPointF(30, -5));
        // Replaces the (30, -5) of the same drag instead of adding to it. The drag ends at (50,
        // -10), and the next one adds (-20, 4), which gives (30, -6).
        zoom.dragChanged(QPointF(50, -10));
        zoom.dragEnded();
        zoom.dragChanged(QPointF(-20, 4));
        QCOMPARE(zoom.offset(), QPointF(30, -6)); // successive drags add up
        zoom.dragEnded();

        // A pinch ending at 1 recentres.
        zoom.pinchChanged(0.3);
        // 2 * 0.3 is 0.6, which is held at 1, so the offset left by the drags has to go as well.
        zoom.pinchEnded();
        QCOMPARE(zoom.scale(), 1.0);
        QCOMPARE(zoom.offset(), QPointF());
        QCOMPARE(zoom.lastOffset(), QPointF());
    }

    void doubleClickToggles_data()
    {
        QTest::addColumn<double>("startPinch");
        QTest::addColumn<double>("scale");
        QTest::newRow("at 1 zooms to 2.5") << 1.0 << 2.5;
        QTest::newRow("at 2.5 returns to 1") << 2.5 << 1.0;
        QTest::newRow("at 6 returns to 1") << 6.0 << 1.0;
        QTest::newRow("at 1.2 returns to 1") << 1.2 << 1.0;
    }
    void doubleClickToggles()
    {
        QFETCH(double, startPinch);
        ZoomPanState zoom;
        zoom.pinchChanged(startPinch);
        zoom.pinchEnded();
        // Gives the zoomed rows an offset, so that the check after the double click shows it being
        // cleared. At scale 1 a drag would move nothing.
        if (zoom.scale() > 1) {
            zoom.dragChanged(QPointF(12, 12));
            zoom.dragEnded();
        }
        zoom.doubleClicked();
        QTEST(zoom.scale(), "scale");
        QCOMPARE(zoom.lastScale(), zoom.scale());
        if (zoom.scale() == 1.0)
            QCOMPARE(zoom.offset(), QPointF());
        // A pinch after it multiplies from there.
        zoom.pinchChanged(2);
        // The pinch has not ended, so lastScale() is still the scale the double click left: 2.5
        // gives 5, and 1 gives 2.
        QCOMPARE(zoom.scale(), std::min(6.0, zoom.lastScale() * 2));
    }
};

HALVERN_TEST(MediaStateTest)
#include "MediaStateTest.moc"
