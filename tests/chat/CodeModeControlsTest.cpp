/*
 * Drives the permission mode menu and the project folder picker of code mode against a real store
 * file. A test typically prepares the conversation, saves it, attaches a model to a view, calls
 * what the user interface would call, and then opens the store a second time to see what was
 * really written. Failed saves are produced by a hook that throws before the commit, after which
 * the models must show the old values again. Two pieces of process-wide state are involved: the
 * language is set to English once because texts are compared, and the file revealer is reset after
 * every test.
 */
#include "ChatTestSupport.h"
#include "TestRegistry.h"

#include "chat/activity/PermissionModeMenuModel.h"
#include "chat/activity/WorkspacePickerModel.h"
#include "model/store/StoreError.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/i18n/Localization.h"
#include "platform/log/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::test;

namespace {

// The conversation as a second connection reads it from the store file: what survives a restart.
ConversationRecord *reread(ChatFixture &f, std::shared_ptr<ModelContainer> &holder)
{
    // Opening the file again goes around the fixture's context, so a change that was made but not
    // saved shows up here as the old value. The record belongs to the new container, which is why
    // the caller passes in a holder and keeps it alive while using the pointer.
    holder = ModelContainer::open(f.dir.filePath(QStringLiteral("chat.store")), storeSchema());
    return holder->mainContext()->find<ConversationRecord>(f.conversation->id());
}

// Two rules share a tool and one has an empty second field, so a comparison of the whole list
// notices lost, merged or reordered entries.
const QList<PermissionRule> threeRules{{QStringLiteral("shell"), QStringLiteral("npm test*")},
                                       {QStringLiteral("write"), QString()},
                                       {QStringLiteral("shell"), QStringLiteral("git status")}};

// Call it after the test's own setup has been saved, or that save would fail instead. The tests
// that use it also rely on the save after the next one failing.
void failNextSave(ChatFixture &f)
{
    // Throwing before the commit leaves the store file as it was, and the message given here is
    // the one expected in the log.
    f.context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 10, "disk I/O error"); });
}

} // namespace

// The permission mode menu and the project folder picker of code mode, over a real store.
class CodeModeControlsTest : public QObject {
    Q_OBJECT

private slots:
    // The expected texts, such as "No Folder", are the English ones, so the language must not
    // depend on the machine running the tests.
    void initTestCase() { UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en")); }
    // Runs after failed tests too. The revealer installed further down refers to a local list of
    // its test and must not outlive it.
    void cleanup() { FileRevealer::install({}); }

    // --- Permission mode menu -------------------------------------------------------------

    void selectAsksOnlyForPromptSkippingModes_data()
    {
        // Raw value of the mode stored before the choice.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("after");     // the stored mode right after choosing
        QTest::addColumn<QString>("alert");     // "", "bypass" or "fullTrust"
        // While the question is open the stored mode stays "manual"; only the alert flag of the
        // chosen mode is set.
        QTest::newRow("manual to bypass asks") << "manual" << "bypass" << "manual" << "bypass";
        QTest::newRow("manual to full trust asks") << "manual" << "fullTrust" << "manual" << "fullTrust";
        // Having confirmed one of the two prompt-skipping modes does not cover the other, so a
        // switch between them asks again in both directions.
        QTest::newRow("bypass to full trust asks") << "bypass" << "fullTrust" << "bypass" << "fullTrust";
        QTest::newRow("full trust to bypass asks") << "fullTrust" << "bypass" << "fullTrust" << "bypass";
        // Choosing the mode that is already active has nothing new to confirm.
        QTest::newRow("bypass again applies") << "bypass" << "bypass" << "bypass" << "";
        QTest::newRow("full trust again applies") << "fullTrust" << "fullTrust" << "fullTrust" << "";
        // The remaining modes apply at once, even when coming from a prompt-skipping one.
        QTest::newRow("plan from bypass") << "bypass" << "plan" << "plan" << "";
        QTest::newRow("manual from full trust") << "fullTrust" << "manual" << "manual" << "";
        QTest::newRow("accept edits from full trust") << "fullTrust" << "acceptEdits" << "acceptEdits" << "";
        QTest::newRow("plan from manual") << "manual" << "plan" << "plan" << "";
        // A value that names no mode is ignored: no change and no alert.
        QTest::newRow("unknown value") << "plan" << "everything" << "plan" << "";
    }
    void selectAsksOnlyForPromptSkippingModes()
    {
        QFETCH(QString, from);
        QFETCH(QString, chosen);
        QFETCH(QString, after);
        QFETCH(QString, alert);
        ChatFixture f;
        // The dereference needs a valid raw value, which every "from" entry in the table is; the
        // unknown one appears only as a choice.
        f.conversation->setPermissionMode(*fromRawValue<AgentPermissionMode>(from));
        // Saved first, so that the later check for unsaved changes speaks about the selection
        // alone.
        QVERIFY(f.context->save());
        auto view = f.makeView();
        PermissionModeMenuModel menu;
        menu.setView(view.get());

        menu.select(chosen);
        QCOMPARE(menu.modeRaw(), after);
        QCOMPARE(menu.confirmingBypass(), alert == u"bypass");
        QCOMPARE(menu.confirmingFullTrust(), alert == u"fullTrust");
        // True for both outcomes: a mode that applies has been saved by select() itself, and a
        // mode that asks has not touched the record yet.
        QVERIFY(!f.context->hasChanges());
        std::shared_ptr<ModelContainer> holder;
        QCOMPARE(rawValue(reread(f, holder)->permissionMode()), after);
    }

    // The alert's destructive button applies the mode; cancelling leaves it as it was.
    void confirmationAppliesOrLeavesTheMode_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("bypass confirmed") << "bypass" << true;
        QTest::newRow("bypass cancelled") << "bypass" << false;
        QTest::newRow("full trust confirmed") << "fullTrust" << true;
        QTest::newRow("full trust cancelled") << "fullTrust" << false;
    }
    void confirmationAppliesOrLeavesTheMode()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, confirm);
        ChatFixture f;
        // The conversation is used as the fixture made it, and its mode then is "manual", the
        // value a cancelled alert must leave behind.
        auto view = f.makeView();
        PermissionModeMenuModel menu;
        menu.setView(view.get());
        QSignalSpy modeChanged(&menu, &PermissionModeMenuModel::modeChanged);
        menu.select(chosen);
        // select() has only opened the alert so far, so nothing may have been announced.
        QCOMPARE(modeChanged.count(), 0);
        // Cancelling has no call of its own; it means that apply() is not called before the alert
        // closes.
        if (confirm)
            menu.apply(chosen);
        // Either button closes the alert.
        menu.setConfirmingBypass(false);
        menu.setConfirmingFullTrust(false);
        const QString expected = confirm ? chosen : QStringLiteral("manual");
        QCOMPARE(menu.modeRaw(), expected);
        QCOMPARE(rawValue(f.conversation->permissionMode()), expected);
        // Exactly one signal when confirmed: closing the alert afterwards must not announce the
        // mode again.
        QCOMPARE(modeChanged.count(), confirm ? 1 : 0);
        std::shared_ptr<ModelContainer> holder;
        QCOMPARE(rawValue(reread(f, holder)->permissionMode()), expected);
    }

    // The tone separates the two prompt-skipping modes from the rest and from each other; the
    // other three share "plain".
    void labelAndItemsFollowTheMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tone");
        QTest::newRow("manual") << "manual" << "hand.raised" << "plain";
        QTest::newRow("accept edits") << "acceptEdits" << "pencil.and.list.clipboard" << "plain";
        QTest::newRow("plan") << "plan" << "list.bullet.clipboard" << "plain";
        QTest::newRow("bypass") << "bypass" << "exclamationmark.shield.fill" << "bypass";
        QTest::newRow("full trust") << "fullTrust" << "exclamationmark.octagon.fill" << "fullTrust";
    }
    void labelAndItemsFollowTheMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, symbol);
        QFETCH(QString, tone);
        ChatFixture f;
        auto view = f.makeView();
        PermissionModeMenuModel menu;
        menu.setView(view.get());
        QSignalSpy modeChanged(&menu, &PermissionModeMenuModel::modeChanged);
        // Set from elsewhere (another window): the label follows the stored conversation.
        f.conversation->setPermissionMode(*fromRawValue<AgentPermissionMode>(mode));
        // The conversation already starts as "manual", so setting that mode again is no change and
        // sends no signal.
        QCOMPARE(modeChanged.count(), mode == u"manual" ? 0 : 1);
        QCOMPARE(menu.titleKey(), QStringLiteral("agent.mode.") + mode);
        QCOMPARE(menu.symbol(), symbol);
        QCOMPARE(menu.tone(), tone);

        // Every mode in declaration order; the current one carries the checkmark.
        const QStringList order{"manual", "acceptEdits", "plan", "bypass", "fullTrust"};
        // Read after the mode has changed, so the checkmark must already have moved to the new
        // mode.
        const QVariantList items = menu.items();
        QCOMPARE(items.size(), order.size());
        for (int i = 0; i < order.size(); ++i) {
            const QVariantMap item = items[i].toMap();
            // The enum value is needed to ask for the mode's own symbol when the entry is not the
            // current one.
            const auto each = *fromRawValue<AgentPermissionMode>(order[i]);
            QCOMPARE(item["mode"].toString(), order[i]);
            QCOMPARE(item["titleKey"].toString(), QStringLiteral("agent.mode.") + order[i]);
            QCOMPARE(item["detailKey"].toString(), QStringLiteral("agent.mode.") + order[i] + QStringLiteral(".detail"));
            QCOMPARE(item["current"].toBool(), order[i] == mode);
            // The checkmark takes the place of the mode's own symbol. With "plan" active, the
            // third entry shows the checkmark and the other four keep theirs.
            QCOMPARE(item["symbol"].toString(),
                     order[i] == mode ? QStringLiteral("checkmark") : PermissionModeMenuModel::symbolOf(each));
            // Every text the menu shows exists.
            QVERIFY(localized(item["titleKey"].toString()) != item["titleKey"].toString());
            // A key that comes back unchanged is taken as one without a text.
            QVERIFY(localized(item["detailKey"].toString()) != item["detailKey"].toString());
        }
    }

    // The row without rules covers clearing when there is nothing to clear.
    void clearingRulesKeepsTheMode_data()
    {
        QTest::addColumn<int>("rules");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("three") << 3 << "Clear Saved Permissions (3)";
    }
    void clearingRulesKeepsTheMode()
    {
        QFETCH(int, rules);
        QFETCH(QString, text);
        ChatFixture f;
        f.conversation->setPermissionMode(AgentPermissionMode::acceptEdits);
        // Takes the first entries of the list, so 0 stores an empty list and 3 stores all of it.
        f.conversation->setPermissionRules(threeRules.mid(0, rules));
        QVERIFY(f.context->save());
        auto view = f.makeView();
        PermissionModeMenuModel menu;
        menu.setView(view.get());
        QCOMPARE(menu.ruleCount(), rules);
        // With no rules the text column is just a filler and is not compared.
        if (rules > 0)
            QCOMPARE(menu.clearRulesText(), text);

        QSignalSpy rulesChanged(&menu, &PermissionModeMenuModel::rulesChanged);
        menu.clearRules();
        QCOMPARE(menu.ruleCount(), 0);
        // Clearing an empty set changes nothing and therefore stays silent.
        QCOMPARE(rulesChanged.count(), rules > 0 ? 1 : 0);
        std::shared_ptr<ModelContainer> holder;
        ConversationRecord *stored = reread(f, holder);
        // No rules are stored as no value at all rather than as an empty list, and this holds for
        // both rows.
        QVERIFY(!stored->permissionRulesData().has_value());
        QCOMPARE(stored->permissionMode(), AgentPermissionMode::acceptEdits);
    }

    // A failed save is logged and rolled back; the label shows the restored mode.
    void failedSaveRestoresTheMode()
    {
        ChatFixture f;
        // These rules and the initial "manual" mode are the saved state that the two failing
        // changes below must fall back to.
        f.conversation->setPermissionRules(threeRules);
        QVERIFY(f.context->save());
        auto view = f.makeView();
        PermissionModeMenuModel menu;
        menu.setView(view.get());
        QSignalSpy modeChanged(&menu, &PermissionModeMenuModel::modeChanged);
        // Installed after the setup has been saved, so the first save it hits is the one made by
        // select().
        failNextSave(f);
        LogCapture log;
        menu.select(QStringLiteral("plan"));
        QCOMPARE(log.messages(QStringLiteral("HalvernAI.persistence")),
                 QStringList{QStringLiteral("Saving the store failed: disk I/O error")});
        QCOMPARE(menu.modeRaw(), QStringLiteral("manual"));
        QCOMPARE(modeChanged.count(), 2); // set, then restored
        // This save fails as well, and the rollback brings back all three rules.
        menu.clearRules();
        QCOMPARE(menu.ruleCount(), 3);
    }

    // --- Project folder picker ------------------------------------------------------------

    void labelTooltipAndItems_data()
    {
        // A QVariant can tell "no path" from "empty path": an invalid one is stored as no value,
        // while an empty string is stored as it is.
        QTest::addColumn<QVariant>("path"); // a string, or invalid for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QStringList>("items");
        const QStringList full{"choose", "reveal", "divider", "clear"};
        // Without a folder there is nothing to reveal or clear, so "choose" is the only entry, and
        // label and tooltip share the same text.
        QTest::newRow("none") << QVariant() << "" << "No Folder" << "No Folder" << QStringList{"choose"};
        QTest::newRow("empty path counts as none") << QVariant(QString()) << "" << "No Folder" << "No Folder"
                                                   << QStringList{"choose"};
        QTest::newRow("proj") << QVariant("/home/ada/work/proj") << "proj" << "proj" << "/home/ada/work/proj" << full;
        // The name leaves out the trailing slash, but the tooltip shows the path exactly as
        // stored.
        QTest::newRow("trailing slash") << QVariant("/home/ada/proj/") << "proj" << "proj" << "/home/ada/proj/" << full;
        // The root has no last path part to use as a name, so the slash itself stands in for it.
        QTest::newRow("root") << QVariant("/") << "/" << "/" << "/" << full;
        // The name comes from the path text alone; the folder does not have to exist for the full
        // menu to appear.
        QTest::newRow("gone folder still named") << QVariant("/nonexistent/halvern/app") << "app" << "app"
                                                 << "/nonexistent/halvern/app" << full;
        // A folder may be named like a text key. The label must show the name as it is and not
        // look it up as a translation.
        QTest::newRow("name that is a text key") << QVariant("/tmp/common.cancel") << "common.cancel" << "common.cancel"
                                                 << "/tmp/common.cancel" << full;
    }
    void labelTooltipAndItems()
    {
        QFETCH(QVariant, path);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        QFETCH(QStringList, items);
        ChatFixture f;
        // QVariant(QString()) is valid, so the empty row really stores an empty string here and
        // only the "none" row stores no value.
        f.conversation->setWorkspacePath(path.isValid() ? std::optional<QString>(path.toString()) : std::nullopt);
        auto view = f.makeView();
        WorkspacePickerModel picker;
        picker.setView(view.get());
        QCOMPARE(picker.folderNameText(), name);
        QCOMPARE(picker.labelText(), label);
        QCOMPARE(picker.toolTip(), tooltip);
        QCOMPARE(picker.menuItems(), items);
        QVERIFY(!picker.choosing());
    }

    // The paths need not exist on the machine, since a picked folder is stored without being
    // looked up.
    void pickingAFolder_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QVariant>("stored"); // invalid: unchanged
        QTest::newRow("folder") << QUrl::fromLocalFile("/srv/code/proj") << QVariant("/srv/code/proj");
        // Written as a URL string because the slash has to be part of what the picker receives.
        QTest::newRow("trailing slash dropped") << QUrl("file:///srv/code/proj/") << QVariant("/srv/code/proj");
        QTest::newRow("spaces and unicode") << QUrl::fromLocalFile("/srv/my code/projé") << QVariant("/srv/my code/projé");
        // Dropping a trailing slash must not turn the root into an empty path, which would count
        // as no folder.
        QTest::newRow("root kept") << QUrl("file:///") << QVariant("/");
        // An empty URL plays the cancelled dialog.
        QTest::newRow("cancelled") << QUrl() << QVariant();
        QTest::newRow("not a local file") << QUrl("https://example.com/proj") << QVariant();
    }
    // A choice stores the path and saves; a cancelled or failed one changes nothing. Either
    // way the mode and the saved rules stay.
    void pickingAFolder()
    {
        QFETCH(QUrl, url);
        QFETCH(QVariant, stored);
        ChatFixture f;
        // An existing path makes "unchanged" visible: a cancelled choice that cleared the folder
        // would fail the comparison.
        f.conversation->setWorkspacePath(QStringLiteral("/old/place"));
        f.conversation->setPermissionMode(AgentPermissionMode::bypass);
        f.conversation->setPermissionRules(threeRules);
        QVERIFY(f.context->save());
        auto view = f.makeView();
        WorkspacePickerModel picker;
        picker.setView(view.get());
        // Puts the picker into the state of an open dialog; folderPicked() has to end it for
        // cancelled and refused choices too.
        picker.setChoosing(true);
        QSignalSpy folderChanged(&picker, &WorkspacePickerModel::folderChanged);

        picker.folderPicked(url);
        QVERIFY(!picker.choosing());
        const QString expected = stored.isValid() ? stored.toString() : QStringLiteral("/old/place");
        // A refused or cancelled URL must not announce a folder change either.
        QCOMPARE(folderChanged.count(), stored.isValid() ? 1 : 0);
        std::shared_ptr<ModelContainer> holder;
        ConversationRecord *saved = reread(f, holder);
        // Compared in the reopened store, which for the unchanged rows proves that the old path
        // was not overwritten.
        QCOMPARE(saved->workspacePath(), std::optional<QString>(expected));
        QCOMPARE(saved->permissionMode(), AgentPermissionMode::bypass);
        QCOMPARE(saved->permissionRules(), threeRules);
    }

    // The folder is cleared on its own: the permission settings belong to the conversation and
    // must survive the loss of the folder.
    void clearingKeepsModeAndRules()
    {
        ChatFixture f;
        f.conversation->setWorkspacePath(QStringLiteral("/srv/proj"));
        f.conversation->setPermissionMode(AgentPermissionMode::plan);
        f.conversation->setPermissionRules(threeRules);
        QVERIFY(f.context->save());
        auto view = f.makeView();
        WorkspacePickerModel picker;
        picker.setView(view.get());
        picker.clearFolder();
        QVERIFY(!picker.hasFolder());
        // The menu shrinks to the entries of a conversation that never had a folder.
        QCOMPARE(picker.menuItems(), QStringList{"choose"});
        std::shared_ptr<ModelContainer> holder;
        ConversationRecord *saved = reread(f, holder);
        // A cleared folder is stored as no value, not as an empty string, although the picker
        // shows both alike.
        QVERIFY(!saved->workspacePath().has_value());
        QCOMPARE(saved->permissionMode(), AgentPermissionMode::plan);
        QCOMPARE(saved->permissionRules(), threeRules);
    }

    // Both ways of changing the folder, picking and clearing, must end at the last saved path when
    // the store cannot be written.
    void failedSaveRestoresTheFolder()
    {
        ChatFixture f;
        f.conversation->setWorkspacePath(QStringLiteral("/srv/proj"));
        QVERIFY(f.context->save());
        auto view = f.makeView();
        WorkspacePickerModel picker;
        picker.setView(view.get());
        failNextSave(f);
        LogCapture log;
        picker.folderPicked(QUrl::fromLocalFile(QStringLiteral("/srv/other")));
        // Counted before clearFolder() tries to save a second time, so exactly one entry is
        // expected.
        QCOMPARE(log.messages(QStringLiteral("HalvernAI.persistence")).size(), 1);
        QCOMPARE(picker.workspacePathText(), QStringLiteral("/srv/proj"));
        // Clearing meets the same failing hook, and the path returns once more.
        picker.clearFolder();
        QCOMPARE(picker.workspacePathText(), QStringLiteral("/srv/proj"));
    }

    // A recording function takes the place of the desktop, so the test opens no window and can see
    // exactly which paths would have been handed over.
    void revealHandsTheFolderToTheFileBrowser()
    {
        QStringList revealed;
        FileRevealer::install([&](const QString &path) {
            revealed << path;
            // Reports success, so a false from revealFolder() below can only mean that the picker
            // refused the path itself.
            return true;
        });
        ChatFixture f;
        f.conversation->setWorkspacePath(QStringLiteral("/srv/code/proj"));
        auto view = f.makeView();
        WorkspacePickerModel picker;
        picker.setView(view.get());
        QVERIFY(picker.revealFolder(picker.workspacePathText()));
        // Only absolute paths reach the desktop.
        QVERIFY(!picker.revealFolder(QStringLiteral("relative/proj")));
        QVERIFY(!picker.revealFolder(QString()));
        // One entry after three calls: the relative and the empty path were turned away before
        // they reached the revealer.
        QCOMPARE(revealed, QStringList{"/srv/code/proj"});
    }

    // The chooser opens in the folder while it exists, otherwise at home.
    void chooserStartsInTheFolder()
    {
        ChatFixture f;
        auto view = f.makeView();
        WorkspacePickerModel picker;
        picker.setView(view.get());
        // No folder is set yet, so the home folder is used.
        QCOMPARE(picker.startFolder(), QUrl::fromLocalFile(QDir::homePath()));
        // The fixture's temporary folder certainly exists. It is set after the view was attached,
        // so startFolder() has to look at the current path when it is called.
        f.conversation->setWorkspacePath(f.dir.path());
        QCOMPARE(picker.startFolder(), QUrl::fromLocalFile(f.dir.path()));
        // A path inside the temporary folder that was never created stands for a project folder
        // that has since been removed.
        f.conversation->setWorkspacePath(f.dir.filePath(QStringLiteral("gone")));
        QCOMPARE(picker.startFolder(), QUrl::fromLocalFile(QDir::homePath()));
    }
};

HALVERN_TEST(CodeModeControlsTest)
#include "CodeModeControlsTest.moc"
