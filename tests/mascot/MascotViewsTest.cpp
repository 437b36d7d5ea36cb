/*
 * Loads the mascot's QML views offscreen and drives the sprite item directly, checking layout,
 * pixels, frame timing, sheet decoding and clicks. A mood and the time since it began select a
 * frame; the frame names a sheet, and the sheet is fetched through a shared cache whose loader a
 * test can replace. Tests of exact frame numbers use a virtual clock, while those that need window
 * activation, rendering or a worker thread poll or wait in real time. Motion settings, sheets and
 * user defaults are shared by the process, so tests that change them must put them back or rely on
 * init().
 */
#include "OffscreenQml.h"
#include "QmlLoad.h"
#include "TestRegistry.h"

#include "mascot/core/MascotTime.h"
#include "mascot/pixel/MascotMotion.h"
#include "mascot/pixel/PixelPalette.h"
#include "mascot/sprites/MascotCells.h"
#include "mascot/sprites/MascotFramePulse.h"
#include "mascot/sprites/SpriteMascotView.h"
#include "mascot/talking/TalkingMascotModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QMutex>
#include <QQuickWindow>
#include <QQuickItemGrabResult>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace halvern;

namespace {

// Collects every warning printed while it lives.
class WarningSink {
public:
    // One sink at a time: the constructor takes over the static pointer and the destructor clears
    // it. While it lives, messages go to the list and not on to the previous handler.
    WarningSink()
    {
        s_sink = &warnings;
        m_previous = qInstallMessageHandler(collect);
    }
    ~WarningSink()
    {
        // The handler is put back before the pointer is cleared, the reverse of the constructor's
        // order.
        qInstallMessageHandler(m_previous);
        s_sink = nullptr;
    }
    QStringList warnings;

private:
    // Debug and info messages are dropped, so anything more severe than those counts as a warning.
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_sink && type != QtDebugMsg && type != QtInfoMsg)
            s_sink->append(message);
    }
    // Static because Qt takes a plain function pointer as message handler, which cannot carry an
    // object.
    static inline QStringList *s_sink = nullptr;
    QtMessageHandler m_previous;
};

// Renders the window and converts the result to one known format, so pixels can be compared as
// plain QRgb values.
QImage grab(QQuickWindow &window)
{
    return window.grabWindow().convertToFormat(QImage::Format_ARGB32);
}

// Where to write review pictures, when asked for (HALVERN_MASCOT_SHOTS=<folder>).
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("HALVERN_MASCOT_SHOTS");
    // An empty path tells the callers to write nothing. The folder itself is not created here.
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

} // namespace

// Counts the hover moves Qt hands an item under a pointer that does not move.
class HoverCounter : public QQuickItem {
public:
    // Qt delivers hover events only to items that ask for them; without this the count would stay
    // 0 and prove nothing.
    explicit HoverCounter(QQuickItem *parent) : QQuickItem(parent) { setAcceptHoverEvents(true); }
    int moves = 0;

protected:
    void hoverMoveEvent(QHoverEvent *) override { ++moves; }
};

// The mascot's views offscreen: they load without warnings, draw palette pixels where the layout
// says, stay transparent without a sheet, and react to clicks.
class MascotViewsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("HALVERN_NO_DESKTOP_SETTINGS", "1");
        // Both are set explicitly so that the animation tests do not depend on the desktop's own
        // settings.
        MascotMotion::shared().setReducedMotion(false);
        MascotMotion::shared().setActive(true);
    }
    // Clears what earlier tests left in the shared state, such as a greeting already given or a
    // sheet loader that refers to another test's locals.
    void init()
    {
        TalkingMascotShared::resetForTests();
        MascotCells::shared().reset();
    }

    void viewsLoadWithoutWarnings_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QVariantMap>("properties");
        // These moods share one set of properties. The mirrored flag is set as well, so loading
        // covers the mirrored side.
        for (const QString &mood : QStringList{"idle", "working", "thinking", "sleepy", "offline", "celebrate"})
            QTest::newRow(qPrintable("PixelMascot " + mood))
                << "Halvern.Mascot/PixelMascot" << QVariantMap{{"mood", mood}, {"size", 52}, {"mirrored", true}};
        QTest::newRow("TalkingMascot") << "Halvern.Mascot/TalkingMascot"
                                       << QVariantMap{{"size", 40}, {"baseMood", "happy"}, {"bubbleOutward", true}};
        QTest::newRow("MascotBubble") << "Halvern.Mascot/MascotBubble" << QVariantMap{{"text", "Hello"}};
        QTest::newRow("MascotIllustration wave") << "Halvern.Mascot/MascotIllustration"
                                                 << QVariantMap{{"art", "wave"}, {"artHeight", 200}};
        QTest::newRow("MascotIllustration sit") << "Halvern.Mascot/MascotIllustration"
                                                << QVariantMap{{"art", "sit"}, {"artHeight", 140}};
        QTest::newRow("FloatingMascotLayer") << "Halvern.Mascot/FloatingMascotLayer" << QVariantMap{{"width", 600},
                                                                                                {"height", 400}};
        QTest::newRow("ChatMascot without a screen") << "Halvern.Chat/ChatMascot" << QVariantMap{};
        QTest::newRow("ChatEmptyState") << "Halvern.Chat/ChatEmptyState" << QVariantMap{{"width", 500}, {"height", 500}};
        QTest::newRow("ChatBottomArea") << "Halvern.Chat/ChatBottomArea" << QVariantMap{{"width", 600}};
        QTest::newRow("StartComposer") << "Halvern.Chat/StartComposer" << QVariantMap{{"width", 600}};
    }
    void viewsLoadWithoutWarnings()
    {
        QFETCH(QString, component);
        QFETCH(QVariantMap, properties);
        {
            // A component with errors cannot be created safely in this Qt: report them first.
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
            // Turns "Halvern.Mascot/PixelMascot" into the folder "Halvern/Mascot" and, below, the
            // file "PixelMascot.qml".
            const QString path = component.section('/', 0, 0).replace('.', '/');
            QQmlComponent check(&engine, QUrl("qrc:/qt/qml/" + path + "/" + component.section('/', 1) + ".qml"));
            QVERIFY2(!check.isError(), qPrintable(check.errorString()));
        }
        const QStringList warnings = test::loadQmlAndCollectWarnings(component, properties);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void spriteLayoutScalesDropsAndCentres_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<QRectF>("rect");
        // The cell is 160 by 180 for a size of 100 and scales with it. It is centred, x = (100 -
        // 160) / 2 = -30, and stands on the box's lower edge dropped by 8% of the size: y = 100 -
        // 180 + 8 = -72. At size 40 the drop is 3.2 and y is -28.8.
        QTest::newRow("100") << 100.0 << QRectF(-30, -72, 160, 180);
        QTest::newRow("40") << 40.0 << QRectF(-12, 40 - 72 + 3.2, 64, 72);
        QTest::newRow("52") << 52.0 << QRectF(-15.6, 52 - 93.6 + 4.16, 83.2, 93.6);
    }
    void spriteLayoutScalesDropsAndCentres()
    {
        QFETCH(qreal, size);
        QFETCH(QRectF, rect);
        SpriteMascotView view;
        view.setSize(size);
        const QRectF r = view.spriteRect();
        // Compared with a tolerance because scaled values such as 93.6 have no exact binary form.
        QVERIFY(qAbs(r.x() - rect.x()) < 1e-9 && qAbs(r.y() - rect.y()) < 1e-9);
        QVERIFY(qAbs(r.width() - rect.width()) < 1e-9 && qAbs(r.height() - rect.height()) < 1e-9);
        // The layout width is the size alone; the sprite's overhang on both sides takes no room.
        QCOMPARE(view.implicitWidth(), size);
    }

    void spriteDrawsPalettePixelsAndFlips()
    {
        test::OffscreenQml qml;
        QVERIFY(qml.load("qrc:/qt/qml/Halvern/Mascot/PixelMascot.qml", {{"mood", "thinking"}, {"size", 100}},
                         QSize(100, 100), false));
        auto *sprite = qml.root->findChild<SpriteMascotView *>("mascotSprite");
        QVERIFY(sprite);
        // Leaves room for the overhang: at size 100 the sprite covers x 30 to 190 and y 48 to 228,
        // inside the 220 by 240 window.
        qml.root->setPosition(QPointF(60, 120));
        qml.window.resize(220, 240);
        qml.window.setColor(QColor("#203040")); // not a palette colour
        QTest::qWait(50);
        const QImage picture = grab(qml.window);
        // Every opaque pixel in the sprite's area is a palette colour (scaling blends edges, so
        // count exact matches), and far outside the sprite nothing is drawn.
        QSet<QRgb> palette;
        for (const QColor &c : pixelPalette())
            palette.insert(c.rgb());
        int exact = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                exact += palette.contains(picture.pixel(x, y)) ? 1 : 0;
        QVERIFY2(exact > 2000, qPrintable(QString::number(exact)));
        // Outside the sprite's rectangle, so this is the window's own colour. That it is no
        // palette colour also means the background added nothing to the count.
        const QRgb corner = picture.pixel(2, 2);
        QVERIFY(!palette.contains(corner));
        if (const QString path = shotPath("thinking.png"); !path.isEmpty())
            picture.save(path);
        // Mirrored: the mirrored sheet, and the picture flipped.
        qml.root->setProperty("mirrored", true);
        // Polled, since the view may show the new side only some frames after the property
        // changes.
        QTRY_COMPARE(sprite->currentFrame()->sheet, QString("MascotSprite_thinking_m"));
    }

    void missingSheetIsTransparentAndKeepsTheLayout()
    {
        int loads = 0;
        // A null image stands for a sheet that cannot be loaded, and the counter shows how often
        // it was asked for.
        MascotCells::shared().reset([&](const QString &) { ++loads; return QImage(); });
        test::OffscreenQml qml;
        QVERIFY(qml.load("qrc:/qt/qml/Halvern/Mascot/PixelMascot.qml", {{"mood", "happy"}, {"size", 52}},
                         QSize(120, 120), false));
        QCOMPARE(qml.root->width(), 52.0);
        const QImage picture = grab(qml.window);
        // This pixel lies inside the sprite's rectangle, while the far corner lies outside it (the
        // sprite ends near x = 68). One colour throughout therefore means that nothing was drawn.
        const QRgb background = picture.pixel(1, 1);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                QCOMPARE(picture.pixel(x, y), background);
        // Tried again at the next frames.
        const int before = loads;
        // A failed load must not be remembered as final, or a sheet that becomes available later
        // would never appear.
        QTRY_VERIFY(loads > before);
    }

    void notAnimatingShowsTheFirstFrameWithoutATimer()
    {
        ManualMascotTime time;
        ScopedMascotTime scope(&time);
        SpriteMascotView view;
        view.setMood("working");
        view.componentComplete();
        QVERIFY(!view.timerActive());
        // Five seconds would be frame 90 for a playing clip; here the number has to stay 0 even
        // when tick() is called.
        time.advance(5000);
        view.tick();
        QCOMPARE(view.frameNumber(), qint64(0));
        QCOMPARE(view.currentFrame()->index, 0);
    }

    void frameClockRunsAtEighteenAndRestartsOnlyOnANewName()
    {
        ManualMascotTime time;
        ScopedMascotTime scope(&time);
        QQuickWindow window;
        SpriteMascotView view(window.contentItem());
        view.setMood("working");
        view.setAnimating(true);
        view.componentComplete();
        QVERIFY(!view.timerActive()); // in no window shown in front
        window.show();
        window.requestActivate();
        // Activation comes through the event loop, so it is polled. The waiting does not shift the
        // numbers below, as frames are counted on the virtual clock.
        QTRY_VERIFY(view.timerActive());
        time.advance(1000);
        view.tick();
        // Frame number = elapsed ms * 18 / 1000, rounded down, so 1000 ms gives 18.
        QCOMPARE(view.frameNumber(), qint64(18));
        QCOMPARE(view.currentFrame()->index, 18);
        // The same name again keeps counting; a new clip of the same name too.
        view.setMood("working");
        view.setMirrored(true);
        time.advance(500);
        view.tick();
        // 1500 ms since the clip began give 27. A restart at the mirroring would have given 9.
        QCOMPARE(view.frameNumber(), qint64(27));
        // A new name starts at its first frame.
        view.setMood("thinking");
        QCOMPARE(view.frameNumber(), qint64(0));
        // 111 * 18 / 1000 = 1.998, so this is still frame 1.
        time.advance(111);
        view.tick();
        QCOMPARE(view.frameNumber(), qint64(1));
        view.setAnimating(false);
        QVERIFY(!view.timerActive());
        QCOMPARE(view.frameNumber(), qint64(0));
    }

    // While a stream's updates pulse, the picture moves on with them and the frame clock's own
    // ticks draw nothing; once they stop, the clock draws again.
    void pulsesCarryThePictureWhileTheyCome()
    {
        ManualMascotTime time;
        ScopedMascotTime scope(&time);
        QQuickWindow window;
        window.resize(120, 120);
        SpriteMascotView view(window.contentItem());
        view.setMood("working");
        view.setAnimating(true);
        view.componentComplete();
        window.show();
        window.requestActivate();
        QTRY_VERIFY(view.timerActive());
        time.advance(1000);
        // clockTick() is the frame clock's own entry, which pulses can hold back; the other tests
        // call tick(), which moves the picture directly.
        view.clockTick();
        QCOMPARE(view.frameNumber(), qint64(18));
        MascotFramePulse::shared().pulse();
        // At 1060 ms frame 19 is due (19.08), but a pulse came only 60 ms ago, so the clock leaves
        // the picture at 18 and the next pulse moves it to 19.
        time.advance(60);
        view.clockTick();
        QCOMPARE(view.frameNumber(), qint64(18));
        MascotFramePulse::shared().pulse();
        QCOMPARE(view.frameNumber(), qint64(19));
        // Half a second without a pulse hands the picture back to the clock: 1560 * 18 / 1000 =
        // 28.08, so frame 28.
        time.advance(500);
        view.clockTick();
        QCOMPARE(view.frameNumber(), qint64(28));
    }

    // A sheet the clip is about to reach is decoded off the main thread before its first frame:
    // the idle loop's first look-around starts at frame 160.
    void sheetAheadIsDecodedBeforeItsFirstFrame()
    {
        // Atomic because the loader runs on a worker while the test reads the values.
        std::atomic<int> loads = 0;
        std::atomic<bool> onMainThread = false;
        // Declared after the counters the loader refers to, so the loader is removed before they
        // go, also when a check returns early.
        const auto restore = qScopeGuard([] { MascotCells::shared().reset(); });
        MascotCells::shared().reset([&](const QString &name) {
            if (name == QLatin1String("MascotSprite_lookAround")) {
                ++loads;
                if (QThread::currentThread() == qApp->thread())
                    onMainThread = true;
            }
            QImage sheet(160 * 40, 180, QImage::Format_ARGB32_Premultiplied);
            sheet.fill(Qt::red);
            return sheet;
        });
        ManualMascotTime time;
        ScopedMascotTime scope(&time);
        SpriteMascotView view;
        view.setMood("idle");
        view.setAnimating(true);
        view.componentComplete();
        // Integer division gives 7222 ms, which is frame 129 and so 31 frames before the
        // look-around. At 18 frames a second that is too early to fetch its sheet.
        time.advance(130 * 1000 / 18);
        view.tick();
        QCOMPARE(view.currentFrame()->sheet, QString("MascotSprite_idle"));
        QCOMPARE(loads.load(), 0); // more than a second away
        // Now at 8333 ms, frame 149: 11 frames or about 0.6 s ahead, near enough for the decode to
        // start although the idle sheet is still shown.
        time.advance(20 * 1000 / 18);
        view.tick();
        QCOMPARE(view.currentFrame()->sheet, QString("MascotSprite_idle"));
        // Under way on a worker, with a second to go.
        QTRY_COMPARE(loads.load(), 1);
        // Now at 8999 ms, frame 161, just past the look-around's start at 160.
        time.advance(12 * 1000 / 18);
        view.tick();
        QCOMPARE(view.currentFrame()->sheet, QString("MascotSprite_lookAround"));
        // The sheet is there at once and the load count stays at 1, so the early decode is used
        // and not repeated.
        QVERIFY(!view.currentImage().isNull());
        QCOMPARE(loads.load(), 1);
        QVERIFY(!onMainThread);
    }

    // A new mood's first sheet is decoded on a worker; until it is ready the picture shown stays,
    // and the main thread never waits for it.
    void newMoodsSheetIsDecodedOnAWorkerWhileThePictureStays()
    {
        std::atomic<bool> release = false;
        std::atomic<bool> decodedOnMainThread = false;
        // The worker may still be waiting in the loader when a check fails, so it is let go first
        // and the loader replaced afterwards.
        const auto restore = qScopeGuard([&] {
            release = true;
            MascotCells::shared().reset();
        });
        MascotCells::shared().reset([&](const QString &name) {
            QImage sheet(160 * 24, 180, QImage::Format_ARGB32_Premultiplied);
            if (name == QLatin1String("MascotSprite_happy")) {
                if (QThread::currentThread() == qApp->thread())
                    decodedOnMainThread = true;
                // Holds the decode until the test allows it. On the main thread this loop would
                // never end, because that is the thread that sets the flag.
                while (!release)
                    QThread::msleep(5);
                sheet.fill(Qt::green);
            } else {
                sheet.fill(Qt::red);
            }
            return sheet;
        });
        ManualMascotTime time;
        ScopedMascotTime scope(&time);
        SpriteMascotView view;
        view.setMood("working");
        view.setAnimating(true);
        view.componentComplete();
        // There is no earlier picture to keep at this point, so the first sheet has to be
        // available straight away.
        QCOMPARE(view.currentImage().pixel(0, 0), QColor(Qt::red).rgb());
        view.setMood("happy");
        // Frame and picture differ on purpose here: the frame already names the new sheet while
        // the image is still the old red one.
        QCOMPARE(view.currentFrame()->sheet, QString("MascotSprite_happy"));
        QCOMPARE(view.currentImage().pixel(0, 0), QColor(Qt::red).rgb());
        // Further ticks must neither wait for the worker nor blank the picture; 200 ms is frame 3
        // of the new clip.
        time.advance(200);
        view.tick();
        QCOMPARE(view.currentImage().pixel(0, 0), QColor(Qt::red).rgb());
        release = true;
        // Polled because the result returns from the worker through the event loop.
        QTRY_COMPARE(view.currentImage().pixel(0, 0), QColor(Qt::green).rgb());
        QVERIFY(!decodedOnMainThread);
    }

    // Qt hands the pointer's hover to the window's items again after every frame that changed an
    // item, in case one moved under it; a frame of the playing sprite moves nothing, so it swaps
    // the picture in the frame's sync without marking the item changed, and no hover is re-sent.
    void aSpriteFrameResendsNoHover()
    {
        QQuickWindow window;
        window.resize(220, 240);
        // Fills the window, so the pointer placed below is over it and any hover that is sent
        // again gets counted.
        HoverCounter under(window.contentItem());
        under.setSize(QSizeF(220, 240));
        SpriteMascotView view(window.contentItem());
        view.setPosition(QPointF(60, 60));
        view.setMood("working");
        view.setAnimating(true);
        view.componentComplete();
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(view.timerActive());
        QTest::mouseMove(&window, QPoint(20, 200));
        QTRY_VERIFY(view.currentFrame().has_value());
        // Lets the hover moves caused by showing the window and placing the mouse pass before
        // counting starts.
        QTest::qWait(200);

        const QImage before = window.grabWindow();
        int frames = 0;
        // With the test object as context, a signal emitted on a render thread is queued to the
        // test's thread, so the plain counter is used by one thread only.
        connect(&window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        // Zeroed after the grab, which renders a frame of its own.
        under.moves = 0;
        QTest::qWait(700);
        const int moves = under.moves;
        const QImage after = window.grabWindow();

        // 700 ms at 18 frames a second is about 12 frames; asking for 6 leaves room for a slow
        // machine.
        QVERIFY2(frames >= 6, qPrintable(QString::number(frames)));
        // Without this, a sprite that had stopped would pass the hover check for the wrong reason.
        QVERIFY(before != after); // the picture moved on
        QVERIFY2(moves == 0, qPrintable(QStringLiteral("%1 hover moves over %2 frames").arg(moves).arg(frames)));
    }

    // Behind another window the frame clock stops, and comes back with the window in front.
    void frameClockStopsWhileItsWindowIsNotActive()
    {
        QQuickWindow window;
        window.resize(120, 120);
        SpriteMascotView view(window.contentItem());
        view.setMood("working");
        view.setAnimating(true);
        view.componentComplete();
        window.show();
        window.requestActivate();
        QTRY_VERIFY(window.isActive());
        QTRY_VERIFY(view.timerActive());
        // Also behind a window of its own (as the settings window is, for the main window's).
        QQuickWindow other;
        other.setTransientParent(&window);
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        // Waits until the focus has really moved, so the stopped clock can be put down to the
        // other window.
        QTRY_COMPARE(QGuiApplication::focusWindow(), &other);
        QTRY_VERIFY(!view.timerActive());
        window.requestActivate();
        QTRY_VERIFY(view.timerActive());
    }

    void talkingMascotShowsItsBubbleAndAnswersClicks()
    {
        // Nine in the morning local time, which selects the morning greeting checked further down.
        ManualMascotTime time(QDateTime(QDate(2026, 3, 2), QTime(9, 0)).toMSecsSinceEpoch());
        ScopedMascotTime scope(&time);
        // Created before the QML is loaded, so warnings from loading count as well.
        WarningSink sink;
        test::OffscreenQml qml;
        QVERIFY(qml.load("qrc:/qt/qml/Halvern/Mascot/TalkingMascot.qml", {{"size", 40}, {"baseMood", "idle"}},
                         QSize(320, 120), false));
        // The bubble extends to negative x, left of the 40-wide box, so the mascot is moved right
        // to keep it inside the window.
        qml.root->setPosition(QPointF(240, 60));
        auto *model = qml.root->findChild<TalkingMascotModel *>();
        auto *bubble = qml.root->findChild<QQuickItem *>("mascotBubble");
        QVERIFY(model && bubble);
        QVERIFY(!bubble->isVisible());
        qml.root->setProperty("cue", MascotCue{1, MascotLine{"Working on it", MascotMood::working}, MascotMood::happy}
                                         .toVariant());
        QCOMPARE(model->bubble(), QString("Working on it"));
        // Checked right away and not polled: the property change has to reach the model and the
        // bubble in the same call.
        QVERIFY(bubble->isVisible());
        // The bubble hangs left of the mascot, ending size + 4 left of the box's right edge.
        QCOMPARE(bubble->x() + bubble->width(), 40.0 - 40.0 - 4.0);
        QTest::qWait(300);
        if (const QString path = shotPath("talking.png"); !path.isEmpty())
            grab(qml.window).save(path);
        // Lines expire on the virtual clock; the 300 ms of real waiting above does not count
        // towards them.
        time.advance(4000);
        QVERIFY(!bubble->isVisible());
        // A click is a tap: the first one greets.
        auto *button = qml.root->findChild<QQuickItem *>("mascotButton");
        test::clickCentre(button);
        QCOMPARE(model->bubble(), localized("mascot.greet.morning"));
        // Lets the greeting run out, so the next text can only come from the long press.
        time.advance(5000);
        // A long press pets, and its own release is no tap.
        const QPoint centre = button->mapToScene(QPointF(20, 20)).toPoint();
        QTest::mousePress(&qml.window, Qt::LeftButton, Qt::NoModifier, centre);
        // The press is timed by real waiting, as the virtual clock stands still here. The button's
        // long-press delay has to be shorter than this.
        QTest::qWait(650);
        QTest::mouseRelease(&qml.window, Qt::LeftButton, Qt::NoModifier, centre);
        // Read after the release: had that counted as a tap, a tap's line would have replaced this
        // one.
        QCOMPARE(model->bubble(), localized("mascot.pet1"));
        QCOMPARE(model->face(), MascotMood::love);
        // At an accessibility text size the bubble is not drawn; the line is still there.
        MascotMotion::shared().setAccessibilityTextSize(true);
        QVERIFY(!bubble->isVisible());
        QCOMPARE(model->accessibleValue(), localized("mascot.pet1"));
        // The setting is shared by the process, so it goes back before the test ends.
        MascotMotion::shared().setAccessibilityTextSize(false);
        QVERIFY2(sink.warnings.isEmpty(), qPrintable(sink.warnings.join('\n')));
    }

    void illustrationHeightsAndTheCap_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<qreal>("artHeight");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("height");
        QTest::newRow("sit") << "sit" << 140.0 << 1.0 << 140.0;
        QTest::newRow("wave") << "wave" << 200.0 << 1.0 << 200.0;
        // Uncapped, the height would be 200 * 2.5 = 500.
        QTest::newRow("wave capped") << "wave" << 200.0 << 2.5 << 280.0;
    }
    void illustrationHeightsAndTheCap()
    {
        QFETCH(QString, art);
        QFETCH(qreal, artHeight);
        QFETCH(qreal, scale);
        QFETCH(qreal, height);
        // Set before loading, so the illustration has its scaled height from the start.
        MascotMotion::shared().setTextScale(scale);
        test::OffscreenQml qml;
        QVERIFY(qml.load("qrc:/qt/qml/Halvern/Mascot/MascotIllustration.qml", {{"art", art}, {"artHeight", artHeight}},
                         QSize(400, 320), false));
        QTRY_COMPARE(qml.root->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(qml.root->height(), height);
        // The width keeps the 160 to 180 proportion of the art: a height of 280 gives about 248.9.
        QCOMPARE(qml.root->width(), height * 160.0 / 180.0);
        MascotMotion::shared().setTextScale(1.0);
        // Two rows use the "wave" art and would write the same file, so only the unscaled one is
        // saved.
        if (const QString path = shotPath(art + ".png"); !path.isEmpty() && scale == 1.0)
            grab(qml.window).save(path);
    }

    void chatMascotKeepsItsBoxWhenHidden()
    {
        // Set before loading, so the view starts out hidden.
        UserDefaults::standard().setBool("shows_mascot", false);
        test::OffscreenQml qml;
        QVERIFY(qml.load("qrc:/qt/qml/Halvern/Chat/ChatMascot.qml", {}, QSize(100, 100), false));
        QCOMPARE(qml.root->width(), 40.0);
        // While hidden the mascot item does not exist at all, yet the box around it stays 40 wide,
        // so its neighbours do not shift.
        QVERIFY(!qml.root->findChild<QQuickItem *>("chatMascot"));
        // The loaded view has to follow the change without being loaded again. This also leaves
        // the setting on for later tests.
        UserDefaults::standard().setBool("shows_mascot", true);
        QTRY_VERIFY(qml.root->findChild<QQuickItem *>("chatMascot"));
        QCOMPARE(qml.root->width(), 40.0);
    }

    void contactSheetOfEveryMood()
    {
        // A review picture of every mood at the two sizes the screens use.
        const QString path = shotPath("moods.png");
        if (path.isEmpty())
            QSKIP("set HALVERN_MASCOT_SHOTS to write the review pictures");
        // Declared before the root object, so the engine outlives what it created.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // Sixteen columns of 80 make a width of 1280. Both sizes are centred in their column: 20 +
        // 40 + 20 and 14 + 52 + 14.
        component.setData(QByteArray(
            "import QtQuick\n"
            "import Halvern.Mascot\n"
            "Rectangle {\n"
            "width: 16 * 80; height: 260; color: \"#f4f1ec\"\n"
            "property var moods: [\"idle\",\"working\",\"happy\",\"proud\",\"love\",\"thinking\",\"worried\",\"surprised\",\n"
            "\"sleepy\",\"dizzy\",\"crying\",\"offline\",\"wave\",\"celebrate\",\"shy\",\"huff\"]\n"
            "Repeater {\n"
            "model: parent.moods\n"
            "Item {\n"
            "x: index * 80; y: 0; width: 80; height: 260\n"
            "PixelMascot { x: 20; y: 40; size: 40; mood: modelData }\n"
            "PixelMascot { x: 14; y: 130; size: 52; mood: modelData; mirrored: true }\n"
            "Text { y: 220; width: 80; horizontalAlignment: Text.AlignHCenter; text: modelData; font.pixelSize: 11 }\n"
            "}\n"
            "}\n"
            "}\n"),
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        auto *item = qobject_cast<QQuickItem *>(root.get());
        // Sets only the visual parent; the unique_ptr above still owns the item.
        item->setParentItem(window.contentItem());
        window.resize(int(item->width()), int(item->height()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(1200); // past the first frames of the intros
        QVERIFY(window.grabWindow().save(path));
    }
};

// The class is declared in a source file, so its moc output has to be included after it.
HALVERN_TEST(MascotViewsTest)
#include "MascotViewsTest.moc"
