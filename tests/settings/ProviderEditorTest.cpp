/*
 * Drives the provider editor through its setters, then reads back the stored record, the keychain
 * item and the editor's message. A ProviderFixture supplies the store context and a fake keychain,
 * and both can be told to fail. A save touches the two together, so the tests check that a refusal
 * on either side leaves neither changed. Fetching asks a fake HTTP server for models and hands the
 * result to an import sheet, whose ticked models are merged into the form's model lines. Fetches
 * end asynchronously, so those tests wait through the event loop.
 */
#include "FakeHttpServer.h"
#include "ProviderFake.h"
#include "SettingsTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "settings/providers/ModelImportModel.h"
#include "settings/providers/ModelLines.h"
#include "settings/providers/ProviderEditorModel.h"

#include <QTest>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;

namespace {
QList<ProviderRecord *> stored(ModelContext &context)
{
    return context.fetch<ProviderRecord>();
}

// Goes through the public setters, so the editor sees the same calls as from typing. A null key
// means the key setter is not called at all, while an empty but non-null one would count as the
// user clearing the field.
void fill(ProviderEditorModel &editor, const QString &name, const QString &baseURL, const QString &lines,
          const QString &key = {})
{
    editor.setName(name);
    editor.setBaseURL(baseURL);
    editor.setModelLines(lines);
    if (!key.isNull())
        editor.setApiKey(key);
}
} // namespace

class ProviderEditorTest : public QObject {
    Q_OBJECT
private slots:
    // The rows also fix the order of the checks. The first row is wrong in all three fields and
    // expects the name message, so the name is judged before the address and the models.
    void refusesInvalidForms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name first") << "   " << "nope" << "" << "provider.error.noName";
        // This is the text a new form starts with: a scheme and no host, so leaving it alone must
        // not pass as an address.
        QTest::newRow("untouched address") << "Acme" << "https://" << "m" << "provider.error.badURL";
        QTest::newRow("ftp address") << "Acme" << "ftp://host" << "m" << "provider.error.badURL";
        QTest::newRow("no scheme") << "Acme" << "host/v1" << "m" << "provider.error.badURL";
        QTest::newRow("blank lines") << "Acme" << "https://host" << " \n \n" << "provider.error.noModels";
        // A line's id is the part before the first bar. Here it is empty in one line and a blank
        // in the other, so neither line yields a model although both hold text.
        QTest::newRow("lines without ids") << "Acme" << "https://host" << "|Name\n |x|vision" << "provider.error.noModels";
    }
    void refusesInvalidForms()
    {
        QFETCH(QString, name);
        QFETCH(QString, baseURL);
        QFETCH(QString, lines);
        QFETCH(QString, message);
        ProviderFixture f;
        ProviderEditorModel editor(f.context, nullptr, ProviderCategory::chat);
        QCOMPARE(editor.baseURL(), QStringLiteral("https://"));
        fill(editor, name, baseURL, lines, QStringLiteral("sk-1"));
        QVERIFY(!editor.save());
        QCOMPARE(editor.errorMessage(), localized(message));
        QVERIFY(editor.errorMessage() != message); // the tables hold the text
        QVERIFY(stored(*f.context).isEmpty());
        // Validation has to finish before the keychain is touched, or a refused form would leave
        // an item that no record points to.
        QCOMPARE(f.keychain.callCount("add"), 0);
        editor.dismissError();
        QVERIFY(editor.errorMessage().isEmpty());
    }

    // Covers the clean-up done on save: name, address and key lose their surrounding blanks, the
    // address keeps its capitals, and an icon address of blanks is stored as no icon.
    void savesANewProvider()
    {
        ProviderFixture f;
        ProviderEditorModel editor(f.context, nullptr, ProviderCategory::image);
        // The model text holds an empty line, which is skipped, and "acme-2||vision", whose name
        // is empty and whose third part sets the vision flag. Two models result.
        fill(editor, "  Acme  ", " HTTPS://host/v1 ", "acme-1|Acme One\n\nacme-2||vision", "  sk-live-1 \n");
        editor.setIconURL("   ");
        editor.setKind("anthropic");
        QSignalSpy saved(&editor, &ProviderEditorModel::saved);
        QVERIFY2(editor.save(), qPrintable(editor.errorMessage()));
        QCOMPARE(saved.size(), 1);

        const auto providers = stored(*f.context);
        QCOMPARE(providers.size(), 1);
        ProviderRecord *p = providers.first();
        QCOMPARE(p->name(), QStringLiteral("Acme"));
        QCOMPARE(p->baseURL(), QStringLiteral("HTTPS://host/v1"));
        QCOMPARE(p->kindRaw(), QStringLiteral("anthropic"));
        QCOMPARE(p->categoryRaw(), QStringLiteral("image"));
        QCOMPARE(p->iconURL(), std::nullopt);
        QVERIFY(p->isEnabled());
        QCOMPARE(ModelLines::ids(p->models()), QStringList({"acme-1", "acme-2"}));
        QVERIFY(p->models().at(1).supportsVision);
        // The key's item name is its own UUID, unrelated to the record's id.
        QCOMPARE(p->credentialID().size(), 36);
        // A UUID without braces has 36 characters, 32 hex digits and 4 hyphens. Comparing the text
        // with its own upper-case form shows that it is stored in capitals.
        QCOMPARE(p->credentialID(), p->credentialID().toUpper());
        QVERIFY(QUuid(p->credentialID()) != p->id());
        QCOMPARE(f.storedKey(p->credentialID()), QStringLiteral("sk-live-1"));
        // Saved for real, not only pending.
        QVERIFY(!f.context->hasChanges());
    }

    void editsAnExistingProvider_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("typedKey"); // null: field untouched
        QTest::addColumn<bool>("expectedOn");
        QTest::addColumn<QString>("expectedKey");
        // The off switch gives way in one case only: the provider had no key and now gets one. The
        // next two rows hold the near misses, no key typed and an old key replaced.
        QTest::newRow("off, first key switches on") << false << "" << "sk-new" << true << "sk-new";
        QTest::newRow("off, still no key stays off") << false << "" << "" << false << "";
        QTest::newRow("off with a key stays off") << false << "sk-old" << "sk-new" << false << "sk-new";
        // The typed key is null here, so the test skips the setter and the save must carry the
        // loaded key through unchanged.
        QTest::newRow("unchanged key saved again") << true << "sk-old" << QString() << true << "sk-old";
        // Clearing the key of a provider that is on removes the keychain item but does not switch
        // the provider off.
        QTest::newRow("emptied field deletes the key") << true << "sk-old" << "" << true << "";
    }
    void editsAnExistingProvider()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, storedKey);
        QFETCH(QString, typedKey);
        QFETCH(bool, expectedOn);
        QFETCH(QString, expectedKey);
        ProviderFixture f;
        ProviderRecord *p = f.addProvider("Acme", "chat", 0, storedKey, enabled);
        const QUuid id = p->id();
        const QString credential = p->credentialID();
        // The category passed in disagrees with the record on purpose. It applies to new
        // providers, and an existing record keeps its own, as the checks for "chat" before and
        // after the save show.
        ProviderEditorModel editor(f.context, p, ProviderCategory::video);
        QCOMPARE(editor.apiKey(), storedKey);
        QCOMPARE(editor.category(), QStringLiteral("chat"));
        QCOMPARE(editor.modelLines(), QStringLiteral("m1|Model One"));
        if (!typedKey.isNull())
            editor.setApiKey(typedKey);
        editor.setName("Acme 2");
        QVERIFY2(editor.save(), qPrintable(editor.errorMessage()));
        QCOMPARE(p->isEnabled(), expectedOn);
        QCOMPARE(p->name(), QStringLiteral("Acme 2"));
        QCOMPARE(p->id(), id);
        // The item name stays the same across edits, so a new key replaces the old one in place
        // and no item is left behind under an earlier name.
        QCOMPARE(p->credentialID(), credential);
        QCOMPARE(p->categoryRaw(), QStringLiteral("chat"));
        QCOMPARE(f.storedKey(credential), expectedKey);
    }

    void unknownKindIsSavedAsCustom()
    {
        ProviderFixture f;
        ProviderRecord *p = f.addProvider("Gateway");
        p->setKindRaw("somethingElse");
        // Saved before the editor opens, so the unrecognised kind is already in the store and the
        // editor meets it as it would on a later run.
        f.context->save();
        ProviderEditorModel editor(f.context, p, ProviderCategory::chat);
        QVERIFY(!editor.showsKind());
        editor.setKind("openAI"); // no picker for a custom provider
        QVERIFY(editor.save());
        // Two things are settled here: the setKind call had no effect, and the unknown text was
        // replaced by the kind it had been read as.
        QCOMPARE(p->kindRaw(), QStringLiteral("custom"));
    }

    // A refused key writes nothing: no record, no item.
    void keychainRefusalWritesNothing()
    {
        ProviderFixture f;
        // Makes the fake keychain refuse the add. The form itself is valid, so the save gets past
        // validation and fails at the key.
        f.keychain.addStatus = SecretStatus::notAvailable;
        ProviderEditorModel editor(f.context, nullptr, ProviderCategory::chat);
        fill(editor, "Acme", "https://host", "m", "sk-1");
        QVERIFY(!editor.save());
        QCOMPARE(editor.errorMessage(), KeychainError(SecretStatus::notAvailable).localizedDescription());
        QVERIFY(stored(*f.context).isEmpty());
        // An empty fetch alone would not be enough. A record left pending in the context would be
        // written by the next unrelated save.
        QVERIFY(!f.context->hasChanges());
    }

    // A failed store save keeps nothing: the record's old values and the old key come back.
    void failedSaveRestoresRecordAndKey_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("existing provider") << true;
        QTest::newRow("new provider") << false;
    }
    void failedSaveRestoresRecordAndKey()
    {
        QFETCH(bool, existing);
        ProviderFixture f;
        // The existing record and its key are put in place before the failing hook is set, so only
        // the editor's save runs into it.
        ProviderRecord *p = existing ? f.addProvider("Acme", "chat", 0, "sk-old") : nullptr;
        const QString credential = p ? p->credentialID() : QString();
        ProviderEditorModel editor(f.context, p, ProviderCategory::chat);
        fill(editor, "Renamed", "https://other/v1", "x|X", "sk-new");
        // The hook runs when the context is about to commit, and its throw stands for a store that
        // cannot write. By then the record has its new values and the new key is in the keychain,
        // so both must be undone.
        f.context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "disk full"); });
        QVERIFY(!editor.save());
        // Cleared at once, since the second save further down has to get through.
        f.context->setBeforeCommitHook({});
        QCOMPARE(editor.errorMessage(), QStringLiteral("disk full"));
        const auto providers = stored(*f.context);
        if (existing) {
            QCOMPARE(providers.size(), 1);
            // Read through the pointer taken before the save, so the old values must be back in
            // the same record object.
            QCOMPARE(p->name(), QStringLiteral("Acme"));
            QCOMPARE(p->baseURL(), QStringLiteral("https://api.example.com/v1"));
            QCOMPARE(f.storedKey(credential), QStringLiteral("sk-old"));
        } else {
            QVERIFY(providers.isEmpty());
            // The count of one proves that the key was written before the store failed, so its
            // absence below is the result of a clean-up and not of a step that was skipped.
            QCOMPARE(f.keychain.callCount("add"), 1);
            // With the new record gone, its credential id can only be learned from the logged
            // keychain calls.
            QCOMPARE(f.keychain.item(f.keychain.calls().first().query.account, false), std::nullopt);
        }
        // The form keeps the user's input, and a second try succeeds.
        QCOMPARE(editor.name(), QStringLiteral("Renamed"));
        QVERIFY(editor.save());
        QCOMPARE(stored(*f.context).size(), 1);
        QCOMPARE(stored(*f.context).first()->name(), QStringLiteral("Renamed"));
    }

    // A keychain that cannot be read is not "no key": an untouched field keeps the item.
    void unreadableKeyIsLeftAlone()
    {
        ProviderFixture f;
        ProviderRecord *p = f.addProvider("Acme", "chat", 0, "sk-old", false);
        // The item exists but the lookup is refused, which the editor must tell apart from an item
        // that is missing.
        f.keychain.lookupStatus = SecretStatus::interactionNotAllowed;
        ProviderEditorModel editor(f.context, p, ProviderCategory::chat);
        QVERIFY(editor.keyUnreadable());
        QCOMPARE(editor.apiKey(), QString());
        // Opening the editor has already made keychain calls. Emptying the log here lets the
        // counts below speak for the save alone.
        f.keychain.clearCalls();
        QVERIFY(editor.save());
        QCOMPARE(f.keychain.callCount("add"), 0);
        QCOMPARE(f.keychain.callCount("delete"), 0);
        QCOMPARE(f.storedKey(p->credentialID()), QStringLiteral("sk-old"));
        QVERIFY(!p->isEnabled());

        // Only an explicit clear deletes it.
        ProviderEditorModel again(f.context, p, ProviderCategory::chat);
        // A null string given to the setter is still an edit. It ends the unreadable state, and
        // the save then deletes the item, whereas not calling the setter would leave it alone.
        again.setApiKey(QString());
        QVERIFY(!again.keyUnreadable());
        QVERIFY(again.save());
        QCOMPARE(f.keychain.item(p->credentialID(), false), std::nullopt);
    }

    void fetchesAndImportsModels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("openAI dialect") << "openAI";
        QTest::newRow("anthropic dialect") << "anthropic";
    }
    void fetchesAndImportsModels()
    {
        QFETCH(QString, kind);
        ProviderFixture f;
        FakeHttpServer server;
        // Six entries, of which three should survive for a chat provider. The embedding and image
        // models are dropped, as is the second "m9". Names come from either "display_name" or
        // "name", and "a-chat" has neither.
        server.on("GET", "/v1/models",
                  FakeReply::json(modelList({{{"id", "m10"}, {"display_name", "Model 10"}},
                                             {{"id", "m9"}, {"name", "Model 9"}},
                                             {{"id", "m9"}, {"name", "Duplicate"}},
                                             {{"id", "text-embedding-3-small"}},
                                             {{"id", "dall-e-3"}},
                                             {{"id", "a-chat"}, {"type", "chat"}}})));
        ProviderEditorModel editor(f.context, nullptr, ProviderCategory::chat);
        editor.setKind(kind);
        // The name stays empty because a fetch needs only an address and a key. Both are given
        // with stray blanks, which must be gone from the request: the header checks below expect
        // "sk-test" exactly.
        fill(editor, "", server.baseUrl() + "/v1 ", "m9|My nine|vision\nhand-written|Hand", " sk-test ");
        QVERIFY(editor.canFetch());
        editor.fetchModels();
        // The flag is up as soon as the call returns, before any event is handled, and canFetch()
        // drops with it so that a second fetch cannot start meanwhile.
        QVERIFY(editor.isFetchingModels());
        QVERIFY(!editor.canFetch());
        QTRY_VERIFY(editor.importModel());
        QVERIFY(!editor.isFetchingModels());

        const FakeRequest request = *server.lastRequest();
        // The address and the reply are the same for both kinds. What differs is how the key is
        // sent: its own header plus a version header for anthropic, a bearer token otherwise.
        if (kind == "anthropic") {
            QCOMPARE(request.header("x-api-key").value_or(""), std::string("sk-test"));
            QCOMPARE(request.header("anthropic-version").value_or(""), std::string("2023-06-01"));
        } else {
            QCOMPARE(request.header("Authorization").value_or(""), std::string("Bearer sk-test"));
        }
        // Chat models only, first of each id, names in numeric-aware order.
        QCOMPARE(ModelLines::ids(editor.fetchedModels()), QStringList({"a-chat", "m9", "m10"}));
        ModelImportModel *sheet = editor.importModel();
        // Ticks start from the ids that are both in the form and in the fetched list.
        // "hand-written" is in the form but was not offered, so it has no row to tick.
        QCOMPARE(sheet->tickedIDs(), QSet<QString>({"m9"}));
        QCOMPARE(sheet->subtitle(), localizedFormat("models.section.fmt", {localized("provider.import.current"), localized("category.chat")}));
        QCOMPARE(sheet->title(), localized("models.select.chat"));

        sheet->setTicked(2, true); // m10
        sheet->importTicked();
        // Importing closes the sheet, so the local pointer to it is not used past this point.
        QCOMPARE(editor.importModel(), nullptr);
        // The merge puts the ticked models first, in the sheet's order, and then the form's lines
        // that the provider did not offer. "m9" takes the fetched name in place of "My nine" but
        // keeps the vision flag set by hand.
        QCOMPARE(editor.modelLines(), QStringLiteral("m9|Model 9|vision\nm10|Model 10\nhand-written|Hand"));
        // The number counts the ticked models, not the new ones: "m9" was already in the form and
        // is still included in the 2.
        QCOMPARE(editor.syncMessage(), localizedFormat("provider.imported.format", {2}));
        // The imported models are listed by name, id and abilities, not as the raw lines.
        const QVariantList rows = editor.modelRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).toMap().value("name").toString(), QStringLiteral("Model 9"));
        QCOMPARE(rows.at(0).toMap().value("id").toString(), QStringLiteral("m9"));
        QCOMPARE(rows.at(0).toMap().value("vision").toBool(), true);
        QCOMPARE(rows.at(1).toMap().value("name").toString(), QStringLiteral("Model 10"));
        QCOMPARE(rows.at(2).toMap().value("id").toString(), QStringLiteral("hand-written"));
    }

    void fetchFailuresShowTheErrorText()
    {
        ProviderFixture f;
        FakeHttpServer server;
        server.on("GET", "/v1/models", ProviderFake::openAIError(401, "Incorrect API key provided"));
        ProviderEditorModel editor(f.context, nullptr, ProviderCategory::chat);
        // The address has no "/v1" here, yet the reply registered under "/v1/models" is reached.
        // The other fetch test ends its address in "/v1" and asks for the same path.
        fill(editor, "Acme", server.baseUrl(), "", "sk-bad");
        editor.fetchModels();
        QTRY_VERIFY(!editor.isFetchingModels());
        QVERIFY(editor.errorMessage().contains("Incorrect API key provided"));
        QCOMPARE(editor.importModel(), nullptr);

        // Blanks count as a key for the button, and fail as a missing key in the request.
        editor.dismissError();
        editor.setApiKey("   ");
        QVERIFY(editor.canFetch());
        editor.fetchModels();
        QTRY_VERIFY(!editor.isFetchingModels());
        QCOMPARE(editor.errorMessage(), APIError(APIError::Case::missingAPIKey).localizedDescription());
        editor.setApiKey("");
        QVERIFY(!editor.canFetch());
    }

    // A fetch still waiting when the sheet goes away ends without touching it.
    void fetchOutlivesTheEditor()
    {
        ProviderFixture f;
        FakeHttpServer server;
        server.on("GET", "/v1/models",
                  FakeReply::json(modelList({{{"id", "m1"}}})).withHeadDelay(std::chrono::milliseconds(300)));
        // Held by pointer so that the test can destroy the editor while its request is under way.
        auto editor = std::make_unique<ProviderEditorModel>(f.context, nullptr, ProviderCategory::chat);
        fill(*editor, "Acme", server.baseUrl(), "", "sk-1");
        editor->fetchModels();
        // Waits until the server has the request. Destroying the editor earlier might only test a
        // fetch that had not begun.
        QTRY_COMPARE(server.requestCount(), size_t(1));
        editor.reset();
        // The reply is held back for 300 ms. Running the event loop for 500 ms lets it arrive
        // after the editor is gone, and the test passes by getting through this wait.
        QTest::qWait(500);
        QVERIFY(true);
    }

    void importSheetSearchAndTicks()
    {
        const QList<ModelOption> models{{"deepseek-chat", "DeepSeek Chat", false, false, {}},
                                        {"gpt-4o", "GPT-4o", false, true, {}},
                                        {"café-model", "Café", false, false, {}}};
        ModelImportModel sheet("Acme", ProviderCategory::chat, models, {"gpt-4o"});
        QCOMPARE(sheet.importButtonText(), localized("common.import") + " (1)");
        QCOMPARE(sheet.statusText(), localizedFormat("provider.import.status", {3, 1}));

        // The search ignores surrounding blanks and case, so this matches "deepseek-chat" and
        // leaves one row.
        sheet.setSearchText("  DEEP ");
        QCOMPARE(sheet.shownCount(), 1);
        // Adds the shown rows to the ticks and leaves hidden ones as they were, so "gpt-4o" stays
        // ticked although the search hides it.
        sheet.tickShown();
        QCOMPARE(sheet.tickedIDs(), QSet<QString>({"gpt-4o", "deepseek-chat"}));
        // Matches "Café", so accents are ignored as well as case.
        sheet.setSearchText("CAFE");
        QCOMPARE(sheet.shownCount(), 1);
        sheet.setSearchText("gpt");
        sheet.untickShown();
        QCOMPARE(sheet.tickedIDs(), QSet<QString>({"deepseek-chat"}));

        // Nothing shown: the import still takes the ticked models the search hides.
        sheet.setSearchText("nothing like it");
        QCOMPARE(sheet.rowCount(), 0);
        // The first number is the count of shown rows and the second the count of ticked models,
        // hidden ones included. That is how 0 and 1 can stand together.
        QCOMPARE(sheet.statusText(), localizedFormat("provider.import.status", {0, 1}));
        QSignalSpy imported(&sheet, &ModelImportModel::imported);
        sheet.importTicked();
        QCOMPARE(imported.size(), 1);
        QCOMPARE(ModelLines::ids(imported.first().first().value<QList<ModelOption>>()), QStringList({"deepseek-chat"}));

        sheet.setSearchText("");
        // With an empty search all rows are shown, so this clears the last tick as well.
        sheet.untickShown();
        QCOMPARE(sheet.importButtonText(), localized("common.import"));
        // With nothing ticked the import sends no signal, and the spy's count stays at 1.
        sheet.importTicked();
        QCOMPARE(imported.size(), 1);
    }
};

// The moc file included next is needed because a class with Q_OBJECT is defined in a .cpp file
// rather than in a header.
HALVERN_TEST(ProviderEditorTest)
#include "ProviderEditorTest.moc"
