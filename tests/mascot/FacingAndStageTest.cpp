/*
 * Checks the mascot's turn between its two sides, the shared stage that entries compete for, and
 * the placing of the floating layer, all against exact numbers. The turn and the stored drop time
 * run on a virtual clock, so they move only when a test sets or advances it. The stage is one
 * object shared by the whole process, so its tests must leave it without owner or scene. The
 * geometry tests run from stored fractions to a place in the container and, through a drag, back
 * to fractions.
 */
#include "TestRegistry.h"

#include "mascot/core/MascotTime.h"
#include "mascot/pixel/MascotFacing.h"
#include "mascot/stage/FloatingLayerGeometry.h"
#include "mascot/stage/FloatingMascotLayerModel.h"
#include "mascot/stage/MascotStage.h"
#include "mascot/talking/TalkingMascotModel.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace halvern;

// The pixel mascot's side and its turn, on a virtual clock.
class MascotFacingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualMascotTime> time;
    // Declared after the clock it points to, so that it is also the first of the two to be
    // destroyed.
    std::unique_ptr<ScopedMascotTime> scope;

private slots:
    // A fresh clock for each test, so timers and elapsed time from one turn cannot reach the next
    // test.
    void init()
    {
        time = std::make_unique<ManualMascotTime>();
        scope = std::make_unique<ScopedMascotTime>(time.get());
    }
    void cleanup()
    {
        // The scope was given a raw pointer to the clock, so it has to go while the clock still
        // exists.
        scope.reset();
        time.reset();
    }

    void startsOnItsSideWithoutATurn()
    {
        MascotFacing facing;
        facing.setMood("happy");
        // Set before appear(), the side is a starting state and not a change, so no turn is due.
        facing.setMirrored(true);
        facing.appear();
        QVERIFY(facing.shownMirrored());
        QVERIFY(!facing.turning());
        QCOMPARE(facing.spriteName(), QString("happy"));
    }

    void flipPlaysTheTurnThenShowsTheNewSide()
    {
        MascotFacing facing;
        facing.setMood("thinking");
        facing.appear();
        facing.setMirrored(true);
        QVERIFY(facing.turning());
        QCOMPARE(facing.spriteName(), QString("turn"));
        QVERIFY(!facing.shownMirrored()); // the old side while turning
        // A mood change during the turn is not shown until it ends.
        facing.setMood("love");
        QCOMPARE(facing.spriteName(), QString("turn"));
        // The turn takes 889 ms: at 888 it is still playing, and one more millisecond ends it. The
        // new side and the mood set meanwhile then show together.
        time->advance(888);
        QVERIFY(facing.turning());
        time->advance(1);
        QVERIFY(!facing.turning());
        QVERIFY(facing.shownMirrored());
        QCOMPARE(facing.spriteName(), QString("love"));
    }

    void flippingBackCancelsTheTurnAndAnotherFlipStartsAfresh()
    {
        MascotFacing facing;
        facing.appear();
        facing.setMirrored(true);
        time->advance(500);
        facing.setMirrored(false);
        QVERIFY(!facing.turning());
        QVERIFY(!facing.shownMirrored());
        time->advance(1000); // the cancelled turn never lands
        QVERIFY(!facing.shownMirrored());
        facing.setMirrored(true);
        QVERIFY(facing.turning());
        // The second turn needs its full 889 ms again. Had the 500 ms spent on the cancelled one
        // counted, it would already be over here.
        time->advance(888);
        QVERIFY(facing.turning());
        time->advance(1);
        QVERIFY(facing.shownMirrored());
    }

    void withoutMotionTheSideChangesAtOnce()
    {
        MascotFacing facing;
        // Must come before the flip, since the flip is what chooses between a turn and an
        // immediate change.
        facing.setMotionAllowed(false);
        facing.appear();
        facing.setMirrored(true);
        QVERIFY(!facing.turning());
        QVERIFY(facing.shownMirrored());
    }

    void aMascotThatGoesLeavesNoTurnBehind()
    {
        auto facing = std::make_unique<MascotFacing>();
        facing->appear();
        facing->setMirrored(true);
        // The running turn holds exactly one timer, and destroying the object has to withdraw it.
        QCOMPARE(time->pendingTimers(), 1);
        facing.reset();
        QCOMPARE(time->pendingTimers(), 0);
        // Runs the clock past the time the turn would have ended; a callback still held would now
        // reach a destroyed object.
        time->advance(2000);
    }
};

// Stage ownership and the floating layer's geometry.
class MascotStageTest : public QObject {
    Q_OBJECT

    static MascotScene scene(MascotMood mood)
    {
        // Only the mood is set, so two scenes made here with the same mood compare equal.
        MascotScene s;
        s.baseMood = mood;
        return s;
    }

private slots:
    // Both parts are cleared because a test may have set the scene directly on the stage as well
    // as through an entry.
    void cleanup()
    {
        auto &stage = MascotStage::shared();
        stage.setOwner(std::nullopt);
        stage.setScene(std::nullopt);
    }

    void latestEntryOwnsTheStageAndLeavingEmptiesIt()
    {
        auto &stage = MascotStage::shared();
        MascotStageEntry a, b;
        // An entry counts as on screen unless told otherwise, so both are taken off before
        // componentComplete(); otherwise completing them would already claim the stage.
        a.setOnScreen(false);
        b.setOnScreen(false);
        a.componentComplete();
        b.componentComplete();
        // Scenes set while off screen are kept by the entry and reach the stage when it takes
        // ownership.
        a.setScene(scene(MascotMood::happy));
        b.setScene(scene(MascotMood::love));
        a.setOnScreen(true);
        QCOMPARE(stage.owner(), a.id());
        b.setOnScreen(true);
        QCOMPARE(stage.owner(), b.id());
        QCOMPARE(stage.scene()->baseMood, MascotMood::love);
        a.setScene(scene(MascotMood::crying)); // A no longer owns it
        QCOMPARE(stage.scene()->baseMood, MascotMood::love);
        b.setScene(scene(MascotMood::proud));
        QCOMPARE(stage.scene()->baseMood, MascotMood::proud);
        // The stage becomes empty and does not fall back to A, although A is still on screen. With
        // no scene set, shownScene() gives the idle one.
        b.setOnScreen(false);
        QVERIFY(!stage.owner());
        QVERIFY(!stage.scene());
        QCOMPARE(stage.shownScene(), MascotScene::idle().toVariant());
        a.setOnScreen(false); // changes nothing
        QVERIFY(!stage.owner());
    }

    void equalSceneNotifiesNobody()
    {
        auto &stage = MascotStage::shared();
        MascotStageEntry a;
        a.setScene(scene(MascotMood::happy));
        a.componentComplete();
        // Attached after the first scene is in place, so only the two repeats are counted: one
        // through the entry and one straight to the stage.
        QSignalSpy spy(&stage, &MascotStage::sceneChanged);
        a.setScene(scene(MascotMood::happy));
        stage.setScene(scene(MascotMood::happy));
        QCOMPARE(spy.count(), 0);
    }

    void destroyedOwnerReleasesTheStage()
    {
        {
            MascotStageEntry a;
            // Completing is enough to become owner here, because the entry is on screen from the
            // start.
            a.componentComplete();
            QVERIFY(MascotStage::shared().owner());
        }
        QVERIFY(!MascotStage::shared().owner());
    }

    void sceneRoundTripsThroughItsQmlForm()
    {
        MascotScene s;
        s.baseMood = MascotMood::working;
        s.status = MascotLine{"status", MascotMood::proud};
        s.statusID = QStringLiteral("run-1");
        // The cue has no line, so the missing optional has to survive the conversion too.
        s.cue = MascotCue{4, std::nullopt, MascotMood::shy};
        s.tips = {{MascotLine{"t1", MascotMood::happy}, MascotLine{"t2", MascotMood::love}}};
        s.busyLines = {MascotLine{"b", MascotMood::working}};
        // Differs from the idle scene's true, so a conversion that loses this field and falls back
        // to true would show.
        s.canDoze = false;
        const MascotScene back = MascotScene::fromVariant(s.toVariant());
        // Compared field by field first, so a failure names the field; the whole comparison
        // follows.
        QCOMPARE(back.baseMood, s.baseMood);
        QCOMPARE(back.status, s.status);
        QCOMPARE(back.statusID, s.statusID);
        QCOMPARE(back.cue, s.cue);
        QCOMPARE(back.tips, s.tips);
        QCOMPARE(back.busyLines, s.busyLines);
        QCOMPARE(back.canDoze, s.canDoze);
        QVERIFY(back == s);
        // Shows that the comparison can also say no, without which the check above would prove
        // little.
        QVERIFY(!(MascotScene::idle() == s));
        QVERIFY(MascotScene::idle().canDoze);
    }

    void layerGeometry_data()
    {
        QTest::addColumn<QSizeF>("container");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("freeX");
        QTest::addColumn<double>("dockY");
        QTest::addColumn<QPointF>("place");
        QTest::addColumn<bool>("leading");
        QTest::addColumn<QPointF>("offset");
        // The margins are 24 at the sides and bottom and 72 at the top. x = 24 + (1000 - 48 - 100)
        // * 0.5 = 450, and y = 72 + (700 - 72 - 24 - 100) * 1 = 576. The mascot's centre is at
        // 500, exactly the middle, which counts as trailing, so the x offset is measured from the
        // right edge: -(1000 - 450 - 100) = -450.
        QTest::newRow("s100 middle bottom") << QSizeF(1000, 700) << 100.0 << 0.5 << 1.0 << QPointF(450, 576) << false
                                            << QPointF(-450, 576);
        QTest::newRow("leading corner") << QSizeF(1000, 700) << 100.0 << 0.0 << 0.0 << QPointF(24, 72) << true
                                        << QPointF(24, 72);
        // The width left over is 120 - 48 - 100 = -28, which counts as 0, so x stays 24 whatever
        // the fraction. The centre, 74, is past the middle, 60, and the trailing offset comes out
        // as +4.
        QTest::newRow("narrow container") << QSizeF(120, 700) << 100.0 << 1.0 << 0.0 << QPointF(24, 72) << false
                                          << QPointF(-(120 - 24 - 100), 72);
        QTest::newRow("short container") << QSizeF(1000, 150) << 100.0 << 0.3 << 1.0 << QPointF(24 + 852 * 0.3, 72)
                                         << true << QPointF(24 + 852 * 0.3, 72);
        // compute() does not clamp fractions: 1.5 gives x = 24 + 1278 = 1302 and -0.5 gives y =
        // -180. Limits are applied in settle().
        QTest::newRow("stored fraction outside") << QSizeF(1000, 700) << 100.0 << 1.5 << -0.5
                                                 << QPointF(24 + 852 * 1.5, 72 - 252) << false
                                                 << QPointF(-(1000 - (24 + 852 * 1.5) - 100), 72 - 252);
        QTest::newRow("small mascot") << QSizeF(800, 600) << 40.0 << 1.0 << 1.0 << QPointF(736, 536) << false
                                      << QPointF(-24, 536);
    }
    void layerGeometry()
    {
        QFETCH(QSizeF, container);
        QFETCH(double, size);
        QFETCH(double, freeX);
        QFETCH(double, dockY);
        QFETCH(QPointF, place);
        QFETCH(bool, leading);
        QFETCH(QPointF, offset);
        const auto g = FloatingLayerGeometry::compute(container, size, freeX, dockY);
        QCOMPARE(QPointF(g.x, g.y), place);
        QCOMPARE(g.leading, leading);
        QCOMPARE(g.offset(container.width(), size), offset);
    }

    void dragSettlesWithinTheLimits()
    {
        const auto g = FloatingLayerGeometry::compute(QSizeF(1000, 700), 100, 0.5, 0.5);
        const auto beyond = g.settle(QPointF(5000, -5000));
        QCOMPARE(beyond.freeX, 1.0);
        QCOMPARE(beyond.dockY, 0.0);
        // The start is (450, 324). Moving by (-213, 126) gives (237, 450), so freeX = (237 - 24) /
        // 852 = 0.25 and dockY = (450 - 72) / 504 = 0.75.
        const auto moved = g.settle(QPointF(-213, 126));
        QCOMPARE(moved.freeX, 0.25);
        QCOMPARE(moved.dockY, 0.75);
        // No free range: the spans count as 1 and the place stays at the limit.
        const auto tight = FloatingLayerGeometry::compute(QSizeF(100, 100), 100, 0.7, 0.7).settle(QPointF(30, 30));
        QCOMPARE(tight.freeX, 0.0);
        QCOMPARE(tight.dockY, 0.0);
    }

    void dropStoresTheFractionsAndTheDropTime()
    {
        ManualMascotTime time(5000);
        ScopedMascotTime scope(&time);
        FloatingMascotLayerModel layer;
        layer.setContainerWidth(1000);
        layer.setContainerHeight(700);
        layer.setSize(100);
        QCOMPARE(layer.position(), QPointF(876, 576)); // our default: the bottom trailing corner
        layer.dragMoved(-100, -50);
        QVERIFY(layer.dragging());
        QCOMPARE(layer.position(), QPointF(776, 526));
        // Drag distances are totals from where the drag began, not steps: 876 - 426 = 450 and 576
        // - 252 = 324, which are the fractions 0.5 and 0.5. Added to the earlier move, they would
        // give a different place.
        layer.dragEnded(-426, -252);
        QVERIFY(!layer.dragging());
        QCOMPARE(layer.freeX(), 0.5);
        QCOMPARE(layer.dockY(), 0.5);
        // The fallback of -1 cannot be a settled fraction, so a value that was never stored fails
        // here.
        QCOMPARE(UserDefaults::standard().numberOr(FloatingMascotLayerModel::freeXKey, -1), 0.5);
        QCOMPARE(TalkingMascotShared::instance().dragEndedAt, qint64(5000));
    }
};

// The moc output included below needs the full class definitions, so it stays at the end of the
// file.
HALVERN_TEST(MascotFacingTest)
HALVERN_TEST(MascotStageTest)
#include "FacingAndStageTest.moc"
