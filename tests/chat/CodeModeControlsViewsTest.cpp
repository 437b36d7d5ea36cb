#include "ChatTestSupport.h"
#include "QuickItems.h"
#include "OffscreenQml.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"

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

// The code-mode controls of a fixture's conversation, offscreen in a window of their own.
struct Controls : OffscreenQml {
    bool load(ChatView *view)
    {
        return OffscreenQml::load(QStringLiteral("qrc:/qt/qml/Halvern/Chat/CodeModeControls.qml"),
                                  {{QStringLiteral("view"), QVariant::fromValue(view)}}, {720, 480}, false);
    }

    // Searches the whole window: menus and alerts live in its overlay.
    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }

    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    // Clicks the centre of a shown item, once the layout has placed it.
    bool click(const QString &name)
    {
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] {
                target = item(name);
                return target && target->isVisible() && target->width() > 0 && target->height() > 0;
            }))
            return false;
        QTest::qWait(30);
        clickCentre(target);
        return true;
    }
};

} // namespace

class CodeModeControlsViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ChatView *>();
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
    }
    // Every warning printed while the controls live fails the test.
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup()
    {
        QVERIFY2(warningsIn(*m_log).isEmpty(), qPrintable(warningsIn(*m_log).join('\n')));
        m_log.reset();
    }

    // Absent in chat mode; in code mode the mode menu sets the mode, asking first for bypass.
    void theModeMenuSetsTheMode()
    {
        ChatFixture f;
        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("chat"));
        auto view = f.makeView();
        Controls controls;
        QVERIFY(controls.load(view.get()));
        QVERIFY(!controls.root->isVisible());
        QVERIFY(!controls.item(QStringLiteral("permissionModeMenu")));

        f.defaults.setString(QStringLiteral("mac.chatMode"), QStringLiteral("code"));
        QTRY_VERIFY(controls.item(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.root->isVisible());
        QCOMPARE(controls.text(QStringLiteral("permissionModeTitle")), localized(QStringLiteral("agent.mode.manual")));

        // A mode that asks nothing applies at once.
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.click(QStringLiteral("modeItem_plan")));
        QTRY_COMPARE(f.conversation->permissionMode(), AgentPermissionMode::plan);
        QTRY_COMPARE(controls.text(QStringLiteral("permissionModeTitle")), localized(QStringLiteral("agent.mode.plan")));

        // Bypass asks; cancel leaves the mode.
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.click(QStringLiteral("modeItem_bypass")));
        QVERIFY(controls.click(QStringLiteral("bypassAlertCancel")));
        QTRY_VERIFY(!controls.item(QStringLiteral("bypassAlertCancel"))
                    || !controls.item(QStringLiteral("bypassAlertCancel"))->isVisible());
        QCOMPARE(f.conversation->permissionMode(), AgentPermissionMode::plan);

        // Asked again, the destructive button applies it and the label turns red.
        QVERIFY(controls.click(QStringLiteral("permissionModeMenu")));
        QVERIFY(controls.click(QStringLiteral("modeItem_bypass")));
        QVERIFY(controls.click(QStringLiteral("bypassAlertConfirm")));
        QTRY_COMPARE(f.conversation->permissionMode(), AgentPermissionMode::bypass);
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
        QTRY_VERIFY(controls.item(QStringLiteral("modeItem_manual")));
        QTest::qWait(50);
        int checked = 0;
        for (QQuickItem *entry : allItems(controls.window.contentItem())) {
            if (!entry->objectName().startsWith(QStringLiteral("modeItem_")) || !entry->isVisible())
                continue;
            QQuickItem *detail = findItem(entry, QStringLiteral("modeDetail"));
            QVERIFY(detail);
            const QRectF box = detail->mapRectToItem(entry, QRectF(0, 0, detail->width(), detail->height()));
            QVERIFY2(box.right() <= entry->width() + 0.5, qPrintable(entry->objectName()));
            QVERIFY2(box.bottom() <= entry->height() + 0.5, qPrintable(entry->objectName()));
            QVERIFY2(detail->property("contentWidth").toDouble() <= detail->width() + 0.5, qPrintable(entry->objectName()));
            QVERIFY2(detail->property("contentHeight").toDouble() <= detail->height() + 0.5, qPrintable(entry->objectName()));
            ++checked;
        }
        QCOMPARE(checked, 5);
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
        QVERIFY(!controls.item(QStringLiteral("workspaceReveal"))->isVisible());
        QVERIFY(controls.click(QStringLiteral("workspaceChoose")));
        auto *picker = controls.item(QStringLiteral("workspacePicker"));
        QObject *chooser = picker->findChild<QObject *>(QStringLiteral("workspaceChooser"));
        QVERIFY(chooser);
        QTRY_VERIFY(chooser->property("visible").toBool());

        const QString folder = f.dir.filePath(QStringLiteral("proj"));
        QVERIFY(QDir().mkpath(folder));
        chooser->setProperty("selectedFolder", QUrl::fromLocalFile(folder));
        QMetaObject::invokeMethod(chooser, "accept");
        QTRY_COMPARE(f.conversation->workspacePath(), std::optional<QString>(folder));
        QTRY_COMPARE(controls.text(QStringLiteral("workspaceName")), QStringLiteral("proj"));
        QVERIFY(!f.context->hasChanges());

        // A cancelled choice changes nothing.
        QVERIFY(controls.click(QStringLiteral("workspacePicker")));
        QVERIFY(controls.click(QStringLiteral("workspaceChoose")));
        QTRY_VERIFY(chooser->property("visible").toBool());
        QMetaObject::invokeMethod(chooser, "reject");
        QTRY_VERIFY(!picker->property("model").value<QObject *>()->property("choosing").toBool());
        QCOMPARE(f.conversation->workspacePath(), std::optional<QString>(folder));

        QVERIFY(controls.click(QStringLiteral("workspacePicker")));
        QVERIFY(controls.click(QStringLiteral("workspaceClear")));
        QTRY_VERIFY(!f.conversation->workspacePath().has_value());
        QTRY_COMPARE(controls.text(QStringLiteral("workspaceName")), localized(QStringLiteral("workspace.none")));
    }

private:
    std::unique_ptr<LogCapture> m_log;
};

HALVERN_TEST(CodeModeControlsViewsTest)
#include "CodeModeControlsViewsTest.moc"
