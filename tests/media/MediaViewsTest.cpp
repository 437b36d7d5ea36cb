/*
 * Loads the media tile and the full-screen viewers into a QML scene and checks what a user would
 * see and do there. A tile test builds a record, loads a MediaThumbnail, sets the record as its
 * item and waits for the expected look to become visible. The viewer tests put a path or URL into
 * the QML source, then send mouse and key events to the window and read the zoom state or the
 * player back through properties of the root item. Several tests also save screenshots and fail on
 * unexpected scene warnings.
 */
#include "OffscreenQml.h"
#include "QmlScene.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "media/VideoFrameLoader.h"
#include "media/ZoomPanState.h"
#include "model/records/GeneratedMediaRecord.h"
#include "platform/defaults/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

// Static QML plugins are linked in only when they are imported by name. Without these lines, the
// import of Halvern.Media in the scenes would not resolve.
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_MediaPlugin)

using namespace halvern;

namespace {

// Gives the path and not the bytes, because records and viewers take a location. A missing fixture
// is not noticed here.
QString mediaFixture(const QString &name)
{
    return test::fixturesDir() + QStringLiteral("/media/") + name;
}

std::unique_ptr<GeneratedMediaRecord> record(MediaKind kind, std::optional<QString> status, const QString &location,
                                             std::optional<QString> detail = std::nullopt)
{
    return std::make_unique<GeneratedMediaRecord>(QUuid::createUuid(), kind, "a prompt", "model", "service", location,
                                                  status, detail, std::nullopt, QDateTime::currentDateTimeUtc());
}

// An item that does not exist counts as not visible, so a look that is created on demand can be
// tested like one that is merely hidden. isVisible() is also false when a parent is hidden.
bool visibleItem(const test::QmlScene &scene, const QString &name)
{
    QQuickItem *item = scene.item(name);
    return item && item->isVisible();
}

} // namespace

class MediaViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes into the temporary folder that all tests of the class share, so a name used twice
    // replaces the earlier picture. An empty result means that saving failed.
    QString writePicture(const QString &name, QSize size, QColor color)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        // White lines, one pixel wide and 20 pixels apart, give the plain colour a pattern, so
        // scaling and cropping can be seen in the screenshots.
        for (int x = 0; x < size.width(); x += 20)
            for (int y = 0; y < size.height(); ++y)
                image.setPixelColor(x, y, Qt::white);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? path : QString();
    }

private slots:
    void initTestCase() { UserDefaults::standard().setString("app_language", "en"); }

    void tileLooks_data()
    {
        // 0 is an image and any other value a video, see the conversion where the record is made.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("visible");   // the item the look shows
        QTest::addColumn<QString>("badge");     // the badge item, or empty
        QTest::newRow("progress") << 0 << "generating" << "" << "progressLook" << "";
        QTest::newRow("failure") << 1 << "failed" << "" << "failureLook" << "";
        QTest::newRow("picture") << 0 << "succeeded" << "picture.png" << "tilePicture" << "";
        QTest::newRow("video frame") << 1 << "succeeded" << "landscape.mp4" << "videoFrame" << "videoBadge";
        QTest::newRow("video no frame") << 1 << "succeeded" << "corrupt.mp4" << "noFrameLook" << "videoBadge";
        QTest::newRow("gif still") << 0 << "succeeded" << "animated.gif" << "tilePicture" << "gifBadge";
    }
    void tileLooks()
    {
        QFETCH(int, kind);
        QFETCH(QString, status);
        QFETCH(QString, location);
        QFETCH(QString, visible);
        QFETCH(QString, badge);
        QString stored = location;
        if (location == "picture.png")
            stored = writePicture("picture.png", QSize(900, 600), Qt::darkGreen);
        else if (!location.isEmpty())
            stored = mediaFixture(location);
        const auto item = record(kind ? MediaKind::video : MediaKind::image, status, stored);
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nMediaThumbnail { aspectRatio: 1 }\n", QSize(200, 200)));
        // The item is set after loading, as a plain QObject pointer. The scene does not own the
        // record, which is declared before it and so outlives it.
        scene.rootItem()->setProperty("item", QVariant::fromValue<QObject *>(item.get()));
        // Pictures and video frames may arrive only after the event loop has run, so this waits
        // instead of checking at once.
        QTRY_VERIFY(visibleItem(scene, visible));
        if (visible == "tilePicture") // a still, not animated in tiles
            QTRY_COMPARE(scene.item(visible)->property("look").toString(), QString("picture"));
        // Both badges are checked in each row: an empty badge column matches neither name, so both
        // must then be hidden.
        for (const QString &name : {QStringLiteral("videoBadge"), QStringLiteral("gifBadge")})
            QCOMPARE(visibleItem(scene, name), name == badge);
        // The row name becomes part of the file name, for example tile-video-no-frame.
        scene.screenshot(QStringLiteral("tile-") + QString(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void portraitVideoFitsASquareTile()
    {
        const auto item = record(MediaKind::video, QString("succeeded"), mediaFixture("rotated90.mp4"));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nMediaThumbnail { aspectRatio: 1 }\n", QSize(200, 200)));
        scene.rootItem()->setProperty("item", QVariant::fromValue<QObject *>(item.get()));
        QTRY_VERIFY(visibleItem(scene, "videoFrame"));
        const QRectF picture = scene.item("videoFrame")->property("pictureRect").toRectF();
        QCOMPARE(picture.height(), 200.0);
        // A 9:16 picture that is 200 high is 200 * 9 / 16 = 112.5 wide, which leaves 43.75 on each
        // side of the square tile.
        QVERIFY(qAbs(picture.width() - 112.5) < 1); // bands on both sides
        scene.screenshot("tile-portrait-video");
    }

    void progressTextFollowsTheJob()
    {
        const auto item = record(MediaKind::image, QString("generating"), "", QString("Rendering 40%"));
        test::QmlScene scene;
        QVERIFY(scene.load("import QtQuick\nimport Halvern.Media\nMediaThumbnail { aspectRatio: 1.5 }\n", QSize(300, 200)));
        scene.rootItem()->setProperty("item", QVariant::fromValue<QObject *>(item.get()));
        QQuickItem *text = scene.item("progressText");
        QTRY_COMPARE(text->property("text").toString(), QString("Rendering 40%"));
        QCOMPARE(text->property("maximumLineCount").toInt(), 2);
        QCOMPARE(scene.item("tile")->width(), 300.0);
        // The height follows from the width and the aspect ratio: 300 / 1.5 = 200.
        QCOMPARE(scene.item("tile")->height(), 200.0);
        item->setStatusDetail(std::nullopt);
        // Compared without waiting: the new text has to reach the item within the setter call.
        QCOMPARE(text->property("text").toString(), QString("Generating…"));
        // The location is set before the status, so the tile finds a file to load as soon as it
        // leaves the progress look.
        item->setLocation(writePicture("done.png", QSize(300, 200), Qt::darkBlue));
        item->setGenerationStatusRaw(QString("succeeded"));
        QTRY_VERIFY(visibleItem(scene, "tilePicture"));
        QVERIFY(!visibleItem(scene, "progressLook"));
    }

    void imageViewerZoomsAndCloses()
    {
        const QString path = writePicture("full.png", QSize(1200, 600), Qt::darkRed);
        test::QmlScene scene;
        QVERIFY(scene.load(QStringLiteral("import QtQuick\nimport Halvern.Media\nFullScreenImageView { location: '%1' }\n")
                               .arg(path)
                               .toUtf8(),
                           QSize(960, 640)));
        // The test reads the viewer's own zoom object, so it sees the effect of real input events
        // and not of direct calls.
        auto *zoom = scene.rootItem()->property("zoom").value<ZoomPanState *>();
        QVERIFY(zoom);
        QTRY_VERIFY(visibleItem(scene, "picture"));
        scene.screenshot("viewer-image");
        const QPoint centre(480, 320);
        QTest::mouseDClick(&scene.window, Qt::LeftButton, Qt::NoModifier, centre);
        QTRY_COMPARE(zoom->scale(), 2.5);
        QTest::qWait(300);
        scene.screenshot("viewer-image-zoomed");
        // A drag while zoomed pans.
        QTest::mousePress(&scene.window, Qt::LeftButton, Qt::NoModifier, centre);
        // Several small moves rather than one jump, because a drag is recognised only after the
        // pointer has passed a threshold. The last move ends at (60, 24), where the button is
        // released.
        for (int step = 1; step <= 6; ++step) {
            QTest::mouseMove(&scene.window, centre + QPoint(step * 10, step * 4), 10);
        }
        QTest::mouseRelease(&scene.window, Qt::LeftButton, Qt::NoModifier, centre + QPoint(60, 24));
        // Only the direction is checked, since the drag threshold can take up part of the 60
        // pixels.
        QVERIFY(zoom->offset().x() > 0);
        // The signal is declared in QML and has no C++ member to point to, so the spy finds it by
        // its text form.
        QSignalSpy dismissed(scene.rootItem(), SIGNAL(dismissed()));
        QTest::keyClick(&scene.window, Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 1);
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void videoViewerPlaysAndCloses()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(QStringLiteral("import QtQuick\nimport Halvern.Media\nFullScreenVideoView { url: '%1' }\n")
                               .arg(QUrl::fromLocalFile(mediaFixture("landscape.mp4")).toString())
                               .toUtf8(),
                           QSize(960, 640)));
        QObject *player = scene.rootItem()->property("player").value<QObject *>();
        QVERIFY(player);
        QTRY_VERIFY(player->property("duration").toLongLong() > 0);
        // No button has been pressed yet, so a moving position shows that the viewer starts
        // playing by itself.
        QTRY_VERIFY(player->property("position").toLongLong() > 0);
        QTRY_VERIFY(scene.item("timeLabel")->property("text").toString().endsWith("/ 0:01"));
        scene.screenshot("viewer-video");
        // Clicked only once playback is known to run, because the same button would start a player
        // that is not playing.
        test::clickCentre(scene.item("playPauseButton"));
        QTRY_COMPARE(player->property("playbackState").toInt(), 2); // paused
        QSignalSpy dismissed(scene.rootItem(), SIGNAL(dismissed()));
        QTest::keyClick(&scene.window, Qt::Key_Escape);
        QCOMPARE(dismissed.count(), 1);
        // The test machine has no sound server; the audio back end says so once.
        QStringList warnings = scene.warnings();
        // Only messages with this beginning are dropped, and only from the local copy. Any other
        // warning still fails the test.
        warnings.removeIf([](const QString &w) { return w.startsWith("PulseAudioService: pa_context_connect() failed"); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

HALVERN_TEST(MediaViewsTest)
#include "MediaViewsTest.moc"
