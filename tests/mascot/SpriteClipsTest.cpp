/*
 * Checks how a sprite name becomes a clip of frames and how the sheets behind those frames are
 * loaded, cut into cells and kept. A clip has an intro that plays once and a loop that repeats,
 * and frameAt() turns a running frame number into a sheet name and a cell index; MascotCells then
 * supplies the picture for that pair. The clip tests compare with fixed numbers from the schedule.
 * The cell tests share one cache, so most swap in a loader that draws sheets or counts its calls,
 * and cleanup() puts the cache back after each of them.
 */
#include "TestRegistry.h"

#include "mascot/sprites/MascotCells.h"
#include "mascot/sprites/MascotSprites.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace halvern;

namespace {
// Builds the expected frame on the plain sheet of a name. Mirrored sheets, ending in _m, have to
// be written out by the tests that expect them.
MascotFrame f(const QString &name, int index)
{
    return {MascotSprites::sheetName(name), index};
}
} // namespace

// The clip tables: which frames a sprite name plays, in which order, and the frame clock's choice.
class SpriteClipsTest : public QObject {
    Q_OBJECT
private slots:
    void idleLoopFollowsTheFidgetSchedule()
    {
        const MascotClip &idle = MascotSprites::idleClip();
        QVERIFY(idle.intro.isEmpty());
        QCOMPARE(idle.loop.size(), 1456);
        // 1456 frames less 1280 idle ones leave 176 for the six fidgets. The idle sheet has 40
        // cells, so the rests add up to 32 full passes.
        const auto idleFrames = std::count_if(idle.loop.begin(), idle.loop.end(),
                                              [](const MascotFrame &x) { return x.sheet == "MascotSprite_idle"; });
        QCOMPARE(idleFrames, 1280);
        // Each fidget starts where its rest ends, and plays from its first frame.
        const QList<std::pair<int, QString>> starts{{160, "lookAround"}, {432, "preen"}, {656, "stretch"},
                                                    {968, "dance"},      {1160, "preen"}, {1424, "lookAround"}};
        for (const auto &[at, name] : starts) {
            // The frame before a fidget is always idle cell 39, the last of a pass. The first rest
            // is 160 frames, four passes, so a rest whose length is no multiple of 40 would break
            // off in mid movement.
            QCOMPARE(idle.loop[at], f(name, 0));
            QCOMPARE(idle.loop[at - 1], f("idle", 39));
        }
        // The last fidget runs from 1424 for 32 frames, to the very end, so the loop starts again
        // with a rest.
        QCOMPARE(idle.loop.last(), f("lookAround", 31));
        // Shared, built once.
        QCOMPARE(&MascotSprites::idleClip(), &idle);
    }

    void clipShapes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<int>("introLength");
        QTest::addColumn<int>("loopLength");
        QTest::addColumn<QString>("introSheet"); // the sheet of intro[0] (or loop[0] without intro)
        // A reaction's intro is its frames twice with 7 idle frames between: happy has 24 + 7 + 24
        // = 55 and celebrate 32 + 7 + 32 = 71. Both then go on into the whole idle loop.
        QTest::newRow("happy") << "happy" << false << 55 << 1456 << "MascotSprite_happy";
        QTest::newRow("celebrate") << "celebrate" << false << 71 << 1456 << "MascotSprite_celebrate";
        QTest::newRow("working") << "working" << false << 0 << 24 << "MascotSprite_working";
        QTest::newRow("turn") << "turn" << false << 16 << 0 << "MascotSprite_turn";
        // For a lingering kind, intro and loop split the 25 cells of one sheet, so each pair of
        // lengths adds up to 25: 10 + 15 here, 16 + 9 for worried.
        QTest::newRow("thinking") << "thinking" << false << 10 << 15 << "MascotSprite_thinking";
        QTest::newRow("thinking mirrored") << "thinking" << true << 10 << 15 << "MascotSprite_thinking_m";
        QTest::newRow("worried") << "worried" << false << 16 << 9 << "MascotSprite_worried";
        QTest::newRow("worried mirrored keeps its sheet") << "worried" << true << 16 << 9 << "MascotSprite_worried";
        QTest::newRow("sleepy") << "sleepy" << false << 13 << 12 << "MascotSprite_sleepy";
        QTest::newRow("sleepy mirrored") << "sleepy" << true << 13 << 12 << "MascotSprite_sleepy_m";
        QTest::newRow("crying") << "crying" << false << 8 << 17 << "MascotSprite_crying";
        QTest::newRow("offline mirrored") << "offline" << true << 9 << 16 << "MascotSprite_offline_m";
        QTest::newRow("alarm") << "alarm" << false << 8 << 17 << "MascotSprite_alarm";
        QTest::newRow("happy mirrored keeps its sheet") << "happy" << true << 55 << 1456 << "MascotSprite_happy";
        QTest::newRow("idle") << "idle" << false << 0 << 1456 << "MascotSprite_idle";
        QTest::newRow("empty name") << "" << false << 0 << 1456 << "MascotSprite_idle";
        // Names are matched by case, so Happy is unknown and falls back to the idle clip, as the
        // empty name does.
        QTest::newRow("unknown name") << "Happy" << true << 0 << 1456 << "MascotSprite_idle";
    }
    void clipShapes()
    {
        QFETCH(QString, name);
        QFETCH(bool, mirrored);
        QFETCH(int, introLength);
        QFETCH(int, loopLength);
        QFETCH(QString, introSheet);
        const MascotClip clip = MascotSprites::clip(name, mirrored);
        QCOMPARE(clip.intro.size(), introLength);
        QCOMPARE(clip.loop.size(), loopLength);
        // frameAt(0) falls through to the loop when there is no intro, which is why one column
        // serves both. Each row has at least one frame, so the result can be dereferenced.
        QCOMPARE(clip.frameAt(0)->sheet, introSheet);
    }

    void reactionPlaysTwiceWithSevenIdleFramesBetween()
    {
        const MascotClip clip = MascotSprites::clip("happy", false);
        for (int i = 0; i < 24; ++i) {
            // The first run fills 0 to 23, the idle pause 24 to 30 and the second run 31 to 54.
            QCOMPARE(clip.intro[i], f("happy", i));
            QCOMPARE(clip.intro[31 + i], f("happy", i));
        }
        for (int i = 0; i < 7; ++i)
            QCOMPARE(clip.intro[24 + i], f("idle", i));
        // Frame 55 is the first after the intro, and the loop counts from there: 55 + 1456 is back
        // at its start, and the first fidget comes at 55 + 160 = 215, not at 160.
        QCOMPARE(*clip.frameAt(55), MascotSprites::idleClip().loop[0]);
        QCOMPARE(*clip.frameAt(55 + 1456), MascotSprites::idleClip().loop[0]);
        QCOMPARE(*clip.frameAt(55 + 160), f("lookAround", 0));
    }

    void mirroredLingeringTakesEveryFrameFromTheMirroredSheet()
    {
        const MascotClip clip = MascotSprites::clip("thinking", true);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(clip.intro[i], (MascotFrame{"MascotSprite_thinking_m", i}));
        // The loop goes on in the sheet where the intro stopped, so its first frame is cell 10,
        // not cell 0.
        for (int i = 0; i < 15; ++i)
            QCOMPARE(clip.loop[i], (MascotFrame{"MascotSprite_thinking_m", 10 + i}));
    }

    void frameAtPicksIntroLoopOrLastFrame_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("index");
        QTest::newRow("turn first") << "turn" << qint64(0) << "turn" << 0;
        QTest::newRow("turn last") << "turn" << qint64(15) << "turn" << 15;
        // A clip without a loop stays on its last frame however late it is asked.
        QTest::newRow("turn holds") << "turn" << qint64(400) << "turn" << 15;
        QTest::newRow("working wraps") << "working" << qint64(24) << "working" << 0;
        // With no intro the loop index is the remainder: 50 % 24 = 2.
        QTest::newRow("working 50") << "working" << qint64(50) << "working" << 2;
        QTest::newRow("thinking intro") << "thinking" << qint64(9) << "thinking" << 9;
        QTest::newRow("thinking loop") << "thinking" << qint64(10) << "thinking" << 10;
        // The intro is taken off before wrapping: (25 - 10) % 15 = 0, the first loop frame, which
        // is cell 10. Wrapping the whole number would give the wrong pose.
        QTest::newRow("thinking loop wraps") << "thinking" << qint64(25) << "thinking" << 10;
        QTest::newRow("negative counts as 0") << "working" << qint64(-5) << "working" << 0;
        // Celebrate plays frames 0 to 31, so 32 is the first idle frame of the pause, and 71 the
        // first after the whole intro.
        QTest::newRow("celebrate pause") << "celebrate" << qint64(32) << "idle" << 0;
        QTest::newRow("celebrate back to idle") << "celebrate" << qint64(71) << "idle" << 0;
    }
    void frameAtPicksIntroLoopOrLastFrame()
    {
        QFETCH(QString, name);
        QFETCH(qint64, frame);
        QFETCH(QString, sheet);
        QFETCH(int, index);
        QCOMPARE(*MascotSprites::clip(name, false).frameAt(frame), f(sheet, index));
    }

    void emptyClipHasNoFrame()
    {
        QVERIFY(!MascotClip{}.frameAt(0));
        // The same start and end make an empty range.
        QVERIFY(MascotSprites::frames("happy", 3, 3).isEmpty());
    }

    void turnLastsSixteenEighteenthsOfASecond()
    {
        QCOMPARE(MascotSprites::onceDurationMs("turn"), qint64(889)); // 16/18 s, rounded up
        // Happy runs on into a loop, and its duration is given as 0.
        QCOMPARE(MascotSprites::onceDurationMs("happy"), qint64(0));
        QCOMPARE(MascotSprites::kindNames().size(), 17);
    }
};

// Cutting sheets into cells and the cache that keeps them.
class SpriteCellsTest : public QObject {
    Q_OBJECT
private:
    // Draws a sheet of any width, so a test can tell which cell it got by reading one red value.
    // Columns past the last whole cell carry the next index.
    static QImage sheet(int width)
    {
        QImage image(width, 180, QImage::Format_ARGB32_Premultiplied);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < 180; ++y)
                image.setPixel(x, y, qRgba(x / 160, 0, 0, 255)); // each cell carries its index in red
        return image;
    }

private slots:
    // Qt Test calls this after each test function, and after each row of a table. The loaders
    // below capture local variables by reference, so one left in the shared cache could be called
    // when those are gone. The tests of bundled sheets also rely on the default loader being back.
    void cleanup() { MascotCells::shared().reset(); }

    void cutsWholeCellsAndIgnoresTheRemainder()
    {
        const QList<QImage> cells = MascotCells::cut(sheet(160 * 3 + 100));
        QCOMPARE(cells.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(cells[i].size(), QSize(160, 180));
            // The first and the last pixel both carry the index, so a cut shifted by one column
            // either way would show.
            QCOMPARE(qRed(cells[i].pixel(0, 0)), i);
            QCOMPARE(qRed(cells[i].pixel(159, 179)), i);
        }
    }

    void indexPastTheEndShowsTheLastCell()
    {
        MascotCells::shared().reset([](const QString &) { return sheet(320); });
        // The sheet has two cells, so index 7 is held to 1 and -3 to 0.
        QCOMPARE(qRed(MascotCells::shared().cell("MascotSprite_x", 7).pixel(0, 0)), 1);
        QCOMPARE(qRed(MascotCells::shared().cell("MascotSprite_x", -3).pixel(0, 0)), 0);
    }

    void sheetIsDecodedOnce()
    {
        int loads = 0;
        MascotCells::shared().reset([&](const QString &) { ++loads; return sheet(320); });
        for (int i = 0; i < 5; ++i)
            QCOMPARE(MascotCells::shared().cells("MascotSprite_a").size(), 2);
        QCOMPARE(loads, 1);
        QCOMPARE(MascotCells::shared().decodeCount(), 1);
    }

    void narrowSheetIsRememberedEmpty()
    {
        int loads = 0;
        MascotCells::shared().reset([&](const QString &) { ++loads; return sheet(150); });
        // 150 / 160 is 0 whole cells. The image did load, so the empty list is a final answer:
        // three requests cost one load, and asking for a cell gives a null image.
        QVERIFY(MascotCells::shared().cells("MascotSprite_narrow").isEmpty());
        QVERIFY(MascotCells::shared().cell("MascotSprite_narrow", 0).isNull());
        QVERIFY(MascotCells::shared().cells("MascotSprite_narrow").isEmpty());
        QCOMPARE(loads, 1);
    }

    void missingSheetIsTriedAgain()
    {
        int loads = 0;
        bool present = false;
        MascotCells::shared().reset([&](const QString &) {
            ++loads;
            return present ? sheet(160) : QImage();
        });
        // A null image from the loader is not kept, unlike a sheet that loads but is too narrow.
        // Both requests reach the loader, and the sheet appears as soon as it can be loaded.
        QVERIFY(MascotCells::shared().cells("MascotSprite_late").isEmpty());
        QVERIFY(MascotCells::shared().cells("MascotSprite_late").isEmpty());
        QCOMPARE(loads, 2);
        present = true;
        QCOMPARE(MascotCells::shared().cells("MascotSprite_late").size(), 1);
    }

    // A prefetched sheet is decoded and cut off the main thread, once; its first use takes the
    // cells. A missing one is not remembered, as when loaded on first use.
    void prefetchedSheetIsDecodedElsewhereOnce()
    {
        // Atomic because the loader writes them on another thread while the test runs on the main
        // one.
        std::atomic<int> loads = 0;
        std::atomic<bool> onMainThread = false;
        MascotCells::shared().reset([&](const QString &name) {
            ++loads;
            if (QThread::currentThread() == qApp->thread())
                onMainThread = true;
            return name.endsWith(QLatin1String("missing")) ? QImage() : sheet(480);
        });
        MascotCells::shared().prefetch("MascotSprite_early");
        MascotCells::shared().prefetch("MascotSprite_early");
        MascotCells::shared().prefetch("MascotSprite_missing");
        // The first use must take the prefetched result and not load again. The second prefetch of
        // the same name adds nothing, so loads stays at 2: one for the early sheet and one for the
        // missing one.
        QCOMPARE(MascotCells::shared().cells("MascotSprite_early").size(), 3);
        QCOMPARE(qRed(MascotCells::shared().cell("MascotSprite_early", 2).pixel(0, 0)), 2);
        QVERIFY(MascotCells::shared().cells("MascotSprite_missing").isEmpty());
        QCOMPARE(loads.load(), 2);
        QVERIFY(!onMainThread);
        // The missing sheet was loaded but gave no image, so it isn't counted as decoded.
        QCOMPARE(MascotCells::shared().decodeCount(), 1);
        // The missing sheet is tried again, now on the main thread; the other stays cut.
        QVERIFY(MascotCells::shared().cells("MascotSprite_missing").isEmpty());
        QCOMPARE(MascotCells::shared().cells("MascotSprite_early").size(), 3);
        QCOMPARE(loads.load(), 3);
        QVERIFY(onMainThread);
    }

    // A pose held for several frames is one image: the repeats share it (and so its upload and
    // its scaled copy), and a view sees them as the same picture.
    void repeatedCellsShareOneImage_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("full colour") << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("palette") << int(QImage::Format_Indexed8);
    }
    void repeatedCellsShareOneImage()
    {
        QFETCH(int, format);
        // Cells 0, 1, 0, 3 and a fifth that is cell 0 but for its last pixel.
        QImage sheet(160 * 5, 180, QImage::Format_ARGB32_Premultiplied);
        // The red values by cell are 0, 60, 0, 180 and 0. Even cells after the first are forced to
        // 0, since 60 · (2 % 4) would make cell 2 differ from cell 0.
        for (int x = 0; x < sheet.width(); ++x)
            for (int y = 0; y < 180; ++y)
                sheet.setPixel(x, y, qRgba(x / 160 % 2 == 0 && x / 160 != 0 ? 0 : 60 * (x / 160 % 4), 0, 0, 255));
        sheet.setPixel(160 * 4 + 159, 179, qRgba(60, 0, 0, 255));
        // The drawing has three colours, so turning it into a palette image loses nothing.
        sheet = sheet.convertToFormat(QImage::Format(format));
        const QList<QImage> cells = MascotCells::cut(sheet);
        QCOMPARE(cells.size(), 5);
        // Images have the same cache key only when they share their data; two separate copies with
        // equal pixels would differ. Cell 4 differs from cell 0 in its very last pixel, so a
        // comparison that stops early would wrongly join them.
        QCOMPARE(cells[2].cacheKey(), cells[0].cacheKey());
        QVERIFY(cells[1].cacheKey() != cells[0].cacheKey());
        QVERIFY(cells[3].cacheKey() != cells[1].cacheKey());
        QVERIFY(cells[4].cacheKey() != cells[0].cacheKey());
    }

    // A bundled sheet is read as the PNG it is: guessing its format would load every image
    // plugin of the system (and their libraries) at the mascot's first frame.
    void aBundledSheetLoadsNoImagePlugin()
    {
        // On Linux this file lists what is mapped into the process, and image plugins lie in a
        // directory named imageformats. If it can't be opened, the answer is false.
        const auto pluginsMapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
        };
        // A plugin loaded by an earlier test stays mapped, so the check after loading could no
        // longer tell who caused it.
        if (pluginsMapped())
            QSKIP("an earlier test loaded the image plugins");
        QVERIFY(!MascotCells::loadBundled(MascotSprites::sheetName("idle")).isNull());
        QVERIFY(!pluginsMapped());
    }

    // The bundled sheets are palette images and their cells stay so: a quarter of the memory of
    // full colour cells, for the five sheets an idle loop keeps.
    void bundledCellsKeepTheSheetsPalette()
    {
        const QList<QImage> &cells = MascotCells::shared().cells(MascotSprites::sheetName("idle"));
        QCOMPARE(cells.size(), 40);
        for (const QImage &cell : cells) {
            // One byte a pixel makes 28,800 bytes for a cell, against 115,200 at four bytes.
            QCOMPARE(cell.format(), QImage::Format_Indexed8);
            QCOMPARE(cell.size(), QSize(160, 180));
        }
    }

    // What is drawn is unchanged by the palette cells: every cell of every bundled sheet, scaled
    // to the chat mascot's size and kept at its own, equals the cell cut from the sheet turned
    // into premultiplied colour first.
    void bundledCellsDrawAsFullColourCells_data()
    {
        QTest::addColumn<QString>("sheet");
        QStringList names = MascotSprites::kindNames();
        names << QStringLiteral("idle");
        for (const QString &name : names) {
            QTest::newRow(qPrintable(name)) << MascotSprites::sheetName(name);
            if (MascotSprites::hasMirroredSheet(name))
                QTest::newRow(qPrintable(name + "_m")) << MascotSprites::sheetName(name) + QStringLiteral("_m");
        }
    }
    void bundledCellsDrawAsFullColourCells()
    {
        QFETCH(QString, sheet);
        // The expected picture is read straight from the resource, without the cache, so both
        // sides don't share the same cutting code.
        const QImage full = QImage(QStringLiteral(":/mascot/%1.png").arg(sheet)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!full.isNull());
        const int count = full.width() / MascotSprites::cellWidth;
        QCOMPARE(MascotCells::shared().cells(sheet).size(), count);
        for (const QSize pixels : {QSize(64, 72), QSize(MascotSprites::cellWidth, MascotSprites::cellHeight)}) {
            for (int i = 0; i < count; ++i) {
                const QImage cell = full.copy(i * MascotSprites::cellWidth, 0, MascotSprites::cellWidth, MascotSprites::cellHeight);
                // 64 x 72 keeps the shape of 160 x 180 at 0.4 of its size. At the cell's own size
                // nothing is scaled, so the pixels must match exactly there too.
                const QImage expected = cell.size() == pixels ? cell : cell.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                const QImage drawn = MascotCells::shared().scaledCell(sheet, i, pixels);
                // Checked first because the comparison below is meant for two images of the same
                // format.
                QCOMPARE(drawn.format(), QImage::Format_ARGB32_Premultiplied);
                QVERIFY2(drawn == expected, qPrintable(QStringLiteral("cell %1 at %2x%3").arg(i).arg(pixels.width()).arg(pixels.height())));
            }
        }
    }

    // However many sheets a long idle loop visits, only the ones used last are kept; the one in
    // use stays, one dropped long ago is decoded again when it comes back.
    void onlyTheSheetsUsedLastAreKept()
    {
        int loads = 0;
        MascotCells::shared().reset([&](const QString &) { ++loads; return sheet(320); });
        // Four more than the limit, so sheets have to be dropped whatever the limit is set to.
        const int visited = MascotCells::kKeptSheets + 4;
        for (int i = 0; i < visited; ++i) {
            QCOMPARE(MascotCells::shared().cells(QStringLiteral("MascotSprite_%1").arg(i)).size(), 2);
            // The first sheet is used all along, as the idle loop's own.
            MascotCells::shared().cell(QStringLiteral("MascotSprite_0"), 0);
        }
        QCOMPARE(MascotCells::shared().keptSheetCount(), MascotCells::kKeptSheets);
        // Sheet 0 is touched after each new sheet and so is never the oldest. Had it been dropped,
        // using it again would have loaded it and raised the count above one per sheet.
        QCOMPARE(loads, visited);
        MascotCells::shared().cell(QStringLiteral("MascotSprite_0"), 1);
        MascotCells::shared().cell(QStringLiteral("MascotSprite_%1").arg(visited - 1), 1);
        QCOMPARE(loads, visited);
        // Sheet 1 was used once, near the start, and is long gone, so it costs one more load. This
        // comes last because bringing it back pushes another sheet out.
        MascotCells::shared().cell(QStringLiteral("MascotSprite_1"), 1);
        QCOMPARE(loads, visited + 1);
    }
};

// The test classes are declared in this source and not in a header, so the output of moc is
// included at the end, after their definitions.
HALVERN_TEST(SpriteClipsTest)
HALVERN_TEST(SpriteCellsTest)
#include "SpriteClipsTest.moc"
