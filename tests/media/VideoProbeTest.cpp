/*
 * Checks how a video file or address is turned into a still frame, at three levels: a direct probe
 * with its limits, the first-frame helper, and the VideoFrameLoader with its cache. Probe count
 * and frame cache are shared by the process, so the loader tests compare differences in the count
 * and not absolute values. The last class checks when the libav libraries are loaded, and
 * therefore needs a process in which no probe has run yet.
 */
#include "TestRegistry.h"

#include "SourcePaths.h"
#include "media/VideoFrameLoader.h"
#include "media/VideoProbe.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <link.h>

using namespace halvern;

namespace {

// Does not check that the file exists; the row for a missing file relies on that.
QUrl mediaFixture(const QString &name)
{
    return QUrl::fromLocalFile(test::fixturesDir() + QStringLiteral("/media/") + name);
}

// Whether a library whose file name starts with `prefix` is loaded into this process.
bool isLoaded(const char *prefix)
{
    // dl_iterate_phdr stops at the first callback that returns non-zero and passes that value on,
    // so a non-zero result means that a match was found.
    return dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            // The name is a full path, and an empty one for the main program. Without a slash,
            // lastIndexOf gives -1 and mid(0) keeps the whole text. Matching by prefix lets a
            // version suffix follow the .so.
            const QByteArray path(info->dlpi_name);
            return path.mid(path.lastIndexOf('/') + 1).startsWith(static_cast<const char *>(data)) ? 1 : 0;
        },
        const_cast<char *>(prefix)) != 0;
}

} // namespace

class VideoProbeTest : public QObject {
    Q_OBJECT

private slots:
    void probes_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("display");
        QTest::newRow("landscape") << "landscape.mp4" << true << QSize(160, 90) << QSize(160, 90);
        // Both sizes are those after rotation, so width and height are already swapped to
        // portrait.
        QTest::newRow("rotated stands upright") << "rotated90.mp4" << true << QSize(90, 160) << QSize(90, 160);
        QTest::newRow("shorter than 0.5 s") << "short.mp4" << true << QSize(160, 90) << QSize(160, 90);
        QTest::newRow("corrupt") << "corrupt.mp4" << false << QSize() << QSize();
        QTest::newRow("no video track") << "audio-only.m4a" << false << QSize() << QSize();
        QTest::newRow("missing") << "nothing-here.mp4" << false << QSize() << QSize();
    }
    void probes()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, opens);
        QFETCH(QSize, frame);
        const auto probe = probeVideo(mediaFixture(fixture));
        QCOMPARE(probe.has_value(), opens);
        // Rows that do not open end here, and their empty sizes are never compared.
        if (!probe)
            return;
        QCOMPARE(probe->frame.size(), frame);
        QTEST(probe->displaySize, "display");
    }

    void frameIsBoundedAndUpright()
    {
        VideoProbeOptions options;
        // The frame is fitted into the bound with its proportions kept: 90 x 160 is scaled by
        // 40/160 to 22.5 x 40, which gives 22 x 40. The display size ignores the bound.
        options.bound = QSize(40, 40);
        const auto probe = probeVideo(mediaFixture("rotated90.mp4"), options);
        QVERIFY(probe);
        QCOMPARE(probe->frame.size(), QSize(22, 40));
        QCOMPARE(probe->displaySize, QSize(90, 160));
    }

    // A track past the size limits is not decoded, and a stopped look gives nothing either.
    void limitsOfALook_data()
    {
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("frame");
        // The clip is 160 x 90 (14400 pixels).
        QTest::newRow("no limits") << 0 << qint64(0) << false << true;
        // Both limits are inclusive and 0 switches a limit off. The longer side of 160 passes at
        // 160 and fails at 159. Each row sets one limit at most, so a missing frame has a single
        // cause.
        QTest::newRow("at the side limit") << 160 << qint64(0) << false << true;
        QTest::newRow("one pixel past the side limit") << 159 << qint64(0) << false << false;
        QTest::newRow("at the pixel limit") << 0 << qint64(14400) << false << true;
        QTest::newRow("one pixel past the pixel limit") << 0 << qint64(14399) << false << false;
        QTest::newRow("stopped") << 0 << qint64(0) << true << false;
    }
    void limitsOfALook()
    {
        QFETCH(int, maxSide);
        QFETCH(qint64, maxPixels);
        QFETCH(bool, stopped);
        VideoProbeOptions options;
        options.maxSide = maxSide;
        options.maxPixels = maxPixels;
        options.stopped = [stopped] { return stopped; };
        const auto probe = probeVideo(mediaFixture(QStringLiteral("landscape.mp4")), options);
        // A refused look may give no result or a result with a null frame; either counts as no
        // frame.
        QTEST(probe && !probe->frame.isNull(), "frame");
    }

    void firstFrameOnlyForReadableVideos_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("frame");
        QTest::newRow("landscape") << "landscape.mp4" << true;
        QTest::newRow("short") << "short.mp4" << true;
        QTest::newRow("corrupt") << "corrupt.mp4" << false;
        QTest::newRow("audio only") << "audio-only.m4a" << false;
        QTest::newRow("a picture") << "still.gif" << true; // one frame, shown as the still
    }
    void firstFrameOnlyForReadableVideos()
    {
        QFETCH(QString, fixture);
        QTEST(firstVideoFrame(mediaFixture(fixture)).has_value(), "frame");
    }

    void silentServerTimesOut()
    {
        // A server that accepts and never answers: the look gives up at its time-out.
        QTcpServer server;
        // No port is given, so the system picks a free one, which serverPort() then reports.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        VideoProbeOptions options;
        options.timeout = std::chrono::milliseconds(600);
        QElapsedTimer timer;
        timer.start();
        const auto probe = probeVideo(QUrl(QStringLiteral("http://127.0.0.1:%1/v.mp4").arg(server.serverPort())), options);
        QVERIFY(!probe);
        // The upper bound is far above the 600 ms time-out to leave room for a slow machine; it
        // only shows that the look does not hang.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void cachedFrameOpensNoFile()
    {
        const QString location = mediaFixture("landscape.mp4").toLocalFile();
        // The count may already include probes by other tests, so only its growth is checked. The
        // clip must not be in the cache yet, or the first loader would add none.
        const int probes = VideoFrameLoader::probeCount();
        {
            // This scope destroys the first loader, so the second can get its frame only from the
            // cache.
            VideoFrameLoader first;
            first.setLocation(location);
            QCOMPARE(first.look(), QString("loading"));
            QTRY_COMPARE(first.look(), QString("frame"));
        }
        QCOMPARE(VideoFrameLoader::probeCount(), probes + 1);
        QVERIFY(videoFrameCache().contains(location));
        VideoFrameLoader second;
        second.setLocation(location);
        // Compared without polling on purpose: the frame must be there as soon as the location is
        // set.
        QCOMPARE(second.look(), QString("frame")); // from the first pass, no loading look
        QCOMPARE(VideoFrameLoader::probeCount(), probes + 1);
        QCOMPARE(videoFrameCache().countLimit(), qsizetype(150));
    }

    void unreadableVideosEndWithTheNoFrameLook_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("corrupt") << "corrupt.mp4";
        QTest::newRow("no video track") << "audio-only.m4a";
    }
    void unreadableVideosEndWithTheNoFrameLook()
    {
        QFETCH(QString, fixture);
        VideoFrameLoader loader;
        loader.setLocation(mediaFixture(fixture).toLocalFile());
        QTRY_COMPARE(loader.look(), QString("failed"));
        // Failures are not cached: a new view tries again.
        QVERIFY(!videoFrameCache().contains(loader.location()));
    }

    void blankLocationStaysLoading()
    {
        const int probes = VideoFrameLoader::probeCount();
        VideoFrameLoader loader;
        loader.setLocation("   ");
        // Runs the event loop for a moment, so that a probe started by mistake would show in the
        // count.
        QTest::qWait(50);
        QCOMPARE(loader.look(), QString("loading"));
        QCOMPARE(VideoFrameLoader::probeCount(), probes);
    }
};

HALVERN_TEST(VideoProbeTest)

// libav and its codec libraries are not loaded with the program: launching would pay for
// loading and relocating them. The first probe opens them.
class VideoProbeLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void libavIsLoadedByTheFirstProbe()
    {
        // Must come before the probe: once loaded, the libraries would make these two checks fail.
        QVERIFY(!isLoaded("libavformat.so"));
        QVERIFY(!isLoaded("libavcodec.so"));
        const auto probe = probeVideo(mediaFixture(QStringLiteral("landscape.mp4")));
        QVERIFY(probe);
        QCOMPARE(probe->frame.size(), QSize(160, 90));
        QVERIFY(isLoaded("libavformat.so"));
        QVERIFY(isLoaded("libswscale.so"));
    }
};

HALVERN_TEST(VideoProbeLibraryTest)
#include "VideoProbeTest.moc"
