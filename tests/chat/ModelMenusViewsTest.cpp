#include "ChatTestSupport.h"
#include "QuickItems.h"
#include "OffscreenQml.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The QML plugins are imported once for this executable, by ChatScreenViewsTest.cpp.

using namespace halvern;
using namespace halvern::test;

namespace {

// The chat screen offscreen in a window of its own; popups show in the window's overlay, so
// items are looked up from the window's content item.
struct MenuScreen : OffscreenQml {
    bool load(ChatView *view, QSize size = {800, 640})
    {
        return OffscreenQml::load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                                  {{QStringLiteral("view"), QVariant::fromValue(view)}}, size);
    }

    // The shown item of that name: the start page and the bottom area each have the menus.
    QQuickItem *item(const QString &name) const
    {
        for (QQuickItem *candidate : allItems(window.contentItem()))
            if (candidate->objectName() == name && candidate->isVisible())
                return candidate;
        return findItem(window.contentItem(), name);
    }

    // A shown menu entry by its title (entries that open a submenu have no name of their own).
    QQuickItem *menuEntry(const QString &text) const
    {
        for (QQuickItem *candidate : allItems(window.contentItem()))
            if (candidate->inherits("QQuickMenuItem") && candidate->isVisible()
                && candidate->property("text").toString() == text)
                return candidate;
        return nullptr;
    }

    void click(QQuickItem *target) { clickCentre(target); }

    QString title() const { return item(QStringLiteral("modelMenuTitle"))->property("text").toString(); }
};

} // namespace

// The controls row and the start page's model row, loaded offscreen with no QML warnings, and
// a model picked through the menu as a user would.
class ModelMenusViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ChatView *>(); }
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup() { m_log.reset(); }

    void controlsRowShowsTheMenus_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("reasoning");
        QTest::newRow("chat, model without reasoning") << "chat" << false;
        QTest::newRow("chat, reasoning model") << "chat" << true;
        QTest::newRow("code, reasoning model") << "code" << true;
    }
    void controlsRowShowsTheMenus()
    {
        QFETCH(QString, mode);
        QFETCH(bool, reasoning);
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), mode);
        f.provider->setModels({ModelOption{QStringLiteral("vision"), QStringLiteral("vendor/V"), reasoning, true, {}}});
        f.addMessage(MessageRole::user, QStringLiteral("Hello"));
        f.context->save();
        auto view = f.makeView();
        MenuScreen screen;
        QVERIFY(screen.load(view.get()));

        QTRY_VERIFY(screen.item(QStringLiteral("composerControls"))->isVisible());
        QVERIFY(screen.item(QStringLiteral("modelMenu"))->isVisible());
        QCOMPARE(screen.title(), QStringLiteral("V"));
        QVERIFY(screen.item(QStringLiteral("modelMenuProviderSymbol"))->isVisible());
        QVERIFY(!screen.item(QStringLiteral("modelMenuChip"))->isVisible());
        QCOMPARE(screen.item(QStringLiteral("reasoningMenu"))->isVisible(), reasoning);
        QCOMPARE(screen.item(QStringLiteral("codeModeControlsSlot"))->isVisible(), mode == u"code");
        QVERIFY(screen.item(QStringLiteral("attachMenu"))->isVisible());
        if (reasoning)
            QCOMPARE(screen.item(QStringLiteral("reasoningMenuTitle"))->property("text").toString(),
                     localized(QStringLiteral("reasoning.medium")));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // Without a usable provider the start page prompts for a model and its button asks for
    // the settings; the capsule shows the chip and "choose a model".
    void startRowPromptsWithoutAModel()
    {
        ChatFixture f;
        auto view = f.makeView();
        MenuScreen screen;
        QVERIFY(screen.load(view.get()));
        QTRY_VERIFY(screen.item(QStringLiteral("startModelRow"))->isVisible());
        QVERIFY(!screen.item(QStringLiteral("noModelPrompt"))->isVisible());

        f.provider->setIsEnabled(false);
        f.context->save();
        QTRY_VERIFY(screen.item(QStringLiteral("noModelPrompt"))->isVisible());
        QCOMPARE(screen.title(), localized(QStringLiteral("chat.menu.selectModel")));
        QVERIFY(screen.item(QStringLiteral("modelMenuChip"))->isVisible());
        screen.click(screen.item(QStringLiteral("configureModelButton")));
        QTRY_COMPARE(f.defaults.stringOr(QStringLiteral("active_tab"), QString()), QStringLiteral("settings"));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    // The capsule, the provider's submenu, the model: the conversation switches. With an
    // attachment waiting and a model without image input, the question comes first.
    void pickingThroughTheMenuSwitches_data()
    {
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<QString>("answer"); // the dialog's button, when it asks
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("attachments");
        QTest::newRow("switches at once") << false << "" << "text" << 0;
        QTest::newRow("asks, keep") << true << "switchKeepButton" << "text" << 1;
        QTest::newRow("asks, clear") << true << "switchClearButton" << "text" << 0;
        QTest::newRow("asks, cancel") << true << "switchCancelButton" << "vision" << 1;
    }
    void pickingThroughTheMenuSwitches()
    {
        QFETCH(bool, attachment);
        QFETCH(QString, answer);
        QFETCH(QString, model);
        QFETCH(int, attachments);
        ChatFixture f;
        f.addMessage(MessageRole::user, QStringLiteral("Hello"));
        f.context->save();
        auto view = f.makeView();
        if (attachment)
            view->addPendingAttachment(QStringLiteral("file"), QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "hi");
        MenuScreen screen;
        QVERIFY(screen.load(view.get()));
        QTRY_VERIFY(screen.item(QStringLiteral("modelMenu"))->isVisible());
        // The menu of every provider's models is made when it is first opened.
        QVERIFY(!screen.object->findChild<QObject *>(QStringLiteral("modelMenuPopup")));

        screen.click(screen.item(QStringLiteral("modelMenu")));
        QTRY_VERIFY(screen.menuEntry(QStringLiteral("P")));
        screen.click(screen.menuEntry(QStringLiteral("P")));
        QTRY_VERIFY(screen.item(QStringLiteral("modelItem:text")) && screen.item(QStringLiteral("modelItem:text"))->isVisible());
        // The conversation's model carries the check mark.
        QVERIFY(screen.item(QStringLiteral("modelItem:vision"))->property("marked").toBool());
        QVERIFY(!screen.item(QStringLiteral("modelItem:text"))->property("marked").toBool());
        screen.click(screen.item(QStringLiteral("modelItem:text")));
        // Every pick closes the whole menu, its submenus with it.
        auto *popup = screen.object->findChild<QObject *>(QStringLiteral("modelMenuPopup"));
        QVERIFY(popup);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(!screen.item(QStringLiteral("modelItem:text")) || !screen.item(QStringLiteral("modelItem:text"))->isVisible());

        if (!answer.isEmpty()) {
            auto *dialog = screen.object->findChild<QObject *>(QStringLiteral("modelSwitchDialog"));
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->property("opened").toBool());
            QCOMPARE(f.conversation->modelID(), QStringLiteral("vision"));
            screen.click(screen.item(answer));
            QTRY_VERIFY(!dialog->property("visible").toBool());
            QVERIFY(!view->modelSwitchCandidate());
        }
        QTRY_COMPARE(f.conversation->modelID(), model);
        QCOMPARE(view->pendingAttachmentCount(), attachments);
        QTRY_COMPARE(screen.title(), model == u"text" ? QStringLiteral("T") : QStringLiteral("V"));
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

private:
    std::unique_ptr<LogCapture> m_log;
};

HALVERN_TEST(ModelMenusViewsTest)
#include "ModelMenusViewsTest.moc"
