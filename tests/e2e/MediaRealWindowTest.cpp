#include "AppPaths.h"
#include "RealWindow.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "model/records/GeneratedMediaRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString picturePrompt = QStringLiteral("Coloured bands over a grey field");
const QString gifPrompt = QStringLiteral("A looping animation");
const QString videoPrompt = QStringLiteral("A short landscape clip");

} // namespace

// The generated media as a person sees them in the real window: the library lists a picture, an
// animated GIF and a video made earlier; each opens in its detail, the picture and the video full
// size in their viewers, the GIF plays, and Escape takes each viewer away again; a record's
// delete question is the confirmation card. Light and dark.
class MediaRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    QTemporaryDir m_folder;
    std::unique_ptr<RunningApp> m_app;
    QString m_shots = screenshotDirectory();

    QString startApp(const QString &home, bool dark)
    {
        const QString root = m_folder.filePath(home);
        QStringList environment = privateHome(root) + QStringList{
            // The graphics a desktop gives the app (OpenGL here): the software renderer the other
            // real-window tests use draws no video frames at all.
            "QT_QUICK_BACKEND=",
        };
        if (dark && !useDarkPalette(root + QStringLiteral("/config"), environment))
            return QStringLiteral("no qt6ct settings");
        m_app = std::make_unique<RunningApp>();
        static int launches = 0;
        const QString failure = m_app->start(applicationPath(), m_desktop.display(), environment,
                                             m_folder.filePath(QStringLiteral("probe-%1").arg(++launches)));
        if (!failure.isEmpty())
            return failure;
        if (m_app->waitForName(QStringLiteral("welcomeSkip"), {}, 4000) && !clickName(QStringLiteral("welcomeSkip")))
            return QStringLiteral("the welcome could not be skipped");
        if (!m_app->waitForName(QStringLiteral("newChatButton"), mainWindow))
            return QStringLiteral("the main window shows no sidebar");
        return {};
    }

    // Puts the three records into the store the application made in `home`, with their files in
    // its media folder, while the application is not running.
    QString seedMedia(const QString &home)
    {
        QString store;
        for (QDirIterator it(m_folder.filePath(home), {QStringLiteral("HalvernLocal.store")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            store = it.next();
        if (store.isEmpty())
            return QStringLiteral("the application made no store");
        const QString media = QFileInfo(store).absolutePath() + QStringLiteral("/HalvernMedia");
        QDir().mkpath(media);
        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(QColor(120, 120, 120));
        QPainter painter(&picture);
        for (int band = 0; band < 6; ++band)
            painter.fillRect(QRect(0, 80 + band * 110, 1200, 70), QColor::fromHsv(band * 60, 200, 230));
        painter.end();
        if (!picture.save(media + QStringLiteral("/bands.png")))
            return QStringLiteral("the picture could not be written");
        for (const char *name : {"animated.gif", "clip6s.mp4"})
            if (!QFile::copy(fixturesDir() + QStringLiteral("/media/") + QLatin1String(name), media + u'/' + QLatin1String(name)))
                return QStringLiteral("fixture %1 could not be copied").arg(QLatin1String(name));

        auto container = ModelContainer::open(store, storeSchema());
        auto context = container->mainContext();
        const QDateTime at = QDateTime::currentDateTime().addSecs(-3600);
        const struct {
            MediaKind kind;
            QString prompt;
            QString file;
        } records[] = {{MediaKind::video, videoPrompt, QStringLiteral("clip6s.mp4")},
                       {MediaKind::image, gifPrompt, QStringLiteral("animated.gif")},
                       {MediaKind::image, picturePrompt, QStringLiteral("bands.png")}};
        int minute = 0;
        for (const auto &record : records)
            context->insert(std::make_unique<GeneratedMediaRecord>(
                QUuid::createUuid(), record.kind, record.prompt, QStringLiteral("flux-pro"), QStringLiteral("Corvina"),
                record.file, std::optional<QString>(QStringLiteral("succeeded")), std::nullopt, std::nullopt,
                at.addSecs(60 * ++minute)));
        return context->save() ? QString() : QStringLiteral("the store could not be saved");
    }

    bool clickName(const QString &name) { return clickNamed(*m_app, m_desktop, name); }
    bool clickText(const QString &text)
    {
        const auto item = m_app->waitFor([&] { return m_app->findText(text, mainWindow); });
        if (!item)
            return false;
        m_desktop.click(item->centre());
        return true;
    }
    void shoot(const QString &name, bool dark)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + QStringLiteral("/media-") + name + (dark ? "-dark" : "-light") + ".png";
        QVERIFY2(m_app->grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    QImage grabbed()
    {
        const QString file = m_folder.filePath(QStringLiteral("frame.png"));
        return m_app->grab(mainWindow, file) ? QImage(file) : QImage();
    }
    // Opens the record whose prompt is `prompt` from the library grid.
    bool openRecord(const QString &prompt)
    {
        if (!m_app->waitForName(QStringLiteral("libraryGrid"), mainWindow))
            return false;
        return clickText(prompt) && m_app->waitForName(QStringLiteral("detailTitle"), mainWindow).has_value();
    }
    bool closeDetail()
    {
        return clickName(QStringLiteral("closeButton")) && m_app->waitUntilGone(QStringLiteral("detailTitle"));
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_desktop.start(1280, 900);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanup()
    {
        if (m_app)
            m_app->stop();
        m_app.reset();
    }

    void libraryAndViewers_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void libraryAndViewers()
    {
        QFETCH(bool, dark);
        const QString home = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QString failure = startApp(home, dark);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_app->stop();
        failure = seedMedia(home);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = startApp(home, dark);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QVERIFY(clickText(QStringLiteral("Library")));
        QVERIFY2(m_app->waitForName(QStringLiteral("libraryGrid"), mainWindow), "the library did not open");
        for (const QString &prompt : {picturePrompt, gifPrompt, videoPrompt})
            QVERIFY2(m_app->waitFor([&] { return m_app->findText(prompt, mainWindow); }), qPrintable(prompt));
        QVERIFY(m_app->waitForName(QStringLiteral("tilePicture"), mainWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("videoPreview"), mainWindow));
        QTest::qWait(500); // the pictures decode off the main thread
        shoot(QStringLiteral("library"), dark);
        // The video tile's badge shows its white play triangle.
        {
            const auto badge = m_app->waitForName(QStringLiteral("videoBadge"), mainWindow);
            QVERIFY2(badge, "the video tile has no badge");
            const QImage library = grabbed();
            const QPointF origin = windowFrame(*m_app, mainWindow).topLeft();
            const QRectF inner = badge->rect.translated(-origin).adjusted(12, 12, -12, -12);
            int white = 0;
            for (int y = int(inner.top()); y < int(inner.bottom()); ++y)
                for (int x = int(inner.left()); x < int(inner.right()); ++x)
                    white += qGray(library.pixel(x, y)) > 200;
            QVERIFY2(white > 20, "the video badge shows no play symbol");
        }

        // The picture: its detail, then full size over the whole window until Escape.
        QVERIFY(openRecord(picturePrompt));
        QVERIFY(m_app->waitForName(QStringLiteral("detailPicture"), mainWindow));
        shoot(QStringLiteral("detail-picture"), dark);
        QVERIFY(clickName(QStringLiteral("detailPicture")));
        const auto viewer = m_app->waitForName(QStringLiteral("fullScreenPicture"), mainWindow);
        QVERIFY2(viewer, "the picture viewer did not open");
        const QRectF frame = windowFrame(*m_app, mainWindow);
        QVERIFY2(viewer->rect.width() >= frame.width() - 2 && viewer->rect.height() >= frame.height() - 2,
                 "the viewer does not fill the window");
        QTest::qWait(300);
        shoot(QStringLiteral("viewer-picture"), dark);
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("fullScreenPicture")), "Escape left the viewer open");
        QVERIFY(m_app->find(QStringLiteral("detailTitle"), mainWindow));
        QVERIFY(closeDetail());

        // The GIF plays in its detail: two frames of the window a moment apart differ.
        QVERIFY(openRecord(gifPrompt));
        QVERIFY(m_app->waitForName(QStringLiteral("detailPicture"), mainWindow));
        QTest::qWait(400);
        const QImage first = grabbed();
        QVERIFY(!first.isNull());
        bool moved = false;
        for (int look = 0; look < 20 && !moved; ++look) {
            QTest::qWait(150);
            const QImage later = grabbed();
            moved = !later.isNull() && later != first;
        }
        QVERIFY2(moved, "the GIF does not play");
        shoot(QStringLiteral("detail-gif"), dark);
        QVERIFY(closeDetail());

        // The video: its player in the detail, then full size with controls, playing.
        QVERIFY(openRecord(videoPrompt));
        QVERIFY2(m_app->waitForName(QStringLiteral("videoStack"), mainWindow), "the video detail shows no player");
        QVERIFY(clickName(QStringLiteral("fullScreenVideoButton")));
        QVERIFY2(m_app->waitForName(QStringLiteral("videoControls"), mainWindow), "the video viewer did not open");
        // It plays by itself once shown: the viewer's time moves on (the detail's own player
        // underneath stays paused at the start).
        const auto moving = [&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app->items())
                if (item.name == u"timeLabel" && (item.text.startsWith(u"0:02") || item.text.startsWith(u"0:03")))
                    return item;
            return std::nullopt;
        };
        QVERIFY2(m_app->waitFor(moving, 10000), "the video does not play");
        // And its pictures are drawn: the middle of the window is not black.
        const QImage playing = grabbed();
        const QRect middle(playing.width() / 4, playing.height() / 4, playing.width() / 2, playing.height() / 2);
        int lit = 0;
        for (int y = middle.top(); y < middle.bottom(); y += 8)
            for (int x = middle.left(); x < middle.right(); x += 8)
                lit += qGray(playing.pixel(x, y)) > 40;
        QVERIFY2(lit > 100, "the video viewer shows no picture");
        shoot(QStringLiteral("viewer-video"), dark);
        // Paused, the viewer's button shows the play triangle (the viewer lies over the detail,
        // whose own player has a button of the same name: the viewer's is listed last).
        const auto viewerButton = [&]() -> std::optional<ProbeItem> {
            std::optional<ProbeItem> last;
            for (const ProbeItem &item : m_app->items())
                if (item.name == u"playPauseButton" && item.window == mainWindow)
                    last = item;
            return last;
        };
        {
            const auto playing = m_app->waitFor(viewerButton);
            QVERIFY(playing);
            m_desktop.click(playing->centre());
            const auto button = m_app->waitFor(viewerButton);
            QVERIFY(button);
            QTest::qWait(300);
            shoot(QStringLiteral("viewer-video-paused"), dark);
            const QImage paused = grabbed();
            const QPointF origin = windowFrame(*m_app, mainWindow).topLeft();
            const QRectF inner = button->rect.translated(-origin).adjusted(4, 4, -4, -4);
            int white = 0;
            for (int y = int(inner.top()); y < int(inner.bottom()); ++y)
                for (int x = int(inner.left()); x < int(inner.right()); ++x)
                    white += qGray(paused.pixel(x, y)) > 200;
            QVERIFY2(white > 20, qPrintable(QStringLiteral("the paused player shows no play symbol in %1,%2 %3x%4")
                                                .arg(inner.x()).arg(inner.y()).arg(inner.width()).arg(inner.height())));
        }
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("videoControls")), "Escape left the video viewer open");
        QVERIFY(closeDetail());

        // A record's delete question on the confirmation card, in the desktop's look; Escape
        // keeps the record.
        QVERIFY(clickName(QStringLiteral("actionsButton")));
        QVERIFY(clickName(QStringLiteral("deleteEntry")));
        QVERIFY2(m_app->waitForName(QStringLiteral("confirmDeleteOne"), mainWindow), "Delete asked nothing");
        QTest::qWait(300);
        shoot(QStringLiteral("delete-question"), dark);
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("confirmDeleteOne")), "Escape left the question open");
        for (const QString &prompt : {picturePrompt, gifPrompt, videoPrompt})
            QVERIFY2(m_app->findText(prompt, mainWindow), qPrintable(prompt));
    }
};

HALVERN_TEST(MediaRealWindowTest)
#include "MediaRealWindowTest.moc"
