/*
 * Launches the application in a real window, works it with mouse and keys, and judges the outcome
 * by the texts on screen and the files on disk. The two tests share one desktop, one fake service
 * and one temporary folder, but each runs in its own home below that folder, so neither sees the
 * other's store. The first scripts the fake's answers before launch and follows a generation
 * through to the library. The second runs the application once to get a store, plants a file and a
 * record while it is stopped, and launches it again on the same home.
 */
#include "AppPaths.h"
#include "RealWindow.h"
#include "ServiceDesktop.h"
#include "TestRegistry.h"

#include "model/records/GeneratedMediaRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
// Also the handle for finding the entry: one test types it as the prompt, the other stores it in
// the record, and both click this text in the library.
const QString pagePrompt = QStringLiteral("A sign-in page behind a picture");
// An error page that begins like a PNG: the first bytes of a picture, then HTML.
const QByteArray pageBehindSignature = QByteArray("\x89PNG\r\n\x1a\n") + "<!DOCTYPE html><html><body>Sign in</body></html>";
// What the user reads for each (the English texts).
const QString notMediaDownloaded = QStringLiteral("The service sent a file that is not a picture or a video.");
const QString notMediaSaved = QStringLiteral("This file is not a picture or a video and was not saved.");

} // namespace

// Files that only begin like media, as a person meets them in the real window: a generation
// whose result is an error page behind a PNG signature ends failed with the reason, and Save to
// Pictures of a stored file that is no picture says why and writes nothing.
class MediaNotMediaRealWindowTest : public QObject {
    Q_OBJECT

    ServiceDesktop m_service;
    // One launch at a time; start() replaces it and cleanup() leaves it null between tests.
    std::unique_ptr<RunningApp> m_app;
    QString m_shots = screenshotDirectory();

    bool clickName(const QString &name) { return clickNamed(*m_app, m_service.desktop, name, mainWindow); }
    // Waits for the text to appear before clicking its centre, so callers need no wait of their
    // own; false means it never appeared.
    bool clickText(const QString &text)
    {
        const auto item = m_app->waitFor([&] { return m_app->findText(text, mainWindow); });
        if (!item)
            return false;
        m_service.desktop.click(item->centre());
        return true;
    }
    // A failed grab marks the test as failed but returns only from this helper, so the calling
    // test runs on.
    void shoot(const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + QStringLiteral("/not-media-") + name + QStringLiteral(".png");
        QVERIFY2(m_app->grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    // An empty result means the launch succeeded; otherwise it holds the failure. Passing the same
    // home again reopens the same profile, which the save test relies on.
    QString start(const QString &home, const QStringList &extra = {})
    {
        const QString root = m_service.folder.filePath(home);
        QDir().mkpath(root);
        m_app = std::make_unique<RunningApp>();
        // Static, so the count runs on across both tests and each launch gets a probe path of its
        // own: probe-1, probe-2 and so on.
        static int launches = 0;
        return m_app->start(applicationPath(), m_service.desktop.display(), privateHome(root) + extra,
                            m_service.folder.filePath(QStringLiteral("probe-%1").arg(++launches)));
    }
    // Searches the home's whole tree, so the tests need not know where the application puts its
    // store. Gives the first match, or an empty string when there is none.
    QString storeOf(const QString &home)
    {
        for (QDirIterator it(m_service.folder.filePath(home), {QStringLiteral("HalvernLocal.store")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            return it.next();
        return {};
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_service.start(1280, 900);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_service.fake->seedDemoWorld();
    }
    // Runs after each test, also when a check ended it early, so a failed test leaves no
    // application running into the next one. The pointer is null if the test failed before its
    // launch.
    void cleanup()
    {
        if (m_app)
            m_app->stop();
        m_app.reset();
    }

    void aGenerationWhoseFileIsAPageEndsFailed()
    {
        // The job reports success and the file is served as image/png, so only the bytes
        // themselves can reveal that it is no picture.
        m_service.fake->media().setNextJob("job-page", {fakes::MediaModule::status("completed", {"/files/r/page.png"})});
        m_service.fake->media().setFile("r/page.png", fakes::MediaModule::file(pageBehindSignature.toStdString(), "image/png"));
        QVERIFY(start(QStringLiteral("generate"), m_service.serviceEnvironment())
                    .isEmpty());
        QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("accountSignInButton")));
        QVERIFY(fillNamed(*m_app, m_service.desktop, QStringLiteral("usernameField"), QStringLiteral("demo")));
        QVERIFY(fillNamed(*m_app, m_service.desktop, QStringLiteral("passwordField"), QStringLiteral("demo-password")));
        m_service.desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow, 30000), qPrintable(m_app->output()));

        QVERIFY(clickText(QStringLiteral("Images")));
        QVERIFY2(m_app->waitForName(QStringLiteral("promptEditor"), mainWindow, 30000), "the studio shows no prompt");
        QVERIFY(fillNamed(*m_app, m_service.desktop, QStringLiteral("promptEditor"), pagePrompt));
        // The wait after this click polls the fake's count of file requests; the prompt editor is
        // returned merely because waitFor needs an item to end on.
        QVERIFY(clickName(QStringLiteral("primaryButton")));
        // The job ends; its record is failed with the reason, in the library's detail.
        QVERIFY(m_app->waitFor([&] { return m_service.fake->core().count("GET", "files/{path*}") > 0
                                                ? m_app->find(QStringLiteral("promptEditor"), mainWindow)
                                                : std::nullopt; },
                               30000));
        QVERIFY(clickText(QStringLiteral("Library")));
        QVERIFY2(m_app->waitForName(QStringLiteral("libraryGrid"), mainWindow), "the library did not open");
        QVERIFY(clickText(pagePrompt));
        QVERIFY2(m_app->waitForName(QStringLiteral("detailTitle"), mainWindow), "the detail did not open");
        // The file request is counted before the application has judged the answer, so the detail
        // may open first and gain its reason later.
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(notMediaDownloaded, mainWindow); }, 30000),
                 "the detail does not say why the generation failed");
        // Checked once the reason is shown, so the picture is not missing merely because the
        // result is still pending.
        QVERIFY(!m_app->find(QStringLiteral("detailPicture"), mainWindow));
        shoot(QStringLiteral("failed-generation"));
        // Nothing of the page stays in the media folder.
        const QString store = storeOf(QStringLiteral("generate"));
        // Without a store path the search below would not look in the application's media folder
        // and could pass without proving anything.
        QVERIFY(!store.isEmpty());
        // Hidden files are included, and contents are compared instead of names, so other pictures
        // may be there.
        for (QDirIterator it(QFileInfo(store).absolutePath(), {QStringLiteral("*.png")}, QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() != pageBehindSignature, qPrintable(file.fileName()));
        }
    }

    void savingAPageToPicturesSaysWhy()
    {
        const QString home = QStringLiteral("save");
        QVERIFY(start(home).isEmpty());
        // The welcome is optional: if it does not show within the wait, the test goes on without
        // it.
        if (m_app->waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("welcomeSkip")));
        QVERIFY(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow));
        // This run serves only to create the store; it ends before the test opens that store
        // itself.
        m_app->stop();
        const QString store = storeOf(home);
        QVERIFY2(!store.isEmpty(), "the application made no store");
        const QString media = QFileInfo(store).absolutePath() + QStringLiteral("/HalvernMedia");
        QDir().mkpath(media);
        QFile page(media + QStringLiteral("/page.png"));
        QVERIFY(page.open(QIODevice::WriteOnly) && page.write(pageBehindSignature) == pageBehindSignature.size());
        // Closing writes out buffered bytes before the application reads the file.
        page.close();
        {
            // The block destroys the context and then the container, so the test has let go of the
            // store before the next launch.
            auto container = ModelContainer::open(store, storeSchema());
            auto context = container->mainContext();
            // The record claims a succeeded image and names the planted file, so the library lists
            // it like a finished one and the refusal has to come from the file's content.
            context->insert(std::make_unique<GeneratedMediaRecord>(
                QUuid::createUuid(), MediaKind::image, pagePrompt, QStringLiteral("flux-pro"), QStringLiteral("Corvina"),
                QStringLiteral("page.png"), std::optional<QString>(QStringLiteral("succeeded")), std::nullopt,
                std::nullopt, QDateTime::currentDateTime().addSecs(-60)));
            QVERIFY(context->save());
        }
        QVERIFY(start(home).isEmpty());
        if (m_app->waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            QVERIFY(clickNamed(*m_app, m_service.desktop, QStringLiteral("welcomeSkip")));
        QVERIFY(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow));

        QVERIFY(clickText(QStringLiteral("Library")));
        QVERIFY2(m_app->waitForName(QStringLiteral("libraryGrid"), mainWindow), "the library did not open");
        QVERIFY(clickText(pagePrompt));
        QVERIFY2(m_app->waitForName(QStringLiteral("detailTitle"), mainWindow), "the detail did not open");
        QVERIFY(clickName(QStringLiteral("saveButton")));
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(notMediaSaved, mainWindow); }),
                 "Save to Pictures does not say why it refused");
        shoot(QStringLiteral("save-refused"));
        // Nothing was written where the user keeps pictures.
        const QString pictures = m_service.folder.filePath(home);
        // The planted file itself matches the pattern, so matches under the media folder pass; a
        // page.png anywhere else in this home fails.
        for (QDirIterator it(pictures, {QStringLiteral("page*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString found = it.next();
            QVERIFY2(found.startsWith(media), qPrintable(found));
        }
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// not a header.
HALVERN_TEST(MediaNotMediaRealWindowTest)
#include "MediaNotMediaRealWindowTest.moc"
