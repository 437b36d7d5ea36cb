#include "AgentTurnDriver.h"
#include "AppPaths.h"
#include "RealWindow.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProviderFake.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <ranges>

using namespace halvern;
using namespace halvern::test;

namespace {

const QString mainWindow = QStringLiteral("mainWindow");

// The text of the user's last message in the latest request for a reply.
QString lastSentText(const fakes::FakeHttpServer &server)
{
    for (const auto &request : server.requests() | std::views::reverse)
        if (request.method == "POST" && request.target.find("/chat/completions") != std::string::npos) {
            const nlohmann::json body = request.json();
            if (body.value("stream", false))
                return QString::fromStdString(fakes::ProviderFake::lastUserText(body));
        }
    return {};
}

} // namespace

// The keys of a desktop in the real window, pressed through the X server: Return presses the
// focused button of a confirmation, Tab leaves the composer, a new chat (Ctrl+N) puts the
// focus in its composer, and a menu closed by Escape opens again at the next click of a title.
// One launch serves every case, in the order they are declared.
class KeysRealWindowTest : public QObject {
    Q_OBJECT

private:
    XDesktop m_desktop;
    QTemporaryDir m_probeDir;
    fakes::FakeHttpServer m_server;
    QString m_shots = screenshotDirectory();
    std::unique_ptr<RunningApp> m_app;

    // The item with the keyboard focus: the innermost of those whose focus chain it is in (the
    // probe lists items parents first).
    std::optional<ProbeItem> focused() const
    {
        std::optional<ProbeItem> innermost;
        for (const ProbeItem &item : m_app->items())
            if (item.focus && item.window == mainWindow)
                innermost = item;
        return innermost;
    }
    bool composerFocused() const
    {
        const auto item = focused();
        return item && item->name == u"composerField";
    }
    // A menu title of the window's menu bar.
    std::optional<ProbeItem> menuTitle(const QString &text) const
    {
        return m_app->waitFor([&]() -> std::optional<ProbeItem> {
            for (const ProbeItem &item : m_app->items())
                if (item.type.contains(QLatin1String("MenuBarItem")) && item.text == text)
                    return item;
            return std::nullopt;
        });
    }
    // The title of the chat list's first conversation.
    std::optional<ProbeItem> chatRow() const
    {
        return m_app->waitFor([&]() -> std::optional<ProbeItem> {
            std::optional<QRectF> row;
            for (const ProbeItem &item : m_app->items()) {
                if (item.name == u"conversationRow")
                    row = item.rect;
                else if (row && !item.text.isEmpty() && row->contains(item.centre()))
                    return item;
            }
            return std::nullopt;
        });
    }
    void shoot(const QString &name)
    {
        QDir().mkpath(m_shots);
        const QString file = m_shots + u'/' + name + QStringLiteral(".png");
        QVERIFY2(m_app->grab(mainWindow, file), qPrintable(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

private slots:
    void initTestCase()
    {
        serveCodingAgent(m_server);
        QVERIFY2(m_desktop.start(1280, 860).isEmpty(), "no desktop");
        m_app = std::make_unique<RunningApp>();
        const QString failure = m_app->start(applicationPath(), m_desktop.display(), {},
                                             m_probeDir.filePath(QStringLiteral("keys-probe")));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const AgentTurnDriver drive(m_desktop, *m_app);
        const QString notReady = drive.openWithProvider(m_server.baseUrl());
        QVERIFY2(notReady.isEmpty(), qPrintable(notReady));
        QVERIFY(m_app->waitUntilActive(mainWindow));
        QVERIFY(drive.clickName(QStringLiteral("newChatButton"), mainWindow));
        QVERIFY(drive.clickName(QStringLiteral("mode_chat"), mainWindow));
    }
    void cleanupTestCase()
    {
        if (m_app)
            m_app->stop();
    }

    // Ctrl+F, Escape and then Ctrl+N: what is typed next lands in the new chat's composer, from
    // a blank chat (the same one taken again) and from one with a message.
    void aNewChatTakesTheFocus_data()
    {
        QTest::addColumn<bool>("withMessage");
        QTest::newRow("from a blank chat") << false;
        QTest::newRow("from a chat with a message") << true;
    }
    void aNewChatTakesTheFocus()
    {
        QFETCH(bool, withMessage);
        const AgentTurnDriver drive(m_desktop, *m_app);
        if (withMessage) {
            QVERIFY(drive.clickName(QStringLiteral("composerField"), mainWindow));
            m_desktop.type(QStringLiteral("first words"));
            m_desktop.key(QStringLiteral("Return"));
            QVERIFY(m_app->waitFor([&] { return m_app->findText(QStringLiteral("the loopback provider"), mainWindow); }));
            QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));
        }
        m_desktop.key(QStringLiteral("ctrl+f"));
        QVERIFY(m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto item = focused();
            return item && item->name == u"searchField" ? item : std::nullopt;
        }, 5000));
        m_desktop.key(QStringLiteral("Escape"));
        m_desktop.key(QStringLiteral("ctrl+n"));
        QVERIFY(m_app->waitForName(QStringLiteral("composerField"), mainWindow));
        const auto focus = m_app->waitFor([&] { return focused(); }, 5000);
        QVERIFY2(focus && focus->name == u"composerField",
                 qPrintable(QStringLiteral("the focus is on %1").arg(focus ? focus->name + u' ' + focus->type : QStringLiteral("nothing"))));
        m_desktop.type(QStringLiteral("typed next"));
        const auto composer = m_app->waitFor([&]() -> std::optional<ProbeItem> {
            const auto item = m_app->find(QStringLiteral("composerField"), mainWindow);
            return item && item->text == u"typed next" ? item : std::nullopt;
        }, 5000);
        const auto search = m_app->find(QStringLiteral("searchField"), mainWindow);
        QVERIFY2(composer, qPrintable(QStringLiteral("the search field reads \"%1\"").arg(search ? search->text : QString())));
        // Cleared again for the next case.
        m_desktop.key(QStringLiteral("ctrl+a"));
        m_desktop.key(QStringLiteral("BackSpace"));
    }

    // Tab moves the focus on from the composer and Shift+Tab comes back; the message sent
    // holds what was typed, with no tab in it.
    void tabLeavesTheComposer()
    {
        const AgentTurnDriver drive(m_desktop, *m_app);
        QVERIFY(drive.clickName(QStringLiteral("composerField"), mainWindow));
        QTRY_VERIFY_WITH_TIMEOUT(composerFocused(), scaledTimeout(5000));
        m_desktop.type(QStringLiteral("a"));
        m_desktop.key(QStringLiteral("Tab"));
        const auto after = m_app->waitFor([&] { return focused(); }, 5000);
        QVERIFY2(after && after->name != u"composerField",
                 qPrintable(QStringLiteral("after Tab the focus is on %1").arg(after ? after->name : QStringLiteral("nothing"))));
        m_desktop.key(QStringLiteral("shift+Tab"));
        QTRY_VERIFY_WITH_TIMEOUT(composerFocused(), scaledTimeout(5000));
        m_desktop.type(QStringLiteral("b"));
        m_desktop.key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(lastSentText(m_server), QStringLiteral("ab"), scaledTimeout(10000));
        QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));
    }

    // Tab onto Cancel, then Return, cancels every confirmation reached here (the default, the
    // highlighted action, is Return's only while no button has the focus); Cancel stands left
    // of the action.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("opener"); // a row menu's item, or a permission mode
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("action");
        QTest::newRow("Delete Chat?") << "deleteItem" << "deleteChatCancel" << "deleteChatConfirm";
        QTest::newRow("Rename Chat") << "renameItem" << "renameCancel" << "renameSave";
        QTest::newRow("bypass mode") << "modeItem_bypass" << "bypassAlertCancel" << "bypassAlertConfirm";
        QTest::newRow("full trust mode") << "modeItem_fullTrust" << "fullTrustAlertCancel" << "fullTrustAlertConfirm";
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, opener);
        QFETCH(QString, cancel);
        QFETCH(QString, action);
        const AgentTurnDriver drive(m_desktop, *m_app);
        const bool modeAlert = opener.startsWith(QLatin1String("modeItem_"));
        QString rowTitle;
        QString modeBefore;
        if (modeAlert) {
            QVERIFY(drive.clickName(QStringLiteral("mode_code"), mainWindow));
            const auto title = m_app->waitForName(QStringLiteral("permissionModeTitle"), mainWindow);
            QVERIFY(title);
            modeBefore = title->text;
            QVERIFY(drive.clickName(QStringLiteral("permissionModeMenu"), mainWindow));
        } else {
            if (!m_app->find(QStringLiteral("conversationRow"), mainWindow)) {
                // Run alone, the case makes its own chat first.
                QVERIFY(drive.clickName(QStringLiteral("composerField"), mainWindow));
                m_desktop.type(QStringLiteral("a chat to ask about"));
                m_desktop.key(QStringLiteral("Return"));
                QVERIFY(m_app->waitForName(QStringLiteral("sendButton"), mainWindow));
            }
            const auto row = chatRow();
            QVERIFY2(row, "no chat in the list");
            rowTitle = row->text;
            m_desktop.contextClick(row->centre());
        }
        QVERIFY(drive.clickName(opener, mainWindow));
        const auto cancelButton = m_app->waitForName(cancel, mainWindow, 5000);
        const auto actionButton = m_app->waitForName(action, mainWindow, 5000);
        QVERIFY2(cancelButton && actionButton, "the confirmation did not open");
        QVERIFY2(cancelButton->rect.right() <= actionButton->rect.left(), "the action stands left of Cancel");
        QCOMPARE(cancelButton->centre().y(), actionButton->centre().y());
        shoot(QStringLiteral("keys-") + cancel + QStringLiteral("-light"));

        // A rename types its new title first; Cancel must keep the old one.
        if (opener == u"renameItem") {
            m_desktop.key(QStringLiteral("ctrl+a"));
            m_desktop.type(QStringLiteral("Renamed"));
        }
        // Tab until the ring is on Cancel (a field, where there is one, comes first).
        bool onCancel = false;
        for (int i = 0; i < 6 && !onCancel; ++i) {
            m_desktop.key(QStringLiteral("Tab"));
            const auto item = m_app->waitFor([&] { return focused(); }, 3000);
            onCancel = item && item->name == cancel;
        }
        QVERIFY2(onCancel, "Tab never reached Cancel");
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_app->waitUntilGone(cancel, 5000), "Return left the confirmation open");
        if (modeAlert) {
            const auto title = m_app->waitForName(QStringLiteral("permissionModeTitle"), mainWindow);
            QVERIFY(title);
            QCOMPARE(title->text, modeBefore);
            QVERIFY(drive.clickName(QStringLiteral("mode_chat"), mainWindow));
        } else {
            const auto row = chatRow();
            QVERIFY2(row, "Return on Cancel deleted the chat");
            QCOMPARE(row->text, rowTitle);
        }
    }

    // Escape closes a menu of the menu bar; the next single click on a title opens its menu.
    void aMenuOpensAtTheFirstClickAfterEscape_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("entry"); // an item of the second title's menu
        QTest::newRow("the same title") << "File" << "menu.newItem";
        QTest::newRow("another title") << "View" << "menu.sidebar";
    }
    void aMenuOpensAtTheFirstClickAfterEscape()
    {
        QFETCH(QString, second);
        QFETCH(QString, entry);
        const auto file = menuTitle(QStringLiteral("File"));
        QVERIFY2(file, "no File menu in the menu bar");
        m_desktop.click(file->centre());
        QVERIFY2(m_app->waitForName(QStringLiteral("menu.newItem"), mainWindow, 5000), "File did not open");
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(m_app->waitUntilGone(QStringLiteral("menu.newItem"), 5000), "Escape left the menu open");
        const auto title = menuTitle(second);
        QVERIFY(title);
        m_desktop.click(title->centre());
        const bool opened = m_app->waitForName(entry, mainWindow, 3000).has_value();
        // Closed again whatever happened, for the next case.
        m_desktop.key(QStringLiteral("Escape"));
        QVERIFY2(opened, "the first click after Escape opened nothing");
        QVERIFY(m_app->waitUntilGone(entry, 5000));
    }
};

HALVERN_TEST(KeysRealWindowTest)
#include "KeysRealWindowTest.moc"
