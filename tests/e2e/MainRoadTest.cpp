#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"

#include "platform/defaults/UserDefaults.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString settingsWindow = QStringLiteral("settingsWindow");
const char *const originalText = "hello\n";
const char *const editedText = "goodbye\n";

// The loopback provider: lists two models; answers a greeting with text, a request that names
// the notes file with an edit of it, and the result of a tool with a short confirmation.
void serveProvider(fakes::FakeHttpServer &server, std::atomic<int> &calls)
{
    server.on("GET", "/v1/models",
              fakes::FakeReply::json({{"object", "list"},
                                      {"data", {{{"id", "loop-chat"}, {"object", "model"}},
                                                {{"id", "loop-coder"}, {"object", "model"}}}}}));
    server.on("POST", "/v1/chat/completions", [&calls](const fakes::FakeRequest &request) {
        const nlohmann::json body = request.json();
        const nlohmann::json &messages = body["messages"];
        fakes::ChatScript script;
        script.model = body.value("model", "loop-chat");
        if (!messages.empty() && messages.back().value("role", "") == "tool") {
            script.text = {"All right, ", "done here."};
        } else if (fakes::ProviderFake::lastUserText(body).find("notes.txt") != std::string::npos) {
            const int call = ++calls;
            script.toolCalls = {{"call_" + std::to_string(call), "edit",
                                 {R"({"path": "notes.txt", "old_string": "hello",)", R"( "new_string": "goodbye"})"}}};
            script.finishReason = "tool_calls";
        } else {
            script.text = {"Hello from ", "the loopback provider."};
        }
        return fakes::ProviderFake::chatCompletionsStream(script);
    });
}

QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool runGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    return git.waitForFinished(10000) && git.exitCode() == 0;
}

} // namespace

// The main road in the real application window on an X display, driven by real mouse and key
// events: a provider added with its models imported, a new chat on its model, a reply, code mode
// on a git project with a refused and an allowed edit, menus that close, and both appearances.
class MainRoadTest : public QObject {
    Q_OBJECT

private:
    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    QString m_shots = screenshotDirectory();
    std::unique_ptr<RunningApp> m_app;
    // The main window's frame when the first run ended.
    QRectF m_frame;

    QString startApp(const QStringList &environment)
    {
        m_app = std::make_unique<RunningApp>();
        static int launches = 0;
        return m_app->start(applicationPath(), m_desktop.display(), environment,
                            m_probeDir.filePath(QStringLiteral("probe-%1").arg(++launches)));
    }
    bool clickName(const QString &name, const QString &window = {}) { return clickNamed(*m_app, m_desktop, name, window); }
    bool clickText(const QString &text, const QString &window = {})
    {
        const auto item = m_app->waitFor([&] { return m_app->findText(text, window); });
        if (!item)
            return false;
        m_desktop.click(item->centre());
        return true;
    }
    // Clears a text field by keys and types into it.
    bool fill(const QString &name, const QString &text) { return fillNamed(*m_app, m_desktop, name, text); }
    std::optional<ProbeItem> menuItem(const QString &text)
    {
        for (const ProbeItem &item : m_app->items())
            if (item.type.contains(QLatin1String("MenuItem")) && item.text == text)
                return item;
        return std::nullopt;
    }
    bool menuItemShown(const QString &text) { return menuItem(text).has_value(); }
    // What the windows show, for the log of a failed step.
    void dumpItems()
    {
        for (const QJsonValue &window : m_app->windows())
            qInfo("window %s", QJsonDocument(window.toObject()).toJson(QJsonDocument::Compact).constData());
        for (const ProbeItem &item : m_app->items())
            qInfo("%s %s '%s' %.0f,%.0f %.0fx%.0f", qPrintable(item.window), qPrintable(item.type), qPrintable(item.name + u'|' + item.text.left(40)),
                  item.rect.x(), item.rect.y(), item.rect.width(), item.rect.height());
    }
    void shoot(const QString &window, const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + QStringLiteral(".png");
        QVERIFY2(m_app->grab(window, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_desktop.start(1440, 960);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void cleanupTestCase()
    {
        if (m_app)
            m_app->stop();
    }

    void theMainRoad()
    {
        fakes::FakeHttpServer server;
        std::atomic<int> calls = 0;
        serveProvider(server, calls);
        // The project lives in the test's private home, where the folder chooser opens.
        const QString project = QDir::home().filePath(QStringLiteral("project"));
        QVERIFY(QDir().mkpath(project));
        const QString notes = project + QStringLiteral("/notes.txt");
        {
            QFile file(notes);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(originalText);
        }
        QVERIFY(runGit(project, {QStringLiteral("init"), QStringLiteral("-q")}));

        const QString failure = startApp({});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (m_app->waitForName(QStringLiteral("welcomeSkip"), {}, 4000))
            QVERIFY(clickName(QStringLiteral("welcomeSkip")));
        QVERIFY(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow));

        // Settings open on a pane (the general one on a fresh profile); the providers row leads on.
        m_desktop.key(QStringLiteral("ctrl+comma"));
        QVERIFY2(m_app->waitForName(QStringLiteral("generalSettingsPane"), settingsWindow),
                 "the settings window opened without a pane");
        QVERIFY(clickName(QStringLiteral("settingsPane_providers"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("addProviderButton"), settingsWindow));

        // A provider with its models imported from the loopback server.
        QVERIFY(addProviderWithAllModels(*m_app, m_desktop, QStringLiteral("Loopback"), server.baseUrl() + QStringLiteral("/v1"),
                                         QStringLiteral("sk-loopback")));
        QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("Loopback"), settingsWindow); }));
        shoot(settingsWindow, QStringLiteral("settings-light"));
        // The settings window closes on Escape, and again on Ctrl+W; Tab shows where the focus is.
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("addProviderButton")), "Escape left the settings open");
        m_desktop.key(QStringLiteral("ctrl+comma"));
        QVERIFY(m_app->waitForName(QStringLiteral("addProviderButton"), settingsWindow));
        QVERIFY(m_app->waitUntilActive(settingsWindow));
        // Each control Tab reaches shows it has the focus: fields their frame, the others a ring.
        int ringed = 0;
        for (int step = 0; step < 4; ++step) {
            m_desktop.key(QStringLiteral("Tab"));
            QTest::qWait(200);
            std::optional<ProbeItem> focused;
            for (const ProbeItem &item : m_app->items())
                if (item.window == settingsWindow && item.focus && !item.name.isEmpty())
                    focused = item;
            if (!focused || focused->type.contains(QLatin1String("TextField")))
                continue;
            QVERIFY2(findInside(*m_app, QStringLiteral("focusRing"), focused->rect.adjusted(-4, -4, 4, 4)),
                     qPrintable(focused->type + u' ' + focused->name + QStringLiteral(" shows no focus")));
            ++ringed;
        }
        shoot(settingsWindow, QStringLiteral("settings-light-focus"));
        QVERIFY2(ringed > 0, "Tab reached no control");
        m_desktop.key(QStringLiteral("ctrl+w"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("addProviderButton")), "Ctrl+W left the settings open");

        // New Chat starts on the provider's model; a message gets the streamed reply.
        QVERIFY(clickName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(QStringLiteral("loop-chat"), mainWindow); }),
                 "the new chat has no model");
        QVERIFY(!m_app->find(QStringLiteral("noModelPrompt")));
        QVERIFY(clickName(QStringLiteral("composerField"), mainWindow));
        m_desktop.type(QStringLiteral("Hi there"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(QStringLiteral("the loopback provider"), mainWindow); }),
                 "no reply shown");
        // The next line goes into the composer without a click: the first message left the
        // focus in it.
        QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));
        m_desktop.type(QStringLiteral("And a second line"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitFor([&] { return m_app->findText(QStringLiteral("And a second line"), mainWindow); }),
                 "the second line went nowhere");
        QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));

        // Code mode on the blank chat shows the folder control; the project is chosen in the
        // folder chooser.
        QVERIFY(clickName(QStringLiteral("mode_code"), mainWindow));
        QVERIFY2(m_app->waitForName(QStringLiteral("workspacePicker"), mainWindow), "no folder control in code mode");
        QVERIFY(m_app->find(QStringLiteral("modelMenuTitle"), mainWindow));
        QVERIFY(clickName(QStringLiteral("workspacePicker")));
        QVERIFY(clickName(QStringLiteral("workspaceChoose")));
        if (const QString failure = chooseFolderInDialog(*m_app, m_desktop, QStringLiteral("project")); !failure.isEmpty()) {
            dumpItems();
            QFAIL(qPrintable(failure));
        }
        QVERIFY(m_app->waitUntilGone(QStringLiteral("fileChooserList")));
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto name = m_app->find(QStringLiteral("workspaceName"));
            return name && name->text == u"project" ? name : std::nullopt;
        }));

        // The bypass question: Escape cancels it, Return takes its action.
        const auto askBypass = [&] {
            QVERIFY(clickName(QStringLiteral("permissionModeMenu")));
            QVERIFY(clickName(QStringLiteral("modeItem_bypass")));
            QVERIFY2(m_app->waitForEnabled(QStringLiteral("bypassAlertConfirm")), "bypass asked nothing");
        };
        askBypass();
        if (QTest::currentTestFailed())
            return;
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("bypassAlertConfirm")), "Escape left the question open");
        QVERIFY(!m_app->find(QStringLiteral("bannerText"), mainWindow));
        askBypass();
        if (QTest::currentTestFailed())
            return;
        shoot(mainWindow, QStringLiteral("main-light-bypass-question"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitForName(QStringLiteral("bannerText"), mainWindow), "Return did not confirm bypass");

        // At the window's least size, with every chip and the bypass warning shown, the composer
        // keeps its send button and paperclip beside the code panel, and the chips their titles.
        const QRectF roomy = windowFrame(*m_app, mainWindow);
        m_desktop.placeWindow(QStringLiteral("HalvernAI"), QRect(0, 0, 200, 200));
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const QRectF frame = windowFrame(*m_app, mainWindow);
            return frame.width() > 0 && frame.width() < roomy.width() ? m_app->find(QStringLiteral("sendButton"), mainWindow)
                                                                      : std::nullopt;
        }));
        {
            const auto panel = m_app->waitForName(QStringLiteral("codePanelHolder"), mainWindow);
            QVERIFY2(panel, "no code panel");
            const QRectF frame = windowFrame(*m_app, mainWindow);
            for (const char *name : {"sendButton", "attachMenu", "permissionModeMenu", "workspacePicker", "modelMenu"}) {
                const auto item = m_app->waitForName(QString::fromLatin1(name), mainWindow);
                QVERIFY2(item, name);
                QVERIFY2(item->rect.right() <= panel->rect.left() + 0.5 && item->rect.left() >= frame.left()
                             && item->rect.bottom() <= frame.bottom() + 0.5,
                         qPrintable(QStringLiteral("%1 at %2,%3 beside the panel at %4").arg(QString::fromLatin1(name))
                                        .arg(item->rect.x()).arg(item->rect.y()).arg(panel->rect.left())));
            }
            shoot(mainWindow, QStringLiteral("main-light-least-width"));
        }
        m_desktop.placeWindow(QStringLiteral("HalvernAI"), roomy.toRect());
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            return windowFrame(*m_app, mainWindow).size() == roomy.size() ? m_app->find(QStringLiteral("permissionModeMenu"), mainWindow)
                                                                         : std::nullopt;
        }));
        QVERIFY(clickName(QStringLiteral("permissionModeMenu")));
        QVERIFY(clickName(QStringLiteral("modeItem_manual")));
        if (!m_app->waitUntilGone(QStringLiteral("modeItem_manual"), 3000)) {
            shoot(mainWindow, QStringLiteral("debug-menu-open"));
            dumpItems();
            QFAIL("a pick left the mode menu open");
        }
        QVERIFY(m_app->waitUntilGone(QStringLiteral("bannerText")));
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto title = m_app->find(QStringLiteral("permissionModeTitle"), mainWindow);
            return title && title->text == u"Ask First" ? title : std::nullopt;
        }));

        // The model asks to edit: the bar offers Deny, Always allow and Allow once, in order.
        const auto ask = [&](const QString &message) {
            QVERIFY(clickName(QStringLiteral("composerField"), mainWindow));
            m_desktop.type(message);
            m_desktop.key(QStringLiteral("Return"));
            if (!m_app->waitForName(QStringLiteral("permissionOnce"))) {
                shoot(mainWindow, QStringLiteral("main-light-no-permission-bar"));
                QFAIL("no permission bar");
            }
            QTest::qWait(300);
            QList<ProbeItem> buttons;
            for (const char *name : {"permissionReject", "permissionAlways", "permissionOnce"}) {
                const auto button = m_app->find(QString::fromLatin1(name));
                QVERIFY2(button && button->rect.width() > 20, name);
                if (!buttons.isEmpty())
                    QVERIFY2(buttons.last().rect.right() <= button->rect.left(), name);
                buttons.append(*button);
            }
        };
        ask(QStringLiteral("Please change notes.txt"));
        if (QTest::currentTestFailed())
            return;
        // The list keeps following with the bar under it.
        QVERIFY2(!m_app->find(QStringLiteral("jumpToBottom")), "the list stopped following");
        shoot(mainWindow, QStringLiteral("main-light-permission"));
        QVERIFY(clickName(QStringLiteral("permissionReject")));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("permissionOnce")));
        // The turn ends once the refusal went back to the model.
        QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));
        QCOMPARE(fileText(notes), QString::fromLatin1(originalText));

        // Menus close on Escape, on a pick and on a click outside.
        QVERIFY(clickName(QStringLiteral("modelMenu")));
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            return menuItemShown(QStringLiteral("Loopback")) ? std::optional<ProbeItem>(ProbeItem{}) : std::nullopt;
        }));
        m_desktop.key(QStringLiteral("Escape"));
        QTest::qWait(400);
        QVERIFY2(!menuItemShown(QStringLiteral("Loopback")), "Escape left the model menu open");
        QVERIFY(clickName(QStringLiteral("modelMenu")));
        const auto providerEntry = m_app->waitFor([&] { return menuItem(QStringLiteral("Loopback")); });
        QVERIFY(providerEntry);
        m_desktop.click(providerEntry->centre());
        QVERIFY2(clickName(QStringLiteral("modelItem:loop-chat")), "the provider's models did not open");
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("modelItem:loop-chat"), 3000), "a pick left the model menu open");
        QTest::qWait(300);
        QVERIFY2(!menuItemShown(QStringLiteral("Loopback")), "a pick left the model menu open");
        QVERIFY(clickName(QStringLiteral("permissionModeMenu")));
        QVERIFY(clickName(QStringLiteral("modeItem_manual")));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("modeItem_manual"), 3000), "a pick left the mode menu open");
        QVERIFY(clickName(QStringLiteral("permissionModeMenu")));
        QVERIFY(m_app->waitForName(QStringLiteral("modeItem_manual")));
        const auto list = m_app->find(QStringLiteral("workspacePicker"));
        m_desktop.click(QPointF(list->rect.center().x(), list->rect.top() - 200));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("modeItem_manual"), 3000), "a click outside left the menu open");

        // Escape with a menu open closes the menu and refuses the waiting request.
        ask(QStringLiteral("Please change notes.txt again"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickName(QStringLiteral("permissionModeMenu")));
        QVERIFY(m_app->waitForName(QStringLiteral("modeItem_manual")));
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("modeItem_manual"), 3000), "Escape left the mode menu open");
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("permissionOnce"), 3000), "Escape did not refuse the request");
        QCOMPARE(fileText(notes), QString::fromLatin1(originalText));

        // Allowed once, the edit is made.
        ask(QStringLiteral("Now please change notes.txt"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickName(QStringLiteral("permissionOnce")));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("permissionOnce")));
        QTRY_COMPARE_WITH_TIMEOUT(fileText(notes), QString::fromLatin1(editedText), scaledTimeout(10000));
        QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));
        QTest::qWait(300);
        QVERIFY2(!m_app->find(QStringLiteral("jumpToBottom")), "the list stopped following after a send");
        shoot(mainWindow, QStringLiteral("main-light"));

        // A frame of the user's own, which the next launch comes back to.
        m_desktop.placeWindow(QStringLiteral("HalvernAI"), QRect(70, 50, 1180, 780));
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const QRectF frame = windowFrame(*m_app, mainWindow);
            return frame.width() == 1180 && frame.height() == 780 ? std::optional<ProbeItem>(ProbeItem{}) : std::nullopt;
        }));
        QTest::qWait(300);
        m_frame = windowFrame(*m_app, mainWindow);
        // Kept shortly after the last change.
        QTest::qWait(1000);
        m_app->stop();
    }

    // The same profile on a dark desktop palette: the sidebar rows and the settings draw light
    // text on dark backgrounds.
    void aDarkDesktop()
    {
        QStringList environment;
        QVERIFY(useDarkPalette(qEnvironmentVariable("XDG_CONFIG_HOME"), environment));
        const QString failure = startApp(environment);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow));
        // The window comes back where and as large as it was, on the conversation it showed.
        if (!m_app->waitFor([&] { return m_app->findText(QStringLiteral("Now please change notes.txt"), mainWindow); })) {
            dumpItems();
            QFAIL("the conversation of the last run is not shown");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!windowFrame(*m_app, mainWindow).isEmpty(), scaledTimeout(5000));
        {
            const QRectF frame = windowFrame(*m_app, mainWindow);
            QVERIFY2(std::abs(frame.x() - m_frame.x()) <= 1 && std::abs(frame.y() - m_frame.y()) <= 1
                         && frame.size() == m_frame.size(),
                     qPrintable(QStringLiteral("%1,%2 %3x%4 after %5,%6 %7x%8").arg(frame.x()).arg(frame.y()).arg(frame.width())
                                    .arg(frame.height()).arg(m_frame.x()).arg(m_frame.y()).arg(m_frame.width()).arg(m_frame.height())));
        }
        const auto title = m_app->waitFor([&] { return m_app->findText(QStringLiteral("Hi there"), mainWindow); });
        QVERIFY2(title, "the chat of the first run is not listed");
        QVERIFY2(QColor(title->color).lightness() > 150, qPrintable(title->color));
        QTest::qWait(300);
        shoot(mainWindow, QStringLiteral("main-dark"));

        m_desktop.key(QStringLiteral("ctrl+comma"));
        const auto provider = m_app->waitFor([&] { return m_app->findText(QStringLiteral("Loopback"), settingsWindow); });
        QVERIFY(provider);
        QVERIFY2(QColor(provider->color).lightness() > 150, qPrintable(provider->color));
        QTest::qWait(300);
        shoot(settingsWindow, QStringLiteral("settings-dark"));
        // Ctrl+Q quits, from any window.
        m_desktop.key(QStringLiteral("ctrl+q"));
        QTRY_VERIFY2_WITH_TIMEOUT(!m_app->isRunning(), "Ctrl+Q did not quit", scaledTimeout(10000));
    }

    // On a screen of twice the density the window, seen for the first time, opens no larger
    // than the screen's available area.
    void aDenseScreen()
    {
        {
            UserDefaults defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Osterby.HalvernAI/preferences.json")));
            defaults.remove(QStringLiteral("window.main.frame"));
        }
        const QString failure = startApp({QStringLiteral("QT_SCALE_FACTOR=2")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow));
        QTRY_VERIFY_WITH_TIMEOUT(!windowFrame(*m_app, mainWindow).isEmpty(), scaledTimeout(5000));
        const QRectF screen(0, 0, 1440 / 2, 960 / 2);
        const QRectF frame = windowFrame(*m_app, mainWindow);
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                        .arg(frame.width()).arg(frame.height())));
        QTest::qWait(300);
        shoot(mainWindow, QStringLiteral("main-scale-2"));
        m_app->stop();
    }
};

HALVERN_TEST(MainRoadTest)
#include "MainRoadTest.moc"
