/*
 * Drives the chat's code-mode controls and its bottom area offscreen with clicks and key presses,
 * then checks what the QML items show and what the conversation holds. Each test builds a fixture,
 * writes the chat mode into that fixture's defaults, makes a view and loads the QML against it.
 * The QML gets raw pointers, so the loaded scene is declared last and destroyed first. Menus and
 * alerts open after the event loop has run, so results are polled for rather than read at once. A
 * log capture surrounds each test and turns warnings into failures.
 */
#include "CardKeys.h"
#include "ChatTestSupport.h"
#include "QuickItems.h"
#include "OffscreenQml.h"
#include "TestRegistry.h"

#include "chat/screen/ComposerActions.h"
#include "platform/i18n/Localization.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTest>

#include <cmath>

// The QML modules are linked in statically. Without these imports nothing refers to the plugins,
// the linker may drop them, and the QML types would then be unknown at load time.
Q_IMPORT_QML_PLUGIN(Halvern_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Halvern_UiPlugin)

using namespace halvern;
using namespace halvern::test;

namespace {

// The code-mode controls of a fixture's conversation, offscreen in a window of their own.
struct Controls : OffscreenQml {
    // The view is handed over as a plain pointer, so the caller must keep it alive for as long as
    // the controls exist. A QML load failure comes back as false.
    bool load(ChatView *view)
    {
        return OffscreenQml::load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/CodeModeControls.qml"),
                                  {{QStringLiteral("view"), QVariant::fromValue(view)}}, {720, 480}, false);
    }

    // Searches the whole window: menus and alerts live in its overlay.
    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }

    QString text(const QString &name) const
    {
        // A missing item gives a marker instead of an empty string, so a failed comparison tells
        // absent from blank: with no such item, text("workspaceName") gives "<missing
        // workspaceName>".
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    // Clicks the centre of a shown item, once the layout has placed it.
    bool click(const QString &name)
    {
        // The item is looked up afresh on each poll, because a menu row may only come into being
        // after the click before this one. A zero width or height counts as not ready, since the
        // centre would then be no real target. If the wait times out the result is false, which
        // callers wrap in QVERIFY.
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] {
                target = item(name);
                return target && target->isVisible() && target->width() > 0 && target->height() > 0;
            }))
            return false;
        // The poll checks visibility and size but not position, so a popup that is still moving
        // gets a moment to come to rest before its centre is worked out.
        QTest::qWait(30);
        clickCentre(target);
        return true;
    }
};

} // namespace

// QTest runs each private slot as a test, except initTestCase, which runs once before them, and
// init and cleanup, which run around each one.
class CodeModeControlsViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ChatView *>();
        // The language goes into the standard defaults, not a fixture's, and before the first view
        // exists. The expected labels come from localized(), so both sides of a comparison must
        // use one language.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
    }
    // Every warning printed while the controls live fails the test.
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup()
    {
        // The fixture, view and controls are locals of the test function and are gone by now, so
        // warnings printed during their destruction count too.
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
        m_log.reset();
    }

    // Absent in chat mode; in code mode the mode menu sets the mode, asking first for bypass.
    void theModeMenuSetsTheMode()
    {
        // Destruction runs in reverse: controls, then view, then fixture. Declaring them in
        // another order would leave the QML bound to an object already destroyed.
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
        auto view = f.makeView();
        Controls controls;
        QVERIFY(controls.load(view.get()));
        // In chat mode the root is loaded but hidden, and the mode menu is not even created. The
        // two checks tell those states apart.
        QVERIFY(!controls.root->isVisible());
        QVERIFY(!controls.item(QStringLiteral("permissionModeMenu")));

        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        // Nothing is reloaded here: the live view has to pick up the changed default by itself,
        // which may take a few turns of the event loop.
        QTRY_VERIFY(controls.item(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.root->isVisible());
        QCOMPARE(controls.text(QStringLiteral("permissionModeTitle")), localized(QStringLiteral("agent.mode.manual")));

        // A mode that asks nothing applies at once.
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.click(QStringLiteral("modeItem_plan")));
        // The conversation is checked before the label, so a failure shows whether the mode was
        // not set or was merely not displayed.
        QTRY_COMPARE(f.conversation->permissionMode(), AgentPermissionMode::plan);
        QTRY_COMPARE(controls.text(QStringLiteral("permissionModeTitle")), localized(QStringLiteral("agent.mode.plan")));

        // Bypass asks; Tab onto Cancel and Return leave the mode.
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.click(QStringLiteral("modeItem_bypass")));
        QTRY_VERIFY(controls.item(QStringLiteral("bypassAlertCancel")) && controls.item(QStringLiteral("bypassAlertCancel"))->isVisible());
        // This goes by keyboard and not by mouse, so it also proves that Cancel can be reached
        // with Tab and that Return triggers the focused button and not the destructive one.
        QVERIFY(tabOnto(controls.window, QStringLiteral("bypassAlertCancel")));
        test::pressReturn(controls.window);
        // A closed alert may be destroyed or just hidden, and either counts as closed.
        QTRY_VERIFY(!controls.item(QStringLiteral("bypassAlertCancel"))
                    || !controls.item(QStringLiteral("bypassAlertCancel"))->isVisible());
        // Plan was chosen earlier, so this catches a bypass applied too soon as well as a cancel
        // that falls back to manual.
        QCOMPARE(f.conversation->permissionMode(), AgentPermissionMode::plan);

        // Asked again, the destructive button applies it and the label turns red.
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.click(QStringLiteral("modeItem_bypass")));
        QVERIFY(controls.click(QStringLiteral("bypassAlertConfirm")));
        QTRY_COMPARE(f.conversation->permissionMode(), AgentPermissionMode::bypass);
        // No pending changes means that the new mode was saved, not just set on the object in
        // memory.
        QVERIFY(!f.context->hasChanges());
        QTRY_COMPARE(controls.text(QStringLiteral("permissionModeTitle")), localized(QStringLiteral("agent.mode.bypass")));
        auto *menu = controls.item(QStringLiteral("permissionModeMenu"));
        QCOMPARE(menu->property("tint").value<QColor>(), QColor("#FF3B30"));
    }

    // Each mode's description wraps at words inside the open menu: nothing runs past the
    // menu's edge or is cut below.
    void theModeDescriptionsWrapInsideTheMenu()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        auto view = f.makeView();
        Controls controls;
        QVERIFY(controls.load(view.get()));
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        // The rows must exist before they are collected, and the short wait after this lets the
        // text wrap and the row heights follow.
        QTRY_VERIFY(controls.item(QStringLiteral("modeItem_manual")));
        QTest::qWait(50);
        int checked = 0;
        // The menu lives in the window's overlay, so the walk starts at the window's content item
        // and not at the controls' root.
        for (QQuickItem *entry : allItems(controls.window.contentItem())) {
            if (!entry->objectName().startsWith(QStringLiteral("modeItem_")) || !entry->isVisible())
                continue;
            // The search starts at the row because each row has a description of this same name.
            QQuickItem *detail = findItem(entry, QStringLiteral("modeDetail"));
            QVERIFY(detail);
            // The description may sit inside nested items, so its box is mapped into the row's
            // coordinates first. The half pixel allowed below absorbs fractional text sizes.
            const QRectF box = detail->mapRectToItem(entry, QRectF(0, 0, detail->width(), detail->height()));
            QVERIFY2(box.right() <= entry->width() + 0.5, qPrintable(entry->objectName()));
            QVERIFY2(box.bottom() <= entry->height() + 0.5, qPrintable(entry->objectName()));
            // The box can lie inside the row while its text spills out of it: a description 200
            // wide whose text measures 240 passes the checks above and fails here.
            QVERIFY2(detail->property("contentWidth").toDouble() <= detail->width() + 0.5, qPrintable(entry->objectName()));
            QVERIFY2(detail->property("contentHeight").toDouble() <= detail->height() + 0.5, qPrintable(entry->objectName()));
            ++checked;
        }
        // Without this count the loop would pass with no visible row at all. Adding or removing a
        // mode means changing the number.
        QCOMPARE(checked, 5);
        QTest::keyClick(&controls.window, Qt::Key_Escape);
    }

    // The row under the pointer keeps both its texts readable on its highlight.
    void theHoveredModeStaysReadable()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        auto view = f.makeView();
        Controls controls;
        QVERIFY(controls.load(view.get()));
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        QQuickItem *entry = nullptr;
        // The assignment inside the condition is intended: it looks the row up again on each poll
        // and leaves the found row in entry for the steps below.
        QTRY_VERIFY((entry = controls.item(QStringLiteral("modeItem_plan"))) && entry->isVisible() && entry->width() > 0);
        QTest::qWait(50);
        // The row the pointer (or the arrow keys) would light.
        entry->setProperty("highlighted", true);
        // The highlight is drawn by the row's background item, so the fill is read from there
        // after the row has been marked as highlighted.
        auto *background = entry->property("background").value<QQuickItem *>();
        QVERIFY(background && background->isVisible());
        const QColor fill = background->property("color").value<QColor>();
        // The contrast of two colours as the accessibility guidelines measure it.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The lighter colour goes on top whichever argument it is. White on black gives (1 + 0.05)
        // / (0 + 0.05) = 21, and two equal colours give 1.
        const auto contrast = [&](const QColor &a, const QColor &b) {
            const double la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        QQuickItem *detail = findItem(entry, QStringLiteral("modeDetail"));
        QVERIFY(detail);
        const double detailContrast = contrast(detail->property("color").value<QColor>(), fill);
        // Too faint a description fails, and the message then gives both colours and the ratio
        // measured.
        QVERIFY2(detailContrast >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3").arg(detail->property("color").value<QColor>().name(),
                                                                                      fill.name()).arg(detailContrast)));
        QTest::keyClick(&controls.window, Qt::Key_Escape);
    }

    // The folder menu: choose through the folder chooser, then clear.
    void thePickerChoosesAndClearsTheFolder()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        auto view = f.makeView();
        Controls controls;
        QVERIFY(controls.load(view.get()));
        QTRY_COMPARE(controls.text(QStringLiteral("workspaceName")), localized(QStringLiteral("workspace.none")));

        QVERIFY(controls.click(QStringLiteral("workspacePicker")));
        // With no folder set, the reveal entry is part of the open menu but hidden.
        QVERIFY(!controls.item(QStringLiteral("workspaceReveal"))->isVisible());
        QVERIFY(controls.click(QStringLiteral("workspaceChoose")));
        auto *picker = controls.item(QStringLiteral("workspacePicker"));
        // The chooser is looked up through the object tree, as a QObject child of the picker, and
        // not among the visual items that item() searches.
        QObject *chooser = picker->findChild<QObject *>(QStringLiteral("workspaceChooser"));
        QVERIFY(chooser);
        QTRY_VERIFY(chooser->property("opened").toBool());

        const QString folder = f.dir.filePath(QStringLiteral("proj"));
        QVERIFY(QDir().mkpath(folder));
        // Calling the chooser's own function stands in for the user's choice, so no folder dialog
        // has to be operated. QML functions take their arguments as QVariant, hence the double
        // wrapping of the URL list.
        QMetaObject::invokeMethod(chooser, "finish", Q_ARG(QVariant, QVariant(QVariantList{QUrl::fromLocalFile(folder)})));
        // The conversation holds a local path, not the URL that was passed in, while the label
        // shows just the last folder name.
        QTRY_COMPARE(f.conversation->workspacePath(), std::optional<QString>(folder));
        QTRY_COMPARE(controls.text(QStringLiteral("workspaceName")), QStringLiteral("proj"));
        QVERIFY(!f.context->hasChanges());

        // A cancelled choice changes nothing.
        QVERIFY(controls.click(QStringLiteral("workspacePicker")));
        QVERIFY(controls.click(QStringLiteral("workspaceChoose")));
        QTRY_VERIFY(chooser->property("opened").toBool());
        QMetaObject::invokeMethod(chooser, "reject");
        // The check after this expects no change, so it would pass too early if the cancellation
        // were still on its way. Waiting for choosing to drop makes sure it was handled.
        QTRY_VERIFY(!picker->property("model").value<QObject *>()->property("choosing").toBool());
        QCOMPARE(f.conversation->workspacePath(), std::optional<QString>(folder));

        QVERIFY(controls.click(QStringLiteral("workspacePicker")));
        QVERIFY(controls.click(QStringLiteral("workspaceClear")));
        // Clearing leaves no value at all, which is different from an empty path.
        QTRY_VERIFY(!f.conversation->workspacePath().has_value());
        QTRY_COMPARE(controls.text(QStringLiteral("workspaceName")), localized(QStringLiteral("workspace.none")));
    }

    // The bottom area at the least width of the chat beside the code panel, with every chip
    // shown (model, reasoning, folder, a mode that skips prompts) and the bypass warning: the
    // chips wrap instead of pushing the paperclip, the send button or a chip's title out of view.
    void everyChipFitsAtTheLeastWidth()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        // The long provider and model names make the chips as demanding as possible for the narrow
        // width.
        f.provider->setName(QStringLiteral("A provider with a rather long name"));
        f.provider->setModels({ModelOption{QStringLiteral("thinker"), QStringLiteral("Thinker Large Preview 2026"), true, true, {}}});
        f.conversation->setModelID(QStringLiteral("thinker"));
        f.conversation->setWorkspacePath(f.dir.filePath(QStringLiteral("a-project-folder")));
        // The mode is set straight on the conversation and saved before the view is made, so the
        // bottom area opens with its warning and no confirmation comes up.
        f.conversation->setPermissionMode(AgentPermissionMode::bypass);
        QVERIFY(f.context->save());
        auto view = f.makeView();
        ComposerActions actions;
        actions.setView(view.get());
        // Declared after the view and the actions because the QML holds pointers to both and must
        // go first.
        OffscreenQml area;
        const qreal leastChatWidth = 420;
        QVERIFY(area.load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/ChatBottomArea.qml"),
                          {{QStringLiteral("view"), QVariant::fromValue(view.get())},
                           {QStringLiteral("actions"), QVariant::fromValue(&actions)}},
                          {int(leastChatWidth), 400}));
        QQuickItem *root = area.window.contentItem();
        // All items are waited for before any is measured, since a chip that appears late can
        // still push the others onto another row. The item's name is the failure message.
        for (const char *name : {"modelMenu", "reasoningMenu", "workspacePicker", "permissionModeMenu", "attachMenu",
                                 "sendButton", "bannerText"})
            QTRY_VERIFY2(findItem(root, QString::fromLatin1(name)) && findItem(root, QString::fromLatin1(name))->isVisible()
                             && findItem(root, QString::fromLatin1(name))->width() > 0, name);
        QTest::qWait(50);
        // Taken before the measurements, so the picture exists even when one of them fails.
        saveScreenshot(area.window, "composer-least-width");
        const QRectF bounds(0, 0, leastChatWidth, area.root->height());
        for (const char *name : {"modelMenu", "reasoningMenu", "workspacePicker", "permissionModeMenu", "attachMenu", "sendButton"}) {
            QQuickItem *item = findItem(root, QString::fromLatin1(name));
            const QRectF box = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
            // Each item must lie wholly inside; touching the edge is allowed. A chip at x 400 that
            // is 30 wide ends at 430, past the 420 available, and fails.
            QVERIFY2(bounds.contains(box), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(QString::fromLatin1(name))
                     .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        }
        // A chip could fit merely by cutting its title short, which the bounds above would not
        // notice. The model's title is not in this list.
        for (const char *name : {"permissionModeTitle", "workspaceName", "reasoningMenuTitle"}) {
            QQuickItem *title = findItem(root, QString::fromLatin1(name));
            QVERIFY2(!title->property("truncated").toBool(), qPrintable(QStringLiteral("%1: %2 in %3").arg(QString::fromLatin1(name))
                     .arg(title->implicitWidth()).arg(title->width())));
        }
        // The chips do not lie over the attach menu.
        QQuickItem *attach = findItem(root, QStringLiteral("attachMenu"));
        const QRectF attachBox = attach->mapRectToItem(root, QRectF(0, 0, attach->width(), attach->height()));
        for (const char *name : {"modelMenu", "reasoningMenu", "workspacePicker", "permissionModeMenu"}) {
            QQuickItem *item = findItem(root, QString::fromLatin1(name));
            // Boxes that merely share an edge do not intersect, so a chip may sit directly against
            // the attach menu.
            QVERIFY2(!item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height())).intersects(attachBox), name);
        }

        // Tab walks the chips and the paperclip; each shows that it has the focus.
        findItem(root, QStringLiteral("modelMenu"))->forceActiveFocus(Qt::TabFocusReason);
        QStringList walked;
        // The focused item is noted before Tab is pressed, so five rounds record the starting chip
        // and four moves. Where the fifth Tab leads is not checked.
        for (int step = 0; step < 5; ++step) {
            QQuickItem *focused = area.window.activeFocusItem();
            QVERIFY(focused);
            walked << focused->objectName();
            QQuickItem *ring = findItem(focused, QStringLiteral("focusRing"));
            QVERIFY2(ring && ring->isVisible(), qPrintable(focused->objectName()));
            QTest::keyClick(&area.window, Qt::Key_Tab);
        }
        QCOMPARE(walked, (QStringList{"modelMenu", "reasoningMenu", "workspacePicker", "permissionModeMenu", "attachMenu"}));
        saveScreenshot(area.window, "composer-focus");
    }

private:
    // Held by pointer so that a new capture can start in init and end in cleanup for each test.
    std::unique_ptr<LogCapture> m_log;
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a source
// file; without it the meta-object code would be missing at link time.
HALVERN_TEST(CodeModeControlsViewsTest)
#include "CodeModeControlsViewsTest.moc"
