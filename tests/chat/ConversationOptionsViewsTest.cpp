#include "ChatTestSupport.h"
#include "QuickItems.h"
#include "OffscreenQml.h"
#include "TestRegistry.h"

#include "model/records/PersonaRecord.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)

using namespace halvern;
using namespace halvern::test;

namespace {

// The chat screen of a fixture's conversation, offscreen in a window of its own. The sheet's
// items live in the window's overlay, outside the screen's own tree.
struct OptionsScreen : OffscreenQml {
    bool load(ChatView *view)
    {
        return OffscreenQml::load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatScreen.qml"),
                                  {{QStringLiteral("view"), QVariant::fromValue(view)}}, {800, 640});
    }

    QObject *sheet() const { return object->findChild<QObject *>(QStringLiteral("conversationOptionsSheet")); }
    bool sheetOpen() const { return sheet() && sheet()->property("opened").toBool(); }
    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }

    void click(QQuickItem *item) { clickCentre(item); }
};

} // namespace

// The options sheet on the chat screen: opened through the screen's flag, persona rows,
// the editor, the saved rules, and every way of closing it.
class ConversationOptionsViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ChatView *>(); }
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup() { m_log.reset(); }

    void pickAPersonaEditAndRevoke()
    {
        ChatFixture f;
        f.context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), QStringLiteral("Brief"),
                                                          QStringLiteral("Short answers"), QStringLiteral("Be brief."),
                                                          f.at(1)));
        f.context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), QStringLiteral("Tutor"), QString(),
                                                          QStringLiteral("Explain step by step."), f.at(2)));
        f.conversation->setPermissionRules({{QStringLiteral("shell"), QStringLiteral("git status")}});
        QVERIFY(f.context->save());
        auto view = f.makeView();
        OptionsScreen screen;
        QVERIFY(screen.load(view.get()));
        // The sheet is made when it is first asked for.
        QVERIFY(!screen.sheet());

        view->setShowingOptions(true);
        QTRY_VERIFY(screen.sheetOpen());
        QTRY_VERIFY(screen.item(QStringLiteral("personaRow1")));
        QVERIFY(!screen.item(QStringLiteral("personaEmpty"))->isVisible());
        QCOMPARE(findItem(screen.item(QStringLiteral("personaRow0")), QStringLiteral("personaDetails"))->isVisible(), true);
        QCOMPARE(findItem(screen.item(QStringLiteral("personaRow1")), QStringLiteral("personaDetails"))->isVisible(), false);

        // Picking a persona writes its prompt and moves the checkmark.
        QQuickItem *tutor = screen.item(QStringLiteral("personaRow1"));
        screen.click(tutor);
        QTRY_COMPARE(f.conversation->systemPrompt(), QStringLiteral("Explain step by step."));
        QTRY_VERIFY(findItem(tutor, QStringLiteral("personaCheck"))->isVisible());
        QQuickItem *editor = screen.item(QStringLiteral("systemPromptEditor"));
        QCOMPARE(editor->property("text").toString(), QStringLiteral("Explain step by step."));

        // Typing in the editor edits the prompt; Return there breaks the line.
        editor->forceActiveFocus();
        QTest::keyClick(&screen.window, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(&screen.window, Qt::Key_Return);
        for (QChar c : QStringLiteral("Use lists."))
            QTest::keyClick(&screen.window, c.toLatin1());
        QTRY_COMPARE(f.conversation->systemPrompt(), QStringLiteral("Explain step by step.\nUse lists."));
        QVERIFY(screen.sheetOpen());
        QTRY_VERIFY(!findItem(tutor, QStringLiteral("personaCheck"))->isVisible());

        // The saved rule shows with its pattern and goes at once when revoked.
        QQuickItem *rules = screen.item(QStringLiteral("allowedPermissionsSection"));
        QVERIFY(rules->isVisible());
        QCOMPARE(screen.item(QStringLiteral("rulePattern"))->property("text").toString(), QStringLiteral("git status"));
        screen.click(screen.item(QStringLiteral("revokeButton")));
        QTRY_VERIFY(!rules->isVisible());
        QVERIFY(f.conversation->permissionRules().isEmpty());

        screen.click(screen.item(QStringLiteral("optionsDoneButton")));
        QTRY_VERIFY(!view->showingOptions());
        QTRY_VERIFY(!screen.sheetOpen());
        QVERIFY(!f.context->hasChanges());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("return") << "return";
        QTest::newRow("flag lowered elsewhere") << "flag";
    }
    // Without personas or rules the sheet shows the empty text and no rules section; every way
    // of closing leaves the flag down, and the sheet opens again.
    void closing()
    {
        QFETCH(QString, how);
        ChatFixture f;
        auto view = f.makeView();
        OptionsScreen screen;
        QVERIFY(screen.load(view.get()));
        view->setShowingOptions(true);
        QTRY_VERIFY(screen.sheetOpen());
        QVERIFY(screen.item(QStringLiteral("personaEmpty"))->isVisible());
        QVERIFY(!screen.item(QStringLiteral("allowedPermissionsSection"))->isVisible());
        QVERIFY(!screen.item(QStringLiteral("personaRow0")));

        if (how == u"escape")
            QTest::keyClick(&screen.window, Qt::Key_Escape);
        else if (how == u"return")
            QTest::keyClick(&screen.window, Qt::Key_Return);
        else
            view->setShowingOptions(false);
        QTRY_VERIFY(!screen.sheetOpen());
        QVERIFY(!view->showingOptions());

        view->setShowingOptions(true);
        QTRY_VERIFY(screen.sheetOpen());
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
    }

private:
    std::unique_ptr<LogCapture> m_log;
};

HALVERN_TEST(ConversationOptionsViewsTest)
#include "ConversationOptionsViewsTest.moc"
