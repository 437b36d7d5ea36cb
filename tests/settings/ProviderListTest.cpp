/*
 * Tests the list of providers shown for one category: its order, the text and switch of each row,
 * and deletion in two steps. The list reads records from the fixture's store context and learns
 * from its keychain whether a row has a key. Changes go both ways: the list saves what its switch
 * and its deletion do, and it picks up a provider that an editor saved through the same context.
 * Key presence is the exception, since the list keeps its answer until refreshKeys() is called.
 */
#include "SettingsTestSupport.h"
#include "TestRegistry.h"

#include "model/account/AccountStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "settings/providers/ProviderEditorModel.h"
#include "settings/providers/ProviderListModel.h"

#include <QTest>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::test;

namespace {
// Reads through data() and the name role, so the result has the order a view would show.
QStringList names(const ProviderListModel &list)
{
    QStringList out;
    for (int i = 0; i < list.rowCount(); ++i)
        out << list.data(list.index(i), ProviderListModel::NameRole).toString();
    return out;
}
QVariant role(const ProviderListModel &list, int row, int role)
{
    return list.data(list.index(row), role);
}
} // namespace

class ProviderListTest : public QObject {
    Q_OBJECT
private slots:
    void listsTheCategoryOldestFirst()
    {
        ProviderFixture f;
        f.addProvider("Newest", "chat", 3);
        f.addProvider("Oldest", "chat", 1);
        f.addProvider("Pictures", "image", 0);
        // "audio" is none of the known categories. Such a record is listed under chat, so it stays
        // reachable, and it takes its place by age: 2 falls between 1 and 3.
        f.addProvider("Odd category", "audio", 2);
        ProviderListModel chat(f.context, ProviderCategory::chat);
        QCOMPARE(names(chat), QStringList({"Oldest", "Odd category", "Newest"}));
        ProviderListModel image(f.context, ProviderCategory::image);
        QCOMPARE(names(image), QStringList({"Pictures"}));
        QCOMPARE(chat.title(), localized("provider.list.title.chat"));

        // A provider saved elsewhere (the editor) joins at the end without a reload.
        ProviderEditorModel editor(f.context, nullptr, ProviderCategory::chat);
        // The editor is given the same context as the list that is already open, and that is how
        // the list hears of the new record.
        editor.setName("Added");
        editor.setBaseURL("https://host");
        editor.setModelLines("m");
        QVERIFY(editor.save());
        QCOMPARE(names(chat).last(), QStringLiteral("Added"));
    }

    void emptyListHasItsState()
    {
        ProviderFixture f;
        ProviderListModel video(f.context, ProviderCategory::video);
        QCOMPARE(video.count(), 0);
        QCOMPARE(video.emptyTitle(), localized("provider.list.empty.video"));
        // The symbol follows the category, as the title does: chat, checked below, has a different
        // one.
        QCOMPARE(video.emptySymbol(), QStringLiteral("video"));
        ProviderListModel chat(f.context, ProviderCategory::chat);
        QCOMPARE(chat.emptySymbol(), QStringLiteral("bubble.left.and.bubble.right"));
    }

    void rowsShowSummaryKeyAndSwitch()
    {
        ProviderFixture f;
        ProviderRecord *p = f.addProvider("Acme", "chat", 0, "sk-1");
        // Three names, so that the summary must use the separators of a list. The expected text is
        // built for the current language and the check holds whatever that is.
        p->setModels({{"a", "Alpha", false, false, {}}, {"b", "Beta", false, false, {}}, {"c", "Gamma", false, false, {}}});
        f.context->save();
        ProviderRecord *bare = f.addProvider("Bare", "chat", 1);
        bare->setModels({});
        f.context->save();
        ProviderListModel list(f.context, ProviderCategory::chat);
        QCOMPARE(role(list, 0, ProviderListModel::SummaryRole).toString(),
                 QLocale(currentLanguageCode()).createSeparatedList({"Alpha", "Beta", "Gamma"}));
        // A provider without models has an empty summary, with no placeholder text.
        QCOMPARE(role(list, 1, ProviderListModel::SummaryRole).toString(), QString());
        QVERIFY(role(list, 0, ProviderListModel::HasKeyRole).toBool());
        QVERIFY(!role(list, 1, ProviderListModel::HasKeyRole).toBool());
        QCOMPARE(role(list, 0, ProviderListModel::EnableLabelRole).toString(),
                 localizedFormat("provider.enable.named %@", {"Acme"}));

        // The switch writes the record and saves it.
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        list.setEnabled(0, false);
        QVERIFY(!p->isEnabled());
        // No pending changes means that the switch was saved as part of the call, without a
        // separate save step.
        QVERIFY(!f.context->hasChanges());
        QVERIFY(!changed.isEmpty());

        // A key written while the pane is open shows once an editor sheet closes.
        f.keychain.seed(bare->credentialID(), "sk-2", false);
        KeychainStore::setBackend(&f.keychain); // drops the cached absence
        QVERIFY(!role(list, 1, ProviderListModel::HasKeyRole).toBool());
        // The row still said "no key" after the store's cache was dropped, so the list holds its
        // own answer and has to be asked to look again.
        list.refreshKeys();
        QVERIFY(role(list, 1, ProviderListModel::HasKeyRole).toBool());
    }

    // requestDelete() only names a candidate. The record and its key go when confirmDelete()
    // succeeds, and cancelDelete() forgets the candidate.
    void deletesAfterConfirmation()
    {
        ProviderFixture f;
        ProviderRecord *p = f.addProvider("Acme", "chat", 0, "sk-1");
        // Copied now, because the record cannot be asked for it once it has been deleted.
        const QString credential = p->credentialID();
        ProviderListModel list(f.context, ProviderCategory::chat);

        // Cancelling leaves provider and key.
        list.requestDelete(0);
        QVERIFY(list.hasDeleteCandidate());
        QCOMPARE(list.deleteCandidateName(), QStringLiteral("Acme"));
        list.cancelDelete();
        QVERIFY(!list.hasDeleteCandidate());
        QCOMPARE(list.count(), 1);
        QCOMPARE(f.storedKey(credential), QStringLiteral("sk-1"));

        // A failed save keeps the provider and its key.
        list.requestDelete(0);
        // The commit fails, so confirmDelete() must return false with the row back in the list.
        // The key has to survive too, or the provider that is kept could no longer sign in.
        f.context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 5, "busy"); });
        QVERIFY(!list.confirmDelete());
        f.context->setBeforeCommitHook({});
        QCOMPARE(list.count(), 1);
        QCOMPARE(f.storedKey(credential), QStringLiteral("sk-1"));

        // With the hook cleared, the same two steps go through, and the keychain item leaves
        // together with the record.
        list.requestDelete(0);
        QVERIFY(list.confirmDelete());
        QCOMPARE(list.count(), 0);
        QVERIFY(f.context->fetch<ProviderRecord>().isEmpty());
        QCOMPARE(f.keychain.item(credential, false), std::nullopt);
    }

    void builtInProviderCannotBeDeleted()
    {
        ProviderFixture f;
        ProviderRecord *p = f.addProvider("Service");
        UserDefaults &defaults = UserDefaults::standard();
        // The entry's name is built for the "local" space, and its value is the id of the provider
        // to treat as built in.
        const QString key = UserDefaults::spaceKey(QStringLiteral("account.providerID"), QStringLiteral("local"));
        defaults.setString(key, Record::uuidText(p->id()));
        // Checks the set-up first. If the id were not recognised, the refusals below would fail
        // for a reason that is hard to see.
        QVERIFY(AccountStore::isBuiltInProvider(p->id()));
        ProviderListModel list(f.context, ProviderCategory::chat);
        QVERIFY(!role(list, 0, ProviderListModel::CanDeleteRole).toBool());
        // The request is refused in the model itself, so a view that failed to hide its delete
        // button still could not start a deletion.
        list.requestDelete(0);
        QVERIFY(!list.hasDeleteCandidate());
        list.setEnabled(0, false); // still switchable
        QVERIFY(!p->isEnabled());
        // The standard defaults are shared by the whole process, so the entry is removed before
        // other tests run.
        defaults.remove(key);
    }
};

HALVERN_TEST(ProviderListTest)
#include "ProviderListTest.moc"
