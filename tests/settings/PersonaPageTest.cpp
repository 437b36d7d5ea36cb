/*
 * Exercises the persona list and its editor against a store held in memory. A test fills the store
 * through PersonaStore, builds the list model on the same context and takes its editors from that
 * model, so the context is the state that fixture, list and editors share. An edit stays in the
 * editor until save() carries it to a record, after which the tests read it back through the
 * list's roles or straight from the store. Failures come from a commit hook that throws; it has to
 * go in after the setup records, because adding a record saves too.
 */
#include "TestRegistry.h"

#include "model/records/PersonaRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreError.h"
#include "settings/pages/PersonaEditorModel.h"
#include "settings/pages/PersonaLibraryModel.h"

#include <QSignalSpy>
#include <QUuid>
#include <QTest>

using namespace halvern;

namespace {

// A test makes its own store in memory, so records and hooks from one test or data row do not
// reach the next.
struct PersonaStore {
    std::shared_ptr<ModelContext> context = ModelContainer::inMemory(storeSchema())->mainContext();

    // Saves at once, so the record is already committed when a model is built or is listening. The
    // context takes ownership through the unique_ptr; the returned pointer is only for looking at
    // the record and must not be deleted.
    PersonaRecord *add(const QString &name, const QString &details, const QString &prompt, int order)
    {
        // The creation time is a fixed base plus the order in seconds, so sorting does not depend
        // on the clock: order 1 gives 1,700,000,001,000 ms and order 5 gives 1,700,000,005,000 ms.
        // Two records with the same order would tie, so tests that compare positions pass
        // different ones.
        auto *record = context->insert(std::make_unique<PersonaRecord>(
            QUuid::createUuid(), name, details, prompt, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + order * 1000LL)));
        context->save();
        return record;
    }
    // The hook stays in place and fails later saves on this context as well, until a test replaces
    // it with an empty one. Its text is what the editor is expected to show, word for word.
    void failSaves()
    {
        context->setBeforeCommitHook([] { throw StoreError(StoreError::Kind::Transient, 13, "The disk is full."); });
    }
    // Fetches from the context and not from the list model, so a test can check the two against
    // each other. The sort by creation time makes last() the newest record.
    QList<PersonaRecord *> stored() { return context->fetch<PersonaRecord>(FetchDescriptor().sorted(PersonaRecord::CreatedAt)); }
};

// Reads row by row through data(), as a view would, so one comparison covers the number of rows,
// their order and their text.
QStringList names(const PersonaLibraryModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), PersonaLibraryModel::NameRole).toString();
    return out;
}

} // namespace

class PersonaPageTest : public QObject {
    Q_OBJECT
private slots:
    // Oldest first; the second line is the details, or the prompt when there are none.
    void listsOldestFirstWithTheirSecondLine()
    {
        PersonaStore store;
        // The newer record goes in first, so a list in insertion order would fail here.
        store.add("Later", "", "Prompt of later\nsecond line", 5);
        store.add("Earlier", "Short description", "Prompt of earlier", 1);
        PersonaLibraryModel model(store.context);
        QCOMPARE(names(model), (QStringList{"Earlier", "Later"}));
        QCOMPARE(model.data(model.index(0), PersonaLibraryModel::SubtitleRole).toString(), QStringLiteral("Short description"));
        QCOMPARE(model.data(model.index(1), PersonaLibraryModel::SubtitleRole).toString(),
                 QStringLiteral("Prompt of later\nsecond line"));
    }

    // The name and the prompt each need at least one character that is not white space; the
    // details have no such rule and may be empty.
    void validity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("valid");
        QTest::newRow("name and prompt") << "Coach" << "" << "Be brief." << true;
        QTest::newRow("name of blanks and line breaks") << " \n\t " << "x" << "Be brief." << false;
        QTest::newRow("empty prompt") << "Coach" << "x" << "" << false;
        QTest::newRow("prompt of blanks") << "Coach" << "" << "\n  \n" << false;
        QTest::newRow("empty name") << "" << "" << "Be brief." << false;
    }
    // canSave() and save() have to agree, and a refused save must add no row, which is why the
    // count is 0 for an invalid entry and 1 for a valid one.
    void validity()
    {
        QFETCH(QString, name);
        QFETCH(QString, details);
        QFETCH(QString, prompt);
        QFETCH(bool, valid);
        PersonaStore store;
        PersonaLibraryModel model(store.context);
        // The caller owns the editor. Declared after the model, it is destroyed before the model
        // it came from.
        std::unique_ptr<PersonaEditorModel> editor(model.makeNewEditor());
        editor->setName(name);
        editor->setDetails(details);
        editor->setPrompt(prompt);
        QCOMPARE(editor->canSave(), valid);
        QCOMPARE(editor->save(), valid);
        QCOMPARE(model.count(), valid ? 1 : 0);
    }

    // Name and details lose their outer white space; the prompt is stored exactly as typed.
    void newPersonaIsSavedTrimmedAndListedLast()
    {
        PersonaStore store;
        store.add("Existing", "", "p", 1);
        PersonaLibraryModel model(store.context);
        std::unique_ptr<PersonaEditorModel> editor(model.makeNewEditor());
        QVERIFY(editor->isNew());
        QCOMPARE(editor->titleKey(), QStringLiteral("persona.add"));
        editor->setName("  Coach\n");
        editor->setDetails(" Keeps me going \n");
        editor->setPrompt("\n\nYou are a running coach.  \n");
        // The bound is one millisecond early, so a creation time that falls slightly below this
        // clock reading still passes.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        QVERIFY(editor->save());
        // The new record gets the current time, which is later than the fixed 1,700,000,001,000 ms
        // of "Existing", so it sorts to the end.
        QCOMPARE(names(model), (QStringList{"Existing", "Coach"}));
        PersonaRecord *saved = store.stored().last();
        QCOMPARE(saved->name(), QStringLiteral("Coach"));
        QCOMPARE(saved->details(), QStringLiteral("Keeps me going"));
        QCOMPARE(saved->prompt(), QStringLiteral("\n\nYou are a running coach.  \n"));
        QVERIFY(saved->createdAt() >= before);
        QVERIFY(!store.context->hasChanges());
    }

    void editWritesTheRecordAndUpdatesItsRow()
    {
        PersonaStore store;
        PersonaRecord *record = store.add("Coach", "Old details", "Old prompt", 1);
        PersonaLibraryModel model(store.context);
        // The editor is asked for by row and starts with that record's values. Saving writes to
        // the same record object, so the pointer from add() shows the new text and the row count
        // stays 1.
        std::unique_ptr<PersonaEditorModel> editor(model.makeEditor(0));
        QCOMPARE(editor->titleKey(), QStringLiteral("persona.edit"));
        QCOMPARE(editor->name(), QStringLiteral("Coach"));
        QCOMPARE(editor->details(), QStringLiteral("Old details"));
        QCOMPARE(editor->prompt(), QStringLiteral("Old prompt"));
        QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
        editor->setName("Mentor ");
        // Emptying the details is a valid edit, and it moves the row's second line from "Old
        // details" to the prompt.
        editor->setDetails("");
        editor->setPrompt("New prompt");
        QCOMPARE(record->name(), QStringLiteral("Coach")); // copies until save
        QVERIFY(editor->save());
        QCOMPARE(record->name(), QStringLiteral("Mentor"));
        QCOMPARE(record->details(), QString());
        QCOMPARE(model.data(model.index(0), PersonaLibraryModel::SubtitleRole).toString(), QStringLiteral("New prompt"));
        // A lower bound only: the view has to be told, but how many signals one save sends is left
        // open.
        QVERIFY(rows.count() >= 1);
        QCOMPARE(model.count(), 1);
    }

    void cancelLeavesTheRecordUnchanged()
    {
        PersonaStore store;
        PersonaRecord *record = store.add("Coach", "Details", "Prompt", 1);
        PersonaLibraryModel model(store.context);
        {
            // There is no cancel call; dropping the editor without save() is the cancel. The inner
            // scope destroys it before the checks, so they also cover what its destructor does.
            std::unique_ptr<PersonaEditorModel> editor(model.makeEditor(0));
            editor->setName("Changed");
            editor->setDetails("Changed");
            editor->setPrompt("Changed");
        } // the sheet closes without Save
        QCOMPARE(record->name(), QStringLiteral("Coach"));
        QCOMPARE(record->details(), QStringLiteral("Details"));
        QCOMPARE(record->prompt(), QStringLiteral("Prompt"));
        QVERIFY(!store.context->hasChanges());
    }

    // A failed save keeps the sheet with its entry and shows the store's reason; the store holds
    // what it held before, and a later try saves the same entry.
    void failedSaveOfANewPersonaKeepsTheEntry()
    {
        PersonaStore store;
        PersonaLibraryModel model(store.context);
        std::unique_ptr<PersonaEditorModel> editor(model.makeNewEditor());
        editor->setName("Coach");
        editor->setPrompt("Be brief.");
        // Installed after the entry is filled in and before save(), so the commit is the step that
        // fails.
        store.failSaves();
        QSignalSpy errors(editor.get(), &PersonaEditorModel::errorMessageChanged);
        QVERIFY(!editor->save());
        QCOMPARE(editor->errorMessage(), QStringLiteral("The disk is full."));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(editor->name(), QStringLiteral("Coach"));
        QCOMPARE(editor->prompt(), QStringLiteral("Be brief."));
        QCOMPARE(model.count(), 0);
        // The refused record must also be gone from the context. If it stayed pending, the retry
        // below would commit it as well and the list would show "Coach" twice.
        QCOMPARE(store.stored().size(), 0);

        editor->dismissError();
        QCOMPARE(editor->errorMessage(), QString());
        // An empty hook lets commits through again. The retry sets no field, so it succeeds only
        // if the editor kept the name and prompt.
        store.context->setBeforeCommitHook({});
        QVERIFY(editor->save());
        QCOMPARE(names(model), QStringList{"Coach"});
    }

    void failedSaveOfAnEditRestoresTheStoredRecord()
    {
        PersonaStore store;
        PersonaRecord *record = store.add("Coach", "", "Old prompt", 1);
        PersonaLibraryModel model(store.context);
        std::unique_ptr<PersonaEditorModel> editor(model.makeEditor(0));
        editor->setName("Mentor");
        editor->setPrompt("New prompt");
        store.failSaves();
        QVERIFY(!editor->save());
        QCOMPARE(editor->errorMessage(), QStringLiteral("The disk is full."));
        // The pointer from before the failure is read again, so the rollback has to restore this
        // same object and not swap in a new one. The record and its row go back to "Coach" while
        // the editor keeps "Mentor".
        QCOMPARE(record->name(), QStringLiteral("Coach"));
        QCOMPARE(model.data(model.index(0), PersonaLibraryModel::NameRole).toString(), QStringLiteral("Coach"));
        QCOMPARE(editor->name(), QStringLiteral("Mentor"));
        QCOMPARE(editor->prompt(), QStringLiteral("New prompt"));
    }

    void deletingTheLastPersonaEmptiesTheList()
    {
        PersonaStore store;
        store.add("One", "", "p", 1);
        store.add("Two", "", "p", 2);
        PersonaLibraryModel model(store.context);
        // Attached after the model has loaded its two rows, so only the removals are counted, one
        // signal for each.
        QSignalSpy counts(&model, &PersonaLibraryModel::countChanged);
        model.remove(0);
        QCOMPARE(names(model), QStringList{"Two"});
        // Row 0 again, because "Two" moved up when "One" was removed.
        model.remove(0);
        QCOMPARE(model.count(), 0);
        QCOMPARE(store.stored().size(), 0);
        QCOMPARE(counts.count(), 2);
    }

    // A delete the store refuses is undone: the row comes back.
    void failedDeleteBringsTheRowBack()
    {
        PersonaStore store;
        store.add("One", "", "p", 1);
        PersonaLibraryModel model(store.context);
        // Has to follow add(), whose own save would otherwise throw.
        store.failSaves();
        model.remove(0);
        QCOMPARE(names(model), QStringList{"One"});
        QCOMPARE(store.stored().size(), 1);
    }

    // Records saved elsewhere (the chat's options, another window) show without asking.
    void followsSavesMadeElsewhere()
    {
        PersonaStore store;
        PersonaLibraryModel model(store.context);
        // The list is compared right after this save, with no turn of the event loop between, so
        // the model has to update while the save runs. A queued refresh would leave it empty here.
        store.add("From elsewhere", "", "p", 1);
        QCOMPARE(names(model), QStringList{"From elsewhere"});
    }
};

HALVERN_TEST(PersonaPageTest)
#include "PersonaPageTest.moc"
