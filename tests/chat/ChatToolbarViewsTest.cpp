#include "ChatTestSupport.h"
#include "QuickItems.h"
#include "OffscreenQml.h"
#include "TestRegistry.h"

#include "model/account/AccountStore.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)
// The screen's model menu draws the provider symbol of the settings.
Q_IMPORT_QML_PLUGIN(Halvern_SettingsPlugin)

using namespace halvern;
using namespace halvern::test;
using AccountService::QuotaDisplay;

namespace {

// The chat screen of a fixture's conversation, offscreen in a window of its own.
struct Screen : OffscreenQml {
    bool load(ChatView *view)
    {
        return OffscreenQml::load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                                  {{QStringLiteral("view"), QVariant::fromValue(view)}}, {900, 640});
    }

    // Popups live in the window's overlay, outside the screen's own tree.
    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // The key of a toolbar button's accessibility label (and tooltip).
    QString labelKey(const QString &name) const { return item(name)->property("labelKey").toString(); }
};

void click(QQuickItem *item) { clickCentre(item); }

} // namespace

// The toolbar group and the cost labels on the loaded chat screen.
class ChatToolbarViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ChatView *>(); }
    void init()
    {
        m_saved = AccountStore::shared().quotaDisplay();
        AccountStore::shared().setQuotaDisplay(QuotaDisplay::standard());
        m_log = std::make_unique<LogCapture>();
    }
    void cleanup()
    {
        m_log.reset();
        AccountStore::shared().setQuotaDisplay(m_saved);
    }

    // A new conversation shows the options button only; code mode adds the code-panel toggle.
    void anEmptyConversationShowsTheOptionsButton_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("chat mode") << "chat";
        QTest::newRow("code mode") << "code";
    }
    void anEmptyConversationShowsTheOptionsButton()
    {
        QFETCH(QString, mode);
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode);
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QVERIFY(screen.shown(QStringLiteral("chatToolbar")));
        QVERIFY(screen.shown(QStringLiteral("optionsButton")));
        QVERIFY(!screen.shown(QStringLiteral("costBadge")));
        QVERIFY(!screen.shown(QStringLiteral("selectionToggle")));
        QCOMPARE(screen.shown(QStringLiteral("codePanelToggle")), mode == u"code");

        click(screen.item(QStringLiteral("optionsButton")));
        QTRY_VERIFY(view->showingOptions());
        // The options sheet is modal; it closes before the toolbar is used again.
        view->setShowingOptions(false);
        QTest::qWait(50);
        if (mode == u"code") {
            QCOMPARE(screen.labelKey(QStringLiteral("codePanelToggle")), QStringLiteral("codePanel.hide"));
            click(screen.item(QStringLiteral("codePanelToggle")));
            QTRY_VERIFY(!view->showsCodePanel());
            QCOMPARE(screen.labelKey(QStringLiteral("codePanelToggle")), QStringLiteral("codePanel.show"));
        }
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Charged replies: the badge sums them (spinning while one waits for its amount), its
    // popover counts them, and each reply with an amount shows its own label.
    void chargedRepliesShowTheirCost()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Question"));
        MessageRecord *first = f.addMessage(MessageRole::assistant, QStringLiteral("First answer"));
        first->addChargeRequestIDs({QStringLiteral("req-1")});
        first->setChargedQuota(250000);
        MessageRecord *second = f.addMessage(MessageRole::assistant, QStringLiteral("Second answer"));
        second->addChargeRequestIDs({QStringLiteral("req-2")});
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));

        QTRY_VERIFY(screen.shown(QStringLiteral("costBadge")));
        QVERIFY(screen.shown(QStringLiteral("selectionToggle")));
        QQuickItem *amount = screen.item(QStringLiteral("costBadgeAmount"));
        QCOMPARE(amount->property("text").toString(), QuotaDisplay::standard().format(250000));
        QVERIFY(screen.shown(QStringLiteral("costBadgePending")));
        // Only the reply with an amount shows its own label.
        const auto labelsShown = [&screen] {
            int shown = 0;
            for (QQuickItem *item : allItems(screen.window.contentItem()))
                if (item->objectName() == u"messageCost" && item->isVisible())
                    ++shown;
            return shown;
        };
        QTRY_COMPARE(labelsShown(), 1);

        second->setChargedQuota(250000);
        QTRY_VERIFY(!screen.shown(QStringLiteral("costBadgePending")));
        QCOMPARE(amount->property("text").toString(), QuotaDisplay::standard().format(500000));

        // Switching the account's display to dollars redraws the badge at once.
        AccountStore::shared().setQuotaDisplay(QuotaDisplay::make(false, 100, 500000));
        QCOMPARE(amount->property("text").toString(), QStringLiteral("$1.00"));
        QVERIFY(!screen.shown(QStringLiteral("amountCoin")));

        click(screen.item(QStringLiteral("costBadge")));
        QTRY_VERIFY(screen.shown(QStringLiteral("costInfo")));
        QVERIFY(screen.item(QStringLiteral("costInfoDetail"))->property("text").toString().contains(u'2'));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The selection toggle enters selection mode and turns into the exit button.
    void theSelectionToggleSwitchesSelectionMode()
    {
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Question"));
        f.context->save();
        auto view = f.makeView();
        Screen screen;
        QVERIFY(screen.load(view.get()));
        QQuickItem *toggle = screen.item(QStringLiteral("selectionToggle"));
        QVERIFY(toggle && toggle->isVisible() && toggle->isEnabled());
        QCOMPARE(toggle->property("symbol").toString(), QStringLiteral("checkmark.circle"));
        click(toggle);
        QTRY_VERIFY(view->isSelectingMessages());
        QCOMPARE(toggle->property("symbol").toString(), QStringLiteral("xmark"));
        QCOMPARE(toggle->property("labelKey").toString(), QStringLiteral("chat.select.exit"));
        click(toggle);
        QTRY_VERIFY(!view->isSelectingMessages());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

private:
    std::unique_ptr<LogCapture> m_log;
    QuotaDisplay m_saved;
};

HALVERN_TEST(ChatToolbarViewsTest)

#include "ChatToolbarViewsTest.moc"
