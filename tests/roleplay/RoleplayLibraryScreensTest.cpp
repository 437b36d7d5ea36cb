/*
 * Loads the library's QML screens offscreen on a store backed by a fake service, then clicks,
 * types and waits as a user would. Each test collects log lines from before the screen loads and
 * ends by requiring that no unexpected warning was among them. State is read in two ways: through
 * named items in the scene and through the view object the screen exposes. The fake lives for the
 * whole class; the world and its three characters are set up again for each test. Changes arrive
 * through the event loop, so many checks are retrying waits.
 */
#include "CardKeys.h"
#include "OffscreenQml.h"
#include "QuickItems.h"
#include "RoleplayScreenSupport.h"
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "platform/log/LogCapture.h"
#include "roleplay/library/RoleplayCharacterDetailView.h"
#include "roleplay/library/RoleplayImportView.h"
#include "roleplay/library/RoleplayLibraryView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;
using halvern::test::shows;

namespace {

// The warnings of the screens, without the store's own log line for a failed load.
QStringList screenWarnings(const LogCapture &log)
{
    // Used where a test makes a load fail on purpose: the store then logs a line of its own, which
    // would otherwise count as a QML warning.
    QStringList kept;
    for (const QString &line : test::warningsIn(log))
        if (!line.startsWith(QStringLiteral("Roleplay refresh failed")))
            kept << line;
    return kept;
}

} // namespace

// The library screens offscreen against the service fake: the library in its four states, the
// page of a temporary character and the import sheet with renames and a failed save, each
// without a QML warning.
class RoleplayLibraryScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::RoleplaySetupWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }
    // Adds the current world's store to a screen's start properties. The map is taken by value, so
    // the caller's copy is untouched, and a "store" entry already in it would be replaced.
    QVariantMap withStore(QVariantMap properties = {})
    {
        properties.insert("store", QVariant::fromValue(&store()));
        return properties;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // One character for each section of the library: an ordinary one, a temporary one and a
        // built-in one. They are put on the service, and a screen shows them once the store has
        // loaded.
        m_world = std::make_unique<test::RoleplaySetupWorld>(fake());
        fake().roleplay().addRole({{"id", "ann"}, {"name", "Ann"}, {"gender", "female"},
                                   {"description", "Runs the harbour café and knows every secret in town."}});
        fake().roleplay().addRole({{"id", "tem"}, {"name", "Tem"}, {"temporary", true}, {"gender", "male"},
                                   {"prompt", "A smuggler met in the storm story."}});
        fake().roleplay().addRole({{"id", "sys"}, {"name", "Guide"}, {"builtin", true},
                                   {"description", "Shows new players around."}});
    }
    void cleanup() { m_world.reset(); }

    void libraryLoadsFailsRetriesAndSelects()
    {
        // Just the first load fails; the retry gets the real list. The 400 ms delay holds the
        // answer back long enough for the loading state to be seen and captured.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").once().answer(
            ServiceReplies::workspaceError(503, "The library is resting", "busy").withHeadDelay(std::chrono::milliseconds(400))));
        // Capturing starts before the screen loads, so warnings raised while the QML is being
        // built are caught as well.
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayLibraryScreen"), withStore(), QSize(980, 640)));
        QTRY_VERIFY(shows(qml.root, "libraryLoading"));
        test::saveScreenshot(qml.window, "library-loading");
        QTRY_VERIFY(shows(qml.root, "libraryLoadFailed"));
        QVERIFY(!shows(qml.root, "libraryLoading"));
        test::saveScreenshot(qml.window, "library-load-failed");
        QVERIFY(test::clickSettled(qml.root, "retryButton"));
        QTRY_VERIFY(shows(qml.root, "librarySplit"));
        // Loading selects nobody, so the prompt to choose a character fills the detail side.
        QVERIFY(shows(qml.root, "selectPrompt"));
        QVERIFY(shows(qml.root, "ownSearch"));
        QVERIFY(test::clickSettled(qml.root, "libraryRow_ann"));
        // The view object belongs to the loaded screen. It serves to check state that has no
        // visible text and, further down, to set the search directly.
        auto *view = qml.root->property("view").value<RoleplayLibraryView *>();
        QTRY_COMPARE(view->selectedID(), QString("ann"));
        QTRY_VERIFY(shows(qml.root, "characterDetailPage"));
        QVERIFY(!shows(qml.root, "selectPrompt"));
        test::saveScreenshot(qml.window, "library-selected");
        {
            // The same in a dark desktop palette.
            const QPalette light = QGuiApplication::palette();
            // The palette is global to the application, so a copy is changed and the light one is
            // kept for putting back.
            QPalette dark = light;
            dark.setColor(QPalette::Window, QColor(30, 30, 32));
            dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
            dark.setColor(QPalette::Base, QColor(24, 24, 26));
            dark.setColor(QPalette::Text, QColor(235, 235, 240));
            QGuiApplication::setPalette(dark);
            test::saveScreenshot(qml.window, "library-selected-dark");
            // Without this the later screenshots, in this test and the following ones, would be
            // dark as well.
            QGuiApplication::setPalette(light);
        }
        // The Delete key asks about the selected character.
        QTest::keyClick(&qml.window, Qt::Key_Delete);
        // The key press deletes nothing yet. It names a candidate, and the dialog opens for that.
        QTRY_COMPARE(view->deleteCandidateName(), QString("Ann"));
        QObject *confirm = qml.object->findChild<QObject *>("libraryDeleteDialog");
        QTRY_VERIFY(confirm->property("opened").toBool());
        test::saveScreenshot(qml.window, "library-delete-confirm");
        // Tab onto Cancel and Return keep the character.
        QVERIFY(test::standsLeftOf(qml.window, "cancelDelete", "confirmDelete"));
        // Reaching Cancel by Tab and pressing Return checks that the focused button is the one
        // that acts, so the keyboard alone can back out.
        QVERIFY(test::tabOnto(qml.window, "cancelDelete"));
        test::pressReturn(qml.window);
        QTRY_VERIFY(!view->hasDeleteCandidate());
        // Asks the service rather than the screen, so a delete request that slipped through would
        // show.
        QVERIFY(fake().roleplay().role("ann"));
        // A search that hides the selected character keeps its page.
        view->setOwnSearchText("Guide");
        // The filter takes the row out of the list but leaves the selection, so the page beside it
        // stays.
        QTRY_VERIFY(!test::findItem(qml.root, "libraryRow_ann"));
        QVERIFY(shows(qml.root, "characterDetailPage"));
        view->setOwnSearchText("  nobody ");
        QTRY_VERIFY(shows(qml.root, "noMatch"));
        test::saveScreenshot(qml.window, "library-no-match");
        // The filtered list is needed here because of the failed first load; the tests without one
        // check all warnings.
        QVERIFY2(screenWarnings(log).isEmpty(), qPrintable(screenWarnings(log).join('\n')));
    }

    // The save dialog of an export opens on a folder that exists with the proposed file and a
    // Save button; another folder keeps the proposed name.
    void theExportDialogProposesTheNameInAFolderThatExists()
    {
        LogCapture log;
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir(documents).removeRecursively();
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayLibraryScreen"), withStore(), QSize(980, 640)));
        QTRY_VERIFY(shows(qml.root, "librarySplit"));
        auto *view = qml.root->property("view").value<RoleplayLibraryView *>();
        QTRY_VERIFY(test::findItem(qml.root, "libraryRow_ann"));
        QObject *dialog = qml.object->findChild<QObject *>("exportDialog");
        QVERIFY(dialog);
        view->exportOne("ann");
        // The document is ready as soon as the call returns; the dialog follows it and opens a
        // little later.
        QVERIFY(view->hasExportDocument());
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The folder was removed before the screen loaded, so finding it now shows that it was
        // made again on the way to the dialog.
        QVERIFY(QFileInfo(documents).isDir());
        QQuickItem *field = nullptr;
        // The assignment sits inside the retried condition, so the lookup repeats until the field
        // exists. The search starts at the window's content, since the dialog is not below the
        // screen's root item.
        QTRY_VERIFY((field = test::findItem(qml.window.contentItem(), "fileChooserPath", true)));
        QCOMPARE(field->property("text").toString(), documents + "/" + view->exportFileName());
        QCOMPARE(test::findItem(qml.window.contentItem(), "fileChooserOpen")->property("text").toString(), QStringLiteral("Save"));
        test::saveScreenshot(qml.window, "library-export-dialog");
        auto *chooser = dialog->findChild<QObject *>("fileChooserDialog")->property("chooser").value<QObject *>();
        QVERIFY(chooser);
        QMetaObject::invokeMethod(chooser, "goUp");
        // Going up leads from the documents folder to the home folder. The folder part of the path
        // changes and the proposed file name stays.
        QTRY_COMPARE(field->property("text").toString(), QDir::homePath() + "/" + view->exportFileName());
        // Cancelling must also drop the prepared document, which is what the view reports once the
        // dialog is gone.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!view->hasExportDocument());
        QVERIFY2(screenWarnings(log).isEmpty(), qPrintable(screenWarnings(log).join('\n')));
    }

    void anEmptyLibraryOffersCreateAndImport()
    {
        // There is no limit on this rule, so every load gets an empty list even though the setup
        // put three characters on the service.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").answer(FakeReply::json({{"roles", json::array()}})));
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayLibraryScreen"), withStore({{"externalSearch", QString()}}), QSize(980, 640)));
        QTRY_VERIFY(shows(qml.root, "libraryEmpty"));
        QVERIFY(!shows(qml.root, "ownSearch"));
        test::saveScreenshot(qml.window, "library-empty");
        // Create opens the character editor's sheet on a new character.
        QVERIFY(test::clickSettled(qml.root, "createFirstButton"));
        QQuickItem *host = nullptr;
        QTRY_VERIFY((host = test::findItem(qml.root, "libraryEditor")));
        QObject *sheet = host->findChild<QObject *>("characterEditorSheet");
        QTRY_VERIFY(sheet->property("opened").toBool());
        // An empty id stands for a new character and null for no open editor. As text both are
        // empty, so it takes the opened check above and the null check after closing to tell them
        // apart.
        QCOMPARE(qml.root->property("editorRoleID").toString(), QString());
        QMetaObject::invokeMethod(sheet, "close");
        // Waiting for the null id makes sure the editor has let go before the next button is
        // clicked.
        QTRY_VERIFY(qml.root->property("editorRoleID").isNull());
        QVERIFY(test::clickSettled(qml.root, "emptyImportButton"));
        QTRY_VERIFY(test::findItem(qml.window.contentItem(), "importSheet"));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void theHostSearchFiltersTheList()
    {
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayLibraryScreen"), withStore({{"externalSearch", QString()}}), QSize(980, 640)));
        QTRY_VERIFY(test::findItem(qml.root, "libraryRow_tem"));
        // The host sets the search through a property after loading, in lower case, and the list
        // has to follow: Tem goes while Guide stays.
        qml.root->setProperty("externalSearch", QString("guide"));
        QTRY_VERIFY(!test::findItem(qml.root, "libraryRow_tem"));
        QVERIFY(test::findItem(qml.root, "libraryRow_sys"));
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void temporaryCharacterPage()
    {
        fake().roleplay().addRole({{"id", "mira"},
                                   {"name", "Mira"},
                                   {"temporary", true},
                                   {"gender", "female"},
                                   {"description", "A lighthouse keeper who talks to the fog."},
                                   {"firstMessage", "*She lifts the lantern.* You came through the storm?"},
                                   {"prompt", "Calm, curious, a little lonely."},
                                   {"likes", "Tea, old maps"},
                                   {"exampleDialogue", "Mira: The fog keeps secrets.\nYou: Tell me one."}});
        // The extra character was added to the service after the world was built, so the store
        // needs this refresh before a page can be opened on her id.
        await(store().refresh());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayCharacterDetailPage"), withStore({{"roleID", "mira"}}), QSize(760, 900)));
        QTRY_VERIFY(shows(qml.root, "temporaryNotice"));
        QVERIFY(shows(qml.root, "greetingBubble"));
        QVERIFY(shows(qml.root, "textCard_roleplay.library.prompt"));
        // She has no appearance text, and a field without text gets no card at all, not an empty
        // one.
        QVERIFY(!test::findItem(qml.root, "textCard_roleplay.library.appearance"));
        QVERIFY(!shows(qml.root, "builtinBadge"));
        test::saveScreenshot(qml.window, "detail-temporary");
        // Edit opens the character editor's sheet on this character.
        QVERIFY(test::clickSettled(qml.root, "editButton"));
        QQuickItem *host = nullptr;
        // The editor's host is looked up after the click and with retries, since it need not exist
        // before the button is used.
        QTRY_VERIFY((host = test::findItem(qml.root, "detailEditor")));
        QObject *editor = host->findChild<QObject *>("characterEditorSheet");
        QTRY_VERIFY(editor->property("opened").toBool());
        test::saveScreenshot(qml.window, "detail-editor");
        QMetaObject::invokeMethod(editor, "close");
        auto *page = qml.root->property("detail").value<RoleplayCharacterDetailView *>();
        // Closing the sheet has to reset the view's flag too. The test waits for that before it
        // clicks the next button.
        QTRY_VERIFY(!page->showingEditor());
        QVERIFY(test::clickSettled(qml.root, "promoteButton"));
        // Promoting turns the temporary character into a lasting one, so the notice goes without
        // the page being reloaded.
        QTRY_VERIFY(!shows(qml.root, "temporaryNotice"));
        // Delete asks first; confirming leaves the "missing" content.
        auto *detail = qml.root->property("detail").value<RoleplayCharacterDetailView *>();
        detail->askDelete();
        // The confirmation is searched from the window's content and not from the page, because it
        // opens outside the page's root item.
        QTRY_VERIFY(shows(qml.window.contentItem(), "confirmDelete"));
        test::saveScreenshot(qml.window, "detail-delete-confirm");
        QVERIFY(test::clickSettled(qml.window.contentItem(), "confirmDelete"));
        // The page stays open on an id that no longer exists and shows its "missing" content
        // instead of old data.
        QTRY_VERIFY(shows(qml.root, "missingCharacter"));
        test::saveScreenshot(qml.window, "detail-missing");
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }

    void importSheetShowsRenamesAndAFailure()
    {
        // With alice taken, both pasted cards named Alice need a new name, while Bram keeps his.
        // The store is refreshed before the sheet opens so that the clash is known.
        fake().roleplay().addRole({{"id", "alice"}, {"name", "alice"}});
        await(store().refresh());
        LogCapture log;
        test::OffscreenQml qml;
        QVERIFY(qml.load(test::roleplayScreenUrl("RoleplayImportSheet"), withStore(), QSize(580, 680)));
        auto *importer = qml.root->property("importer").value<RoleplayImportView *>();
        // With no card ticked there is nothing to import, so the button starts disabled.
        QVERIFY(!test::findItem(qml.root, "importButton")->isEnabled());
        importer->setPasteText(R"([{"name":"Alice","description":"The first of two"},{"name":"Alice","prompt":"Another"},)"
                               R"({"name":"Bram","description":"Sails at dawn"}])");
        QTRY_VERIFY(test::findItem(qml.root, "parseButton")->isEnabled());
        QVERIFY(test::clickSettled(qml.root, "parseButton"));
        QTRY_VERIFY(shows(qml.root, "previewSection"));
        // The row is found by the card's name, which is safe to use for Bram because his is unique
        // in the list.
        QTRY_VERIFY(test::findItem(qml.root, "importRow_Bram"));
        test::saveScreenshot(qml.window, "import-renames");
        // The second create request is the second Alice. The first Alice and Bram are saved, which
        // leaves one candidate behind.
        fake().core().addRule(ServiceRule::on("POST", "workspace/api/roles").nth(2).answer(
            ServiceReplies::workspaceError(422, "That name is reserved", "invalid")));
        // The root is a QML item whose closed signal has no C++ member pointer, so the spy is
        // given the signal by its text signature.
        QSignalSpy closes(qml.root, SIGNAL(closed()));
        QVERIFY(test::clickSettled(qml.root, "importButton"));
        QTRY_VERIFY(!importer->isImporting());
        QVERIFY(shows(qml.root, "failedSection"));
        QCOMPARE(importer->candidateCount(), 1);
        // A run with a failure must not close the sheet, or the card that is left would be lost
        // from view.
        QCOMPARE(closes.size(), 0);
        test::saveScreenshot(qml.window, "import-failure");
        // A pasted text that is no JSON raises the alert and stays.
        importer->setPasteText("{oops");
        QVERIFY(test::clickSettled(qml.root, "parseButton"));
        QObject *alert = qml.object->findChild<QObject *>("importErrorAlert");
        // The alert opens after the parse has failed in the background, hence the wait. The text
        // is compared afterwards, when a successful parse would already have emptied it.
        QTRY_VERIFY(alert->property("opened").toBool());
        QCOMPARE(importer->pasteText(), QString("{oops"));
        test::saveScreenshot(qml.window, "import-paste-error");
        QVERIFY2(test::warningsIn(log).isEmpty(), qPrintable(test::warningsIn(log).join('\n')));
    }
};

HALVERN_TEST(RoleplayLibraryScreensTest)
#include "RoleplayLibraryScreensTest.moc"
