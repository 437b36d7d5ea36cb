#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString settingsWindow = QStringLiteral("settingsWindow");

void serveModels(fakes::FakeHttpServer &server, const char *model)
{
    server.on("GET", "/v1/models", fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", model}, {"object", "model"}}}}}));
}

} // namespace

// A first launch as a person walks it, on a fresh home: the empty chat's prompt opens the
// settings on the providers pane, two providers saved there give the open chat a model at once
// (the prompt goes), the settings search finds a setting on a page and says when nothing
// matches, and Escape clears the sidebar's search. Light and dark desktops, and a scale of 2.
class DesktopRoadRealWindowTest : public QObject {
    Q_OBJECT

    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    std::unique_ptr<RunningApp> m_app;
    double m_scale = 1;

    // The probe reports logical coordinates; the X server takes device pixels.
    void click(const ProbeItem &item) const { m_desktop.click(item.centre() * m_scale); }
    bool clickName(const QString &name, const QString &window = {})
    {
        const auto item = m_app->waitForEnabled(name, window);
        if (item)
            click(*item);
        return item.has_value();
    }
    bool fill(const QString &name, const QString &text, const QString &window = {})
    {
        if (!clickName(name, window))
            return false;
        m_desktop.key(QStringLiteral("ctrl+a"));
        if (text.isEmpty())
            m_desktop.key(QStringLiteral("BackSpace"));
        else
            m_desktop.type(text);
        return true;
    }
    bool addProvider(const QString &name, const QString &baseUrl)
    {
        return clickName(QStringLiteral("addProviderButton")) && fill(QStringLiteral("nameField"), name)
               && fill(QStringLiteral("baseURLField"), baseUrl) && fill(QStringLiteral("apiKeyField"), QStringLiteral("sk-walk"))
               && clickName(QStringLiteral("fetchButton")) && clickName(QStringLiteral("allButton"))
               && clickName(QStringLiteral("importButton")) && m_app->waitUntilGone(QStringLiteral("importButton"))
               && clickName(QStringLiteral("saveButton")) && m_app->waitUntilGone(QStringLiteral("providerEditorSheet"));
    }
    void shoot(const QString &window, const QString &name)
    {
        QTest::qWait(350);
        const QString shots = screenshotDirectory();
        QDir().mkpath(shots);
        const QString file = shots + QStringLiteral("/road-") + name + u'-' + QString::fromUtf8(QTest::currentDataTag()) + ".png";
        QVERIFY2(m_app->grab(window, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_desktop.start(2600, 1800);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanup()
    {
        if (m_app)
            m_app->stop();
    }

    void firstLaunch_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("scale");
        QTest::newRow("light") << false << 1.0;
        QTest::newRow("dark") << true << 1.0;
        QTest::newRow("light-scale2") << false << 2.0;
    }
    void firstLaunch()
    {
        QFETCH(bool, dark);
        QFETCH(double, scale);
        m_scale = scale;
        QTemporaryDir home;
        QStringList environment = privateHome(home.path());
        if (dark)
            QVERIFY(useDarkPalette(home.path() + QStringLiteral("/config"), environment));
        if (scale != 1)
            environment << QStringLiteral("QT_SCALE_FACTOR=") + QString::number(scale);
        m_app = std::make_unique<RunningApp>();
        static int launches = 0;
        const QString failure = m_app->start(applicationPath(), m_desktop.display(), environment,
                                             m_probeDir.filePath(QStringLiteral("probe-%1").arg(++launches)));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (m_app->waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            QVERIFY(clickName(QStringLiteral("welcomeSkip")));
        QVERIFY(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow));

        // No provider yet: the start page says so and offers the settings, on the providers pane.
        QVERIFY(m_app->waitForName(QStringLiteral("noModelPrompt"), mainWindow));
        shoot(mainWindow, QStringLiteral("no-model"));
        QVERIFY(clickName(QStringLiteral("configureModelButton"), mainWindow));
        QVERIFY2(m_app->waitForName(QStringLiteral("providerListView"), settingsWindow), "the settings opened elsewhere");
        shoot(settingsWindow, QStringLiteral("providers"));

        fakes::FakeHttpServer first, second;
        serveModels(first, "walk-one");
        serveModels(second, "walk-two");
        QVERIFY(addProvider(QStringLiteral("First"), first.baseUrl() + QStringLiteral("/v1")));
        QVERIFY(addProvider(QStringLiteral("Second"), second.baseUrl() + QStringLiteral("/v1")));
        shoot(settingsWindow, QStringLiteral("providers-saved"));

        // The search finds the font setting on the general pane, and says when nothing matches.
        QVERIFY(fill(QStringLiteral("settingsSearch"), QStringLiteral("font"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("settingsPane_general"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("settingsPane_mcp")));
        shoot(settingsWindow, QStringLiteral("search-font"));
        QVERIFY(fill(QStringLiteral("settingsSearch"), QStringLiteral("zzz"), settingsWindow));
        const auto none = m_app->waitForName(QStringLiteral("settingsNoResults"), settingsWindow);
        QVERIFY(none);
        QCOMPARE(none->text, QStringLiteral("No Results"));
        shoot(settingsWindow, QStringLiteral("search-none"));
        m_desktop.key(QStringLiteral("alt+F4"));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("paneContent")));

        // The open chat took the first provider's model: the prompt is gone.
        QVERIFY(m_app->waitUntilGone(QStringLiteral("noModelPrompt")));
        QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("walk-one"), mainWindow); }));
        shoot(mainWindow, QStringLiteral("model-chosen"));

        // Escape clears the sidebar's search.
        QVERIFY(fill(QStringLiteral("searchField"), QStringLiteral("nothing"), mainWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("clearSearch"), mainWindow));
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("clearSearch")));
        QCOMPARE(m_app->find(QStringLiteral("searchField"), mainWindow)->text, QString());
    }
};

HALVERN_TEST(DesktopRoadRealWindowTest)
#include "DesktopRoadRealWindowTest.moc"
