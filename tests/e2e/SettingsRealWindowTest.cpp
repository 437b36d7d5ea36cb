#include "AppPaths.h"
#include "RealWindow.h"
#include "SourcePaths.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString settingsWindow = QStringLiteral("settingsWindow");
const QString replyText = QStringLiteral("the loopback provider");

// The loopback provider: one model; every message gets the same short streamed reply.
void serveProvider(fakes::FakeHttpServer &server)
{
    server.on("GET", "/v1/models",
              fakes::FakeReply::json({{"object", "list"}, {"data", {{{"id", "loop-chat"}, {"object", "model"}}}}}));
    server.on("POST", "/v1/chat/completions", [](const fakes::FakeRequest &request) {
        fakes::ChatScript script;
        script.model = request.json().value("model", "loop-chat");
        script.text = {"Hello from ", "the loopback provider."};
        return fakes::ProviderFake::chatCompletionsStream(script);
    });
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The families the font page lists on this machine (the same font configuration as the app's).
qsizetype fontFamilyCount()
{
    qsizetype count = 0;
    for (const QString &family : QFontDatabase::families())
        count += family.startsWith(u'.') ? 0 : 1;
    return count;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

// The settings as a person uses them, in the real application window on an X display with real
// mouse and key events: the settings window opened from the menu and by its shortcut, the general
// pane with its font, language, persona and privacy pages, the menu commands and the update
// command, then the MCP pane with the fixture server and the skills pane with a skill installed
// from a folder. Each walk runs on a light and on a dark desktop palette, with screenshots of
// every pane and sheet, and the font page's times measured in the running application.
class SettingsRealWindowTest : public QObject {
    Q_OBJECT

private:
    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    QString m_shots = screenshotDirectory();
    std::unique_ptr<RunningApp> m_app;

    QString startApp(bool dark)
    {
        QStringList environment;
        if (dark && !useDarkPalette(qEnvironmentVariable("XDG_CONFIG_HOME"), environment))
            return QStringLiteral("no qt6ct settings");
        m_app = std::make_unique<RunningApp>();
        static int launches = 0;
        const QString failure = m_app->start(applicationPath(), m_desktop.display(), environment,
                                             m_probeDir.filePath(QStringLiteral("probe-%1").arg(++launches)));
        if (!failure.isEmpty())
            return failure;
        if (m_app->waitForName(QStringLiteral("welcomeSkip"), {}, 4000)) {
            if (!clickName(QStringLiteral("welcomeSkip")))
                return QStringLiteral("the welcome could not be skipped");
        }
        if (!m_app->waitForName(QStringLiteral("newChatButton"), mainWindow))
            return QStringLiteral("the main window shows no sidebar");
        return {};
    }
    // Turns the wheel over the window until the item lies inside it, as a person scrolls to a row.
    std::optional<ProbeItem> scrollTo(const QString &name, const QString &window)
    {
        const QRectF frame = windowFrame(*m_app, window);
        const auto item = m_app->waitForName(name, window);
        for (int turn = 0; item && turn < 12; ++turn) {
            const auto current = m_app->find(name, window);
            if (!current)
                return std::nullopt;
            // Whole inside, or at least its middle well inside for an item taller than the window.
            if (frame.contains(current->rect) || frame.adjusted(0, 20, 0, -20).contains(current->centre()))
                return current;
            // Over the content, right of the settings sidebar.
            wheel(m_desktop, frame.center() + QPointF(100, 0), current->centre().y() > frame.bottom() ? 3 : -3);
            // The wheel scrolls with an animation: look again once the item stands still.
            QRectF last;
            for (int look = 0; look < 20; ++look) {
                const auto moving = m_app->find(name, window);
                if (!moving || moving->rect == last)
                    break;
                last = moving->rect;
                QTest::qWait(120);
            }
        }
        return std::nullopt;
    }
    bool clickName(const QString &name, const QString &window = {})
    {
        if (!window.isEmpty() && !scrollTo(name, window))
            return false;
        return clickNamed(*m_app, m_desktop, name, window);
    }
    bool clickInside(const QString &name, const QRectF &area)
    {
        const auto item = m_app->waitFor([&] { return findInside(*m_app, name, area); });
        if (!item)
            return false;
        m_desktop.click(item->centre());
        return true;
    }
    bool fill(const QString &name, const QString &text) { return fillNamed(*m_app, m_desktop, name, text); }
    std::optional<ProbeItem> withText(const QString &text, const QString &type, const QString &window = {})
    {
        for (const ProbeItem &item : m_app->items())
            if (item.text == text && item.type.contains(type) && (window.isEmpty() || item.window == window)
                && item.rect.width() > 0)
                return item;
        return std::nullopt;
    }
    bool clickWithText(const QString &text, const QString &type, const QString &window = {})
    {
        const auto item = m_app->waitFor([&] { return withText(text, type, window); });
        if (!item)
            return false;
        m_desktop.click(item->centre());
        return true;
    }
    bool isActive(const QString &window)
    {
        for (const QJsonValue &each : m_app->windows())
            if (each.toObject().value("name").toString() == window)
                return each.toObject().value("active").toBool();
        return false;
    }
    void dumpItems()
    {
        for (const QJsonValue &window : m_app->windows())
            qInfo("window %s", QJsonDocument(window.toObject()).toJson(QJsonDocument::Compact).constData());
        for (const ProbeItem &item : m_app->items())
            qInfo("%s %s '%s' %.0f,%.0f %.0fx%.0f %s", qPrintable(item.window), qPrintable(item.type),
                  qPrintable(item.name + u'|' + item.text.left(40)), item.rect.x(), item.rect.y(), item.rect.width(),
                  item.rect.height(), item.enabled ? "" : "disabled");
    }
    void shoot(const QString &window, const QString &name)
    {
        QTest::qWait(350);
        QDir().mkpath(m_shots);
        QFETCH(bool, dark);
        const QString file = m_shots + QStringLiteral("/settings-") + name + (dark ? "-dark" : "-light") + ".png";
        QVERIFY2(m_app->grab(window, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    // A text the palette draws must stand out from the window's background.
    void verifyReadable(const ProbeItem &item)
    {
        QFETCH(bool, dark);
        const int lightness = QColor(item.color).lightness();
        QVERIFY2(dark ? lightness > 150 : lightness < 110, qPrintable(item.name + u' ' + item.text + u' ' + item.color));
    }
    void openSettingsByMenu()
    {
        QVERIFY(clickWithText(QStringLiteral("HalvernAI"), QStringLiteral("MenuBarItem"), mainWindow));
        QVERIFY2(m_app->waitForName(QStringLiteral("menu.settings")), "the application menu did not open");
        // No self-update on this system: the menu offers none.
        QVERIFY(!m_app->find(QStringLiteral("menu.checkForUpdates")));
        QVERIFY(clickName(QStringLiteral("menu.settings")));
        QVERIFY2(m_app->waitForName(QStringLiteral("paneContent"), settingsWindow), "the menu did not open the settings");
        QVERIFY(m_app->waitUntilGone(QStringLiteral("menu.settings"), 3000));
    }
    void selectPane(const QString &pane, const QString &shown)
    {
        QVERIFY(clickName(QStringLiteral("settingsPane_") + pane, settingsWindow));
        QVERIFY2(m_app->waitForName(shown, settingsWindow), qPrintable(shown));
    }
    void back()
    {
        QVERIFY(clickName(QStringLiteral("backButton"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("generalSettingsForm"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("backButton"), 5000));
        settle();
    }
    // A page push or pop slides for 400 ms on the render thread: the items report their final
    // places at once while the stack still takes no input. Wait the slide out.
    static void settle() { QTest::qWait(700); }
    // Clicks a text field of the settings window and types `text`; the field shows it, or the
    // click is tried again (a click during a slide goes nowhere).
    bool typeFirst(const QString &name, const QString &text)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!clickName(name, settingsWindow))
                return false;
            m_desktop.type(text);
            if (m_app->waitFor([&]() -> std::optional<ProbeItem> {
                    const auto field = m_app->find(name, settingsWindow);
                    return field && field->text == text ? field : std::nullopt;
                }, 2000))
                return true;
        }
        return false;
    }
    // Clicks a switch of the settings window; it flips and stays flipped.
    void toggle(const QString &name)
    {
        const auto before = checkedState(*m_app, name);
        QVERIFY2(before, qPrintable(name));
        QVERIFY(clickName(name, settingsWindow));
        if (!m_app->waitFor([&]() -> std::optional<ProbeItem> {
                return checkedState(*m_app, name) == !*before ? m_app->find(name) : std::nullopt;
            }, 5000)) {
            dumpItems();
            shoot(settingsWindow, QStringLiteral("failed-") + name);
            QFAIL(qPrintable(name + QStringLiteral(" did not flip")));
        }
        QTest::qWait(300);
        QCOMPARE(checkedState(*m_app, name), std::optional<bool>(!*before));
    }
    // The latest click's time to its first frame, in the settings window.
    double lastClickShownMs()
    {
        const QList<InputTiming> timings = inputTimings(*m_app);
        for (auto it = timings.crbegin(); it != timings.crend(); ++it)
            if (it->kind == u"click" && it->window == settingsWindow)
                return it->shownMs;
        return -1;
    }

    // A chat with the loopback provider's reply, so the chat text can be seen to follow the font.
    void ensureChat()
    {
        if (m_app->waitFor([&] { return m_app->findText(QStringLiteral("Hi there"), mainWindow); }, 2000)) {
            QVERIFY(clickWithText(QStringLiteral("Hi there"), QString(), mainWindow));
            QVERIFY(m_app->waitFor([&] { return reply(); }));
            return;
        }
        fakes::FakeHttpServer server;
        serveProvider(server);
        m_desktop.key(QStringLiteral("ctrl+comma"));
        QVERIFY(clickName(QStringLiteral("settingsPane_providers"), settingsWindow));
        QVERIFY(addProviderWithAllModels(*m_app, m_desktop, QStringLiteral("Loopback"), server.baseUrl() + QStringLiteral("/v1"),
                                         QStringLiteral("sk-loopback")));
        m_desktop.key(QStringLiteral("alt+F4"));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("paneContent")));
        QVERIFY(clickName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("loop-chat"), mainWindow); }));
        QVERIFY(clickName(QStringLiteral("composerField"), mainWindow));
        m_desktop.type(QStringLiteral("Hi there"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitFor([&] { return reply(); }), "no reply shown");
        QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));
    }

    // The reply as the chat shows it (not its preview in the sidebar).
    std::optional<ProbeItem> reply()
    {
        for (const ProbeItem &item : m_app->items())
            // The reply's own text block (a long message's document is fed in C++, so the text
            // sits in its blocks rather than on the message's MarkdownText): a QML Markdown view or
            // the C++ item of a paragraph.
            if (item.window == mainWindow
                && (item.type.startsWith(QLatin1String("Markdown")) || item.type.startsWith(QLatin1String("halvern::Markdown")))
                && item.text.contains(replyText))
                return item;
        return std::nullopt;
    }

    void fontPage()
    {
        const auto replyBefore = reply();
        QVERIFY(replyBefore);
        QVERIFY(clickName(QStringLiteral("fontRow"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("fontSettingsPage"), settingsWindow));
        settle();
        const double openMs = lastClickShownMs();
        QVERIFY(m_app->waitForName(QStringLiteral("familyRow1"), settingsWindow));
        const auto listBefore = m_app->find(QStringLiteral("familyList"), settingsWindow);
        QVERIFY(listBefore);
        const QString sizeBefore = m_app->find(QStringLiteral("sizeLabel"), settingsWindow)->text;

        // The search: one key at a time, each re-filtering the installed families.
        // Typed to "dejavu sans" and taken back to "dejavu": sixteen keystrokes.
        const QString query = QStringLiteral("dejavu");
        const QString typed = query + QStringLiteral(" sans");
        QVERIFY(typeFirst(QStringLiteral("searchField"), typed.left(1)));
        for (const QChar c : typed.mid(1))
            m_desktop.type(QString(c));
        for (qsizetype i = query.size(); i < typed.size(); ++i)
            m_desktop.key(QStringLiteral("BackSpace"));
        const qsizetype keystrokes = typed.size() + (typed.size() - query.size());
        // The list shrinks to the system row and the DejaVu families.
        const qreal fullHeight = listBefore->rect.height();
        if (!m_app->waitFor([&]() -> std::optional<ProbeItem> {
                const auto list = m_app->find(QStringLiteral("familyList"), settingsWindow);
                return list && list->rect.height() < fullHeight && m_app->find(QStringLiteral("familyRow1"), settingsWindow)
                           ? list
                           : std::nullopt;
            })) {
            dumpItems();
            shoot(settingsWindow, QStringLiteral("failed-font-search"));
            QFAIL("the search did not filter the families");
        }
        QTest::qWait(300);
        QList<double> ready;
        QList<double> shown;
        const QList<InputTiming> timings = inputTimings(*m_app);
        for (qsizetype i = timings.size() - 1; i >= 0 && ready.size() < keystrokes; --i)
            if (timings.at(i).kind == u"key" && timings.at(i).window == settingsWindow) {
                QVERIFY2(timings.at(i).readyMs >= 0 && timings.at(i).shownMs >= 0, "a keystroke drew no frame");
                ready << timings.at(i).readyMs;
                shown << timings.at(i).shownMs;
            }
        QCOMPARE(ready.size(), keystrokes);
        qInfo("font page over %d families: click to first frame %.2f ms; %lld keystrokes to frame ready median %.2f ms (max %.2f), "
              "to frame shown median %.2f ms (max %.2f)",
              int(fontFamilyCount()), openMs, qlonglong(keystrokes), median(ready), *std::max_element(ready.begin(), ready.end()), median(shown),
              *std::max_element(shown.begin(), shown.end()));
        // Only a gross stall fails here; the figures go to the log.
        QVERIFY2(median(ready) < 250, "a keystroke took far too long to re-filter the families");

        // A family chosen (the first after the system row): the check mark moves to it.
        const auto row = m_app->find(QStringLiteral("familyRow1"), settingsWindow);
        m_desktop.click(row->centre());
        // The reset button comes up above the list, which moves down: look at the row where it is now.
        if (!m_app->waitFor([&]() -> std::optional<ProbeItem> {
                const auto chosen = m_app->find(QStringLiteral("familyRow1"), settingsWindow);
                return chosen ? findInside(*m_app, QStringLiteral("checkmark"), chosen->rect) : std::nullopt;
            })) {
            dumpItems();
            shoot(settingsWindow, QStringLiteral("failed-font-choice"));
            QFAIL("the chosen family carries no check mark");
        }
        // A bigger size: the slider by keys; the label and the chat text follow.
        QVERIFY(clickName(QStringLiteral("sizeSlider"), settingsWindow));
        for (int i = 0; i < 4; ++i)
            m_desktop.key(QStringLiteral("Right"));
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto label = m_app->find(QStringLiteral("sizeLabel"), settingsWindow);
            return label && label->text != sizeBefore ? label : std::nullopt;
        }));
        const auto replyAfter = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto shown = reply();
            return shown && shown->rect.size() != replyBefore->rect.size() ? shown : std::nullopt;
        });
        if (!replyAfter) {
            dumpItems();
            shoot(mainWindow, QStringLiteral("failed-chat-font"));
            QFAIL("the chat text did not follow the font");
        }
        QVERIFY2(replyAfter->rect.height() > replyBefore->rect.height(), "the bigger size did not enlarge the chat text");
        verifyReadable(*m_app->find(QStringLiteral("previewText"), settingsWindow));
        shoot(settingsWindow, QStringLiteral("font"));

        // Reset: the default size and family again, the search kept.
        QVERIFY(clickName(QStringLiteral("resetButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("resetButton"), 5000));
        QCOMPARE(m_app->find(QStringLiteral("sizeLabel"), settingsWindow)->text, sizeBefore);
        QCOMPARE(m_app->find(QStringLiteral("searchField"), settingsWindow)->text, query);
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto shown = reply();
            return shown && shown->rect.size() == replyBefore->rect.size() ? shown : std::nullopt;
        }));
        back();
    }

    void languagePage()
    {
        QVERIFY(clickName(QStringLiteral("languageRow"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("languageSettingsPage"), settingsWindow));
        settle();
        QVERIFY(clickName(QStringLiteral("languageRow_zh-Hant"), settingsWindow));
        // Every text follows at once: the page, the settings sidebar and the main window.
        QVERIFY2(m_app->waitFor([&] { return withText(QStringLiteral("語言"), QStringLiteral("Label"), settingsWindow); }),
                 "the page did not switch language");
        QVERIFY(m_app->waitFor([&] { return withText(QStringLiteral("一般"), QString(), settingsWindow); }));
        QVERIFY(m_app->waitFor([&] { return withText(QStringLiteral("新聊天"), QString(), mainWindow); }));
        const auto row = m_app->find(QStringLiteral("languageRow_zh-Hant"), settingsWindow);
        QVERIFY(findInside(*m_app, QStringLiteral("checkmark"), row->rect));
        verifyReadable(*findInside(*m_app, QStringLiteral("rowTitle"), row->rect));
        shoot(settingsWindow, QStringLiteral("language-zh-Hant"));
        QVERIFY(clickName(QStringLiteral("languageRow_en"), settingsWindow));
        QVERIFY(m_app->waitFor([&] { return withText(QStringLiteral("Language"), QStringLiteral("Label"), settingsWindow); }));
        back();
    }

    // The persona row that shows `name` (the seeded personas come first).
    std::optional<ProbeItem> personaRow(const QString &name)
    {
        const auto label = withText(name, QStringLiteral("Label"), settingsWindow);
        if (!label)
            return std::nullopt;
        for (const ProbeItem &item : m_app->items())
            if (item.name.startsWith(QLatin1String("personaRow")) && item.rect.contains(label->centre()))
                return item;
        return std::nullopt;
    }

    void personaPage()
    {
        QVERIFY(clickName(QStringLiteral("personasRow"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("personaList"), settingsWindow));
        settle();
        const auto seeded = m_app->waitForName(QStringLiteral("personaRow0"), settingsWindow);
        QVERIFY(seeded);

        // Create.
        QVERIFY(clickName(QStringLiteral("addPersonaButton"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("personaEditorSheet"), settingsWindow));
        QVERIFY(fill(QStringLiteral("nameField"), QStringLiteral("Reviewer")));
        QVERIFY(clickName(QStringLiteral("promptField"), settingsWindow));
        const QString prompt = QStringLiteral("You review code carefully.");
        m_desktop.type(prompt);
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto field = m_app->find(QStringLiteral("promptField"), settingsWindow);
            return field && field->text == prompt ? field : std::nullopt;
        }));
        QTest::qWait(300);
        // The same keystrokes into a field that filters nothing: what a frame costs in this window
        // anyway, beside which the font search's figure above reads.
        QList<double> plainReady;
        const QList<InputTiming> timings = inputTimings(*m_app);
        for (qsizetype i = timings.size() - 1; i >= 0 && plainReady.size() < prompt.size(); --i)
            if (timings.at(i).kind == u"key" && timings.at(i).window == settingsWindow && timings.at(i).readyMs >= 0)
                plainReady << timings.at(i).readyMs;
        if (!plainReady.isEmpty())
            qInfo("plain text field: %lld keystrokes to frame ready median %.2f ms", qlonglong(plainReady.size()), median(plainReady));
        shoot(settingsWindow, QStringLiteral("persona-editor"));
        QVERIFY(clickName(QStringLiteral("saveButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("personaEditorSheet")));
        const auto created = m_app->waitFor([&] { return personaRow(QStringLiteral("Reviewer")); });
        QVERIFY2(created, "the new persona is not listed");
        // Oldest first: the new one comes after the seeded ones.
        QVERIFY(created->rect.top() > seeded->rect.top());
        verifyReadable(*withText(QStringLiteral("Reviewer"), QStringLiteral("Label"), settingsWindow));

        // Edit: the row opens its editor with what was stored.
        m_desktop.click(created->centre());
        const auto name = m_app->waitForName(QStringLiteral("nameField"), settingsWindow);
        QVERIFY(name);
        QCOMPARE(name->text, QStringLiteral("Reviewer"));
        QVERIFY(fill(QStringLiteral("nameField"), QStringLiteral("Careful reviewer")));
        QVERIFY(clickName(QStringLiteral("saveButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("personaEditorSheet")));
        QVERIFY(m_app->waitFor([&] { return personaRow(QStringLiteral("Careful reviewer")); }));
        shoot(settingsWindow, QStringLiteral("personas"));

        // Delete: a swipe to the left carried past the middle.
        const auto row = personaRow(QStringLiteral("Careful reviewer"));
        QVERIFY(row);
        drag(m_desktop, QPointF(row->rect.right() - 20, row->rect.center().y()),
             QPointF(row->rect.left() + 20, row->rect.center().y()));
        if (!m_app->waitFor([&]() -> std::optional<ProbeItem> {
                return personaRow(QStringLiteral("Careful reviewer")) ? std::nullopt : m_app->find(QStringLiteral("personaList"));
            }, 5000)) {
            shoot(settingsWindow, QStringLiteral("failed-persona-swipe"));
            QFAIL("the swipe did not delete");
        }
        QVERIFY(m_app->find(QStringLiteral("personaRow0"), settingsWindow));
        back();
    }

    void privacyPage()
    {
        QVERIFY(clickName(QStringLiteral("privacyRow"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("policyText"), settingsWindow));
        settle();
        const auto text = m_app->find(QStringLiteral("policyText"), settingsWindow);
        QVERIFY(text);
        QVERIFY2(text->text.size() > 500, "the policy is blank");
        verifyReadable(*text);
        shoot(settingsWindow, QStringLiteral("privacy"));
        // The wheel scrolls the policy.
        wheel(m_desktop, m_app->find(QStringLiteral("policyFlick"), settingsWindow)->centre(), 6);
        QVERIFY2(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto moved = m_app->find(QStringLiteral("policyText"), settingsWindow);
            return moved && moved->rect.top() < text->rect.top() - 20 ? moved : std::nullopt;
        }),
                 "the policy does not scroll");
        back();
    }


    // The menu commands from the menu bar and by their shortcuts, from either window.
    void menuCommands()
    {
        // Code mode by its shortcut; the View menu shows it lit; Chat chosen from the menu.
        m_desktop.key(QStringLiteral("ctrl+alt+2"));
        QTRY_COMPARE_WITH_TIMEOUT(checkedState(*m_app, QStringLiteral("mode_code")), std::optional<bool>(true), scaledTimeout(5000));
        QVERIFY(clickWithText(QStringLiteral("View"), QStringLiteral("MenuBarItem"), mainWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("menu.mode.code")));
        QCOMPARE(checkedState(*m_app, QStringLiteral("menu.mode.code")), std::optional<bool>(true));
        const auto images = m_app->find(QStringLiteral("menu.images"));
        QVERIFY(images);
        QVERIFY(findInside(*m_app, QStringLiteral("shortcutText"), images->rect));
        QCOMPARE(findInside(*m_app, QStringLiteral("shortcutText"), images->rect)->text, QStringLiteral("Ctrl+2"));
        shoot(mainWindow, QStringLiteral("view-menu"));
        QVERIFY(clickName(QStringLiteral("menu.mode.chat")));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("menu.mode.chat"), 3000));
        QTRY_COMPARE_WITH_TIMEOUT(checkedState(*m_app, QStringLiteral("mode_chat")), std::optional<bool>(true), scaledTimeout(5000));

        // The sidebar hides and shows again by its shortcut.
        m_desktop.key(QStringLiteral("ctrl+alt+s"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("newChatButton"), 5000), "the sidebar did not hide");
        m_desktop.key(QStringLiteral("ctrl+alt+s"));
        QVERIFY2(m_app->waitForName(QStringLiteral("newChatButton"), mainWindow, 5000), "the sidebar did not come back");

        // Usage from the application menu opens the settings on its pane.
        QVERIFY(clickWithText(QStringLiteral("HalvernAI"), QStringLiteral("MenuBarItem"), mainWindow));
        QVERIFY(clickName(QStringLiteral("menu.usage")));
        QVERIFY2(m_app->waitForName(QStringLiteral("usagePane"), settingsWindow), "Usage did not open its pane");
        QTRY_VERIFY_WITH_TIMEOUT(isActive(settingsWindow), scaledTimeout(5000));
        // The shortcuts work from the settings window too: New Chat brings the main window up.
        m_desktop.key(QStringLiteral("ctrl+n"));
        QTRY_VERIFY2_WITH_TIMEOUT(isActive(mainWindow), "Ctrl+N from the settings left the main window behind", scaledTimeout(5000));
        // The settings shortcut brings the open window back.
        m_desktop.key(QStringLiteral("ctrl+comma"));
        QTRY_VERIFY_WITH_TIMEOUT(isActive(settingsWindow), scaledTimeout(5000));
    }

    void mcpPane()
    {
        selectPane(QStringLiteral("mcp"), QStringLiteral("mcpSettingsPane"));
        QVERIFY(m_app->waitForName(QStringLiteral("emptyText"), settingsWindow));
        shoot(settingsWindow, QStringLiteral("mcp"));

        // The fixture server added through the editor: one argument a line.
        QVERIFY(clickName(QStringLiteral("addServerButton"), settingsWindow));
        QVERIFY(m_app->waitForName(QStringLiteral("serverEditorSheet"), settingsWindow));
        QVERIFY(fill(QStringLiteral("nameField"), QStringLiteral("fixture")));
        QVERIFY(fill(QStringLiteral("commandField"), QStandardPaths::findExecutable(QStringLiteral("node"))));
        QVERIFY(clickName(QStringLiteral("argumentsArea"), settingsWindow));
        m_desktop.type(fixturesDir() + QStringLiteral("/mcp/fixture-server.mjs"));
        m_desktop.key(QStringLiteral("Return"));
        m_desktop.type(QStringLiteral("plain"));
        shoot(settingsWindow, QStringLiteral("mcp-editor"));
        QVERIFY(clickName(QStringLiteral("saveButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("serverEditorSheet")));

        // It connects and lists its tools.
        const auto row = m_app->waitForName(QStringLiteral("serverRow_fixture"), settingsWindow);
        QVERIFY(row);
        const auto ready = [&]() -> std::optional<ProbeItem> {
            const auto current = m_app->find(QStringLiteral("serverRow_fixture"), settingsWindow);
            const auto status = current ? findInside(*m_app, QStringLiteral("statusLine"), current->rect) : std::nullopt;
            return status && status->text.contains(QStringLiteral("9 tools")) ? status : std::nullopt;
        };
        // Servers start when the agent needs them; the test starts it now.
        QVERIFY(clickInside(QStringLiteral("testButton"), row->rect));
        if (!m_app->waitFor(ready, 30000)) {
            dumpItems();
            QFAIL("the fixture server did not connect");
        }
        QVERIFY(clickInside(QStringLiteral("toolsButton"), m_app->find(QStringLiteral("serverRow_fixture"))->rect));
        QVERIFY2(m_app->waitFor([&] { return withText(QStringLiteral("echo"), QStringLiteral("Label"), settingsWindow); }),
                 "the tools are not listed");
        verifyReadable(*withText(QStringLiteral("echo"), QStringLiteral("Label"), settingsWindow));
        shoot(settingsWindow, QStringLiteral("mcp-server-tools"));

        // Switched off, it stops.
        const QRectF rowArea = m_app->find(QStringLiteral("serverRow_fixture"))->rect;
        QVERIFY(clickInside(QStringLiteral("enableSwitch"), rowArea));
        QVERIFY2(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto current = m_app->find(QStringLiteral("serverRow_fixture"), settingsWindow);
            const auto status = current ? findInside(*m_app, QStringLiteral("statusLine"), current->rect) : std::nullopt;
            return status && status->text == u"Not running" ? status : std::nullopt;
        }),
                 "switched off, the server still runs");

        // Deleted after the confirmation.
        QVERIFY(clickInside(QStringLiteral("deleteButton"), m_app->find(QStringLiteral("serverRow_fixture"))->rect));
        QVERIFY(m_app->waitForName(QStringLiteral("confirmDeleteButton"), settingsWindow));
        shoot(settingsWindow, QStringLiteral("mcp-delete"));
        QVERIFY(clickName(QStringLiteral("confirmDeleteButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("serverRow_fixture")));
        QVERIFY(m_app->waitForName(QStringLiteral("emptyText"), settingsWindow));
    }

    void skillsPane()
    {
        selectPane(QStringLiteral("skills"), QStringLiteral("skillsSettingsPane"));
        shoot(settingsWindow, QStringLiteral("skills"));

        // Installed from a folder chosen in the folder dialog.
        QVERIFY(clickName(QStringLiteral("installFolderButton"), settingsWindow));
        if (const QString failure = chooseFolderInDialog(*m_app, m_desktop, QStringLiteral("skill-sources")); !failure.isEmpty()) {
            dumpItems();
            QFAIL(qPrintable(failure));
        }
        QVERIFY2(m_app->waitForName(QStringLiteral("skillInstallSheet"), settingsWindow), "no install sheet");
        QVERIFY(m_app->waitFor([&] { return withText(QStringLiteral("reviewer"), QStringLiteral("Label"), settingsWindow); }));
        shoot(settingsWindow, QStringLiteral("skill-install"));
        QVERIFY(clickName(QStringLiteral("installButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("skillInstallSheet")));
        const auto row = m_app->waitForName(QStringLiteral("skillRow_reviewer"), settingsWindow);
        QVERIFY2(row, "the installed skill is not listed");
        shoot(settingsWindow, QStringLiteral("skills-installed"));

        // Its detail sheet shows the manifest.
        QVERIFY(clickInside(QStringLiteral("viewButton"), row->rect));
        const auto manifest = m_app->waitForName(QStringLiteral("manifestText"), settingsWindow);
        QVERIFY2(manifest, "no detail sheet");
        QVERIFY(manifest->text.contains(QStringLiteral("Review the change")));
        shoot(settingsWindow, QStringLiteral("skill-detail"));
        QVERIFY(clickName(QStringLiteral("doneButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("skillDetailSheet")));

        // Removed after the confirmation.
        QVERIFY(clickInside(QStringLiteral("removeButton"), m_app->find(QStringLiteral("skillRow_reviewer"))->rect));
        QVERIFY(clickName(QStringLiteral("confirmRemoveButton"), settingsWindow));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("skillRow_reviewer")));
    }

private slots:
    void initTestCase()
    {
        const QString failure = m_desktop.start(1440, 960);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // A skill to install, in a folder of the private home where the folder dialog opens.
        writeFile(QDir::home().filePath(QStringLiteral("skill-sources/reviewer/SKILL.md")),
                  "---\nname: reviewer\ndescription: Reviews a change\n---\nReview the change line by line.\n");
    }
    void cleanup()
    {
        if (m_app)
            m_app->stop();
    }

    void generalPaneAndPages_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void generalPaneAndPages()
    {
        QFETCH(bool, dark);
        const QString failure = startApp(dark);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        ensureChat();
        if (QTest::currentTestFailed())
            return;
        openSettingsByMenu();
        if (QTest::currentTestFailed())
            return;
        selectPane(QStringLiteral("general"), QStringLiteral("generalSettingsForm"));
        if (QTest::currentTestFailed())
            return;
        verifyReadable(*m_app->find(QStringLiteral("pageTitle"), settingsWindow));

        // The general pane's own rows: a switch flips and stays; the update command is disabled
        // and the automatic check toggles through the updater.
        toggle(QStringLiteral("mascotSwitch"));
        toggle(QStringLiteral("mascotSwitch"));
        const auto check = m_app->waitForName(QStringLiteral("checkForUpdatesButton"), settingsWindow);
        QVERIFY(check);
        QVERIFY(!check->enabled);
        toggle(QStringLiteral("automaticUpdatesSwitch"));
        shoot(settingsWindow, QStringLiteral("general"));
        toggle(QStringLiteral("automaticUpdatesSwitch"));
        if (QTest::currentTestFailed())
            return;

        // The sidebar search: a match leaves its pane, no match leaves none, clearing brings all back.
        QVERIFY(clickName(QStringLiteral("settingsSearch"), settingsWindow));
        m_desktop.type(QStringLiteral("mcp"));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("settingsPane_general"), 5000));
        QVERIFY(m_app->find(QStringLiteral("settingsPane_mcp"), settingsWindow));
        m_desktop.type(QStringLiteral("zzz"));
        QVERIFY(m_app->waitUntilGone(QStringLiteral("settingsPane_mcp"), 5000));
        shoot(settingsWindow, QStringLiteral("search-no-match"));
        m_desktop.key(QStringLiteral("ctrl+a"));
        m_desktop.key(QStringLiteral("BackSpace"));
        QVERIFY(m_app->waitForName(QStringLiteral("settingsPane_general"), settingsWindow));

        fontPage();
        if (QTest::currentTestFailed())
            return;
        languagePage();
        if (QTest::currentTestFailed())
            return;
        personaPage();
        if (QTest::currentTestFailed())
            return;
        privacyPage();
    }

    void menusAndToolPanes_data() { generalPaneAndPages_data(); }
    void menusAndToolPanes()
    {
        QFETCH(bool, dark);
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            QSKIP("Node.js runs the fixture MCP server; tools/test installs it");
        const QString failure = startApp(dark);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        menuCommands();
        if (QTest::currentTestFailed())
            return;
        mcpPane();
        if (QTest::currentTestFailed())
            return;
        skillsPane();
    }
};

HALVERN_TEST(SettingsRealWindowTest)
#include "SettingsRealWindowTest.moc"
