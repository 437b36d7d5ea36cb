/*
 * Shows pictures through QML items in a window and checks which look they settle on: loading,
 * picture, animated, remote or unavailable. Local files come from a temporary folder or the media
 * fixtures, remote ones from a fake HTTPS server started before the tests. Loading goes on in the
 * background, so the tests poll the item's look and then often wait a little longer to catch a
 * late change. The decode count, the thumbnail cache and the count of live GIF runs are shared by
 * the whole process, so decodes are compared with the count read just before.
 */
#include "QmlScene.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "TestCertificates.h"
#include "ui/images/AnimatedGIFImage.h"
#include "ui/images/ThumbnailCache.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

// A statically linked QML module has to be named once in the program, or the linker may drop its
// plugin and the import of Halvern.Ui would fail.
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)

using namespace halvern;
using namespace halvern::fakes;

namespace {

QString mediaFixture(const QString &name)
{
    return test::fixturesDir() + QStringLiteral("/media/") + name;
}

QByteArray pngBytes(QSize size, QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The location goes as it is into a single-quoted QML string, and the later arg() calls scan it
// again, so it must hold neither a quote nor a % followed by a digit.
QByteArray imageScene(const QString &location, double maxPixel, bool animatesGIF)
{
    return QStringLiteral("import QtQuick\nimport Halvern.Ui\n"
                          "LocalOrRemoteImage { objectName: 'view'; location: '%1'; maxPixel: %2; animatesGIF: %3 }\n")
        .arg(location)
        .arg(maxPixel)
        .arg(animatesGIF ? "true" : "false")
        .toUtf8();
}

QString lookOf(const test::QmlScene &scene)
{
    return scene.rootItem()->property("look").toString();
}

// The size of the decoded image, not of the item on screen, which is how the tests see that
// maxPixel was kept to. The item named picture must exist, so call this once the look shows one.
QSize pictureSize(const test::QmlScene &scene)
{
    return scene.item(QStringLiteral("picture"))->property("image").value<QImage>().size();
}

} // namespace

class ImageViewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_certificates;
    // Declared after m_certificates, so it is destroyed first, while the folder with the
    // certificates is still there.
    std::unique_ptr<FakeHttpServer> m_https;

    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return file.fileName();
    }
    // Puts a fixture's bytes under a name of the test's choosing, so that content and extension
    // can disagree. Gives an empty path if the fixture cannot be read.
    QString copyFixture(const QString &fixture, const QString &name)
    {
        QFile source(mediaFixture(fixture));
        return source.open(QIODevice::ReadOnly) ? write(name, source.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        const TestCertificates certificates = TestCertificates::create(m_certificates.path());
        // Comes before the first request, as the server's certificate is one made for this run and
        // would not be accepted otherwise.
        certificates.trustInThisProcess();
        m_https = std::make_unique<FakeHttpServer>(certificates.server);
        // Larger than the tests' maxPixel of 600, so it must come out as 600 × 300.
        FakeReply picture = FakeReply::text(pngBytes(QSize(2000, 1000), Qt::darkMagenta).toStdString(), 200, "image/png");
        m_https->on("GET", "/big.png", picture);
        m_https->on("GET", "/gone.png", FakeReply::text("not here", 404));
        // Status and type both claim a picture, so only the decoding can find out that it is none.
        m_https->on("GET", "/words.png", FakeReply::text("no picture in here", 200, "image/png"));
    }

    void localPictureLoadsBoundedAndCached()
    {
        const QString path = write("local.png", pngBytes(QSize(1200, 800)));
        test::QmlScene scene;
        QVERIFY(scene.load(imageScene(path, 600, false)));
        // Read without waiting: the picture must not be there as soon as the scene has loaded.
        QCOMPARE(lookOf(scene), QString("loading"));
        QTRY_COMPARE(lookOf(scene), QString("picture"));
        // The longer side, 1200, is brought down to 600, and 800 is halved with it.
        QCOMPARE(pictureSize(scene), QSize(600, 400));
        QVERIFY(thumbnailCache().contains(thumbnailCacheKey(path, 600)));
        scene.screenshot("image-local");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));

        // A second view of the same key finds it in the cache and decodes nothing.
        const int decodes = ThumbnailLoader::shared().decodeCount();
        test::QmlScene again;
        // 600.5 is cut to 600 in the cache key, so this view shares the first one's entry although
        // its maxPixel differs.
        QVERIFY(again.load(imageScene(path, 600.5, false)));
        QTRY_COMPARE(lookOf(again), QString("picture"));
        QCOMPARE(ThumbnailLoader::shared().decodeCount(), decodes);
    }

    void undecodableLocalFilesKeepTheLoadingLook_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero bytes") << "empty.png" << QByteArray();
        QTest::newRow("not an image") << "words.png" << QByteArray("just words");
        QTest::newRow("truncated") << "cut.png" << pngBytes(QSize(300, 300)).left(70);
    }
    void undecodableLocalFilesKeepTheLoadingLook()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = write(name, bytes);
        const int decodes = ThumbnailLoader::shared().decodeCount();
        test::QmlScene scene;
        QVERIFY(scene.load(imageScene(path, 600, true)));
        // The view starts out as loading, so the look proves nothing until the decode has been
        // tried. The wait after it gives a wrong change of look time to appear.
        QTRY_COMPARE(ThumbnailLoader::shared().decodeCount(), decodes + 1);
        QTest::qWait(150);
        QCOMPARE(lookOf(scene), QString("loading"));
        QVERIFY(scene.item("loadingLook")->isVisible());
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void blankLocationIsUnavailable()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(imageScene(QString(), 600, false)));
        // No polling here: with nothing to load, the look is settled as soon as the scene is.
        QCOMPARE(lookOf(scene), QString("unavailable"));
        QVERIFY(scene.item("unavailableLook")->isVisible());
        scene.screenshot("image-unavailable");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void remotePictureIsDecodedBoundedAndNeverCached()
    {
        const QString address = m_https->url("/big.png").toString();
        test::QmlScene scene;
        QVERIFY(scene.load(imageScene(address, 600, true)));
        QCOMPARE(lookOf(scene), QString("remoteLoading"));
        QTRY_COMPARE(lookOf(scene), QString("remote"));
        // The display is unchanged, but a picture from outside never costs more than maxPixel.
        QCOMPARE(pictureSize(scene), QSize(600, 300));
        // The key is built just as for a local file, so an entry made for this address would be
        // found.
        QVERIFY(!thumbnailCache().contains(thumbnailCacheKey(address, 600)));
        scene.screenshot("image-remote");
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void failingRemoteAddressesAreUnavailable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << "/gone.png";
        QTest::newRow("not a picture") << "/words.png";
    }
    void failingRemoteAddressesAreUnavailable()
    {
        QFETCH(QString, path);
        test::QmlScene scene;
        QVERIFY(scene.load(imageScene(m_https->url(path).toString(), 600, false)));
        QTRY_COMPARE(lookOf(scene), QString("unavailable"));
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void gifRules_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("animatesGIF");
        QTest::addColumn<QString>("look");
        // A GIF plays when three things hold together: the view asks for it, the name ends in gif
        // in either case, and there is more than one frame. The last three rows each take one of
        // these away.
        QTest::newRow("animated plays") << "animated.gif" << "a.gif" << true << "animated";
        QTest::newRow("upper-case extension plays") << "animated.gif" << "b.GIF" << true << "animated";
        QTest::newRow("not asked to animate") << "animated.gif" << "c.gif" << false << "picture";
        QTest::newRow("one frame stays still") << "still.gif" << "d.gif" << true << "picture";
        QTest::newRow("animated without gif name") << "animated.gif" << "e.png" << true << "picture";
    }
    void gifRules()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(bool, animatesGIF);
        QFETCH(QString, look);
        const QString path = copyFixture(fixture, name);
        test::QmlScene scene;
        QVERIFY(scene.load(imageScene(path, 600, animatesGIF)));
        // The look may pass through picture before it becomes animated, so this waits only for
        // loading to end and the next line waits for the final look.
        QTRY_VERIFY(lookOf(scene) != "loading");
        QTRY_COMPARE(lookOf(scene), look);
        QTest::qWait(200); // a detection still running would change the look now
        QCOMPARE(lookOf(scene), look);
        if (look == "animated") {
            auto *gif = scene.find<AnimatedGIFImage>("animatedGIF");
            // More than two frames shows that it is really playing, as a single frame could be a
            // still.
            QTRY_VERIFY(gif->framesShown() > 2);
            scene.screenshot("image-animated-gif");
        }
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    // The name asks for animation and the content does not allow it, the reverse of the "animated
    // without gif name" row.
    void pngNamedGifIsShownStill()
    {
        const QString path = write("fake.gif", pngBytes(QSize(40, 40)));
        test::QmlScene scene;
        QVERIFY(scene.load(imageScene(path, 600, true)));
        QTRY_COMPARE(lookOf(scene), QString("picture"));
        QTest::qWait(200);
        QCOMPARE(lookOf(scene), QString("picture"));
    }

    void showHideShowLeavesOneRunDelivering()
    {
        test::QmlScene scene;
        QVERIFY(scene.load(QStringLiteral("import QtQuick\nimport Halvern.Ui\n"
                                          "AnimatedGIFImage { objectName: 'gif'; url: '%1' }\n")
                               .arg(QUrl::fromLocalFile(mediaFixture("frames200.gif")).toString())
                               .toUtf8()));
        auto *gif = qobject_cast<AnimatedGIFImage *>(scene.rootItem());
        QVERIFY(gif);
        // Makes sure a run is under way before the view is hidden, so that the switching below has
        // one to leave behind.
        QTRY_VERIFY(gif->framesShown() > 0);
        // The four changes follow each other without a return to the event loop, so the view gets
        // no chance to process events between them.
        gif->setVisible(false);
        gif->setVisible(true);
        gif->setVisible(false);
        gif->setVisible(true);
        // Stale runs end at their next frame; only the newest keeps a decoder and delivers.
        QTRY_COMPARE(AnimatedGIFImage::liveRuns(), 1);
        const int before = gif->framesShown();
        // At least four more frames must arrive, so the one run left is the one that feeds the
        // view.
        QTRY_VERIFY(gif->framesShown() > before + 3);
        QCOMPARE(AnimatedGIFImage::liveRuns(), 1);

        gif->setVisible(false);
        // Read straight after hiding, so a frame that was already on its way and still got
        // delivered would make the later comparison fail.
        const int stopped = gif->framesShown();
        QTRY_COMPARE(AnimatedGIFImage::liveRuns(), 0);
        QTest::qWait(100);
        QCOMPARE(gif->framesShown(), stopped);
        QVERIFY(gif->hasPicture()); // the last frame stays
        QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
    }

    void removedGifKeepsItsPlaceholder()
    {
        test::QmlScene scene;
        // Starts hidden so that showing it is a step of its own. removed.gif is never written, so
        // the address leads to no file.
        QVERIFY(scene.load(QStringLiteral("import QtQuick\nimport Halvern.Ui\n"
                                          "AnimatedGIFImage { objectName: 'gif'; visible: false; url: '%1' }\n")
                               .arg(QUrl::fromLocalFile(m_dir.filePath("removed.gif")).toString())
                               .toUtf8()));
        auto *gif = qobject_cast<AnimatedGIFImage *>(scene.rootItem());
        gif->setVisible(true);
        QTest::qWait(50);
        QCOMPARE(gif->hasPicture(), false); // no placeholder, no frame: the caller's loading look
        gif->setVisible(false);
        QImage placeholder(30, 20, QImage::Format_RGB32);
        placeholder.fill(Qt::yellow);
        // Set while hidden, so it is in place when the view is shown again and tries the file
        // anew.
        gif->setPlaceholder(placeholder);
        gif->setVisible(true);
        QTest::qWait(150);
        QCOMPARE(gif->framesShown(), 0);
        // No frame came, so the image is still the 30 × 20 placeholder.
        QCOMPARE(gif->image().size(), QSize(30, 20));
        QTRY_COMPARE(AnimatedGIFImage::liveRuns(), 0);
    }

    void destroyedViewStopsItsRun()
    {
        {
            // The inner block destroys the scene while the GIF is playing, with no hiding first.
            test::QmlScene scene;
            QVERIFY(scene.load(QStringLiteral("import QtQuick\nimport Halvern.Ui\n"
                                              "AnimatedGIFImage { url: '%1' }\n")
                                   .arg(QUrl::fromLocalFile(mediaFixture("animated.gif")).toString())
                                   .toUtf8()));
            QTRY_VERIFY(qobject_cast<AnimatedGIFImage *>(scene.rootItem())->framesShown() > 0);
        }
        // The count covers the whole process, so 0 also means that no earlier test left a run
        // behind.
        QTRY_COMPARE(AnimatedGIFImage::liveRuns(), 0);
    }
};

HALVERN_TEST(ImageViewsTest)
#include "ImageViewsTest.moc"
