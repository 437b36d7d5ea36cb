/*
 * Drives the role library view through a real store whose requests are answered by a service fake,
 * and checks what the view then shows, asks for and writes. One fake lives for the whole suite,
 * while every test gets its own world with a store and three seeded roles. A test usually queues a
 * rule on the fake, awaits a store call so the reply has arrived, and then reads the view. Exports
 * go in two steps: an export call prepares a document and a file name inside the view, and
 * finishExport() takes the chosen path and ends the export.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/library/RoleplayLibraryView.h"
#include "roleplay/store/RoleplayStore.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;
using json = nlohmann::json;

namespace {

// Keeps the order of filteredRoles(), so comparing with a list checks the filter and the sort at
// once.
QStringList rowIDs(const RoleplayLibraryView &view)
{
    QStringList ids;
    for (const RoleCard &role : view.filteredRoles())
        ids << role.id();
    return ids;
}

} // namespace

// The library list over a store against the service fake: content states, the selection that
// only a store change clears, delete, and the export's names and file.
class RoleplayLibraryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Built on the fake that m_service owns, so it is declared after it: members are destroyed in
    // reverse order and the world goes first.
    std::unique_ptr<test::RoleplaySetupWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    RoleplayStore &store() { return m_world->store; }
    // The caller owns the view, which is handed a plain pointer to the store. Each test keeps it
    // as a local, so it is gone before cleanup() drops the world.
    std::unique_ptr<RoleplayLibraryView> openView()
    {
        auto view = std::make_unique<RoleplayLibraryView>();
        view->setStore(&store());
        return view;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    // Qt Test runs this before every test function and every data row, so a role added or deleted
    // by one is seeded afresh for the next.
    void init()
    {
        m_world = std::make_unique<test::RoleplaySetupWorld>(fake());
        // The seeds cover the three kinds the view treats differently: an ordinary role, a
        // temporary one and a built-in one. Their order matters, since the list comes back newest
        // first, and the accent in "Café" is what the search test relies on.
        fake().roleplay().addRole({{"id", "ann"}, {"name", "Ann"}, {"description", "Café owner"}});
        fake().roleplay().addRole({{"id", "bo"}, {"name", "Bo"}, {"temporary", true}});
        fake().roleplay().addRole({{"id", "sys"}, {"name", "Guide"}, {"builtin", true}});
    }
    void cleanup() { m_world.reset(); }

    void contentStatesFollowTheStoreInOrder()
    {
        auto view = openView();
        QCOMPARE(view->contentState(), QString("empty"));  // signed out or not loaded: nothing runs
        // The rule answers one request only, so the first refresh fails and the next one gets the
        // seeded list.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").once().answer(
            ServiceReplies::workspaceError(500, "Library offline", "server_error")));
        QSignalSpy changes(view.get(), &RoleplayLibraryView::changed);
        QStringList states;
        // "loading" is over by the time await() returns, so the state is recorded at each change
        // signal instead of being read afterwards.
        connect(view.get(), &RoleplayLibraryView::changed, view.get(), [&] { states << view->contentState(); });
        await(store().refresh(true));
        QVERIFY(states.contains("loading"));
        QCOMPARE(view->contentState(), QString("loadFailed"));
        QCOMPARE(view->loadError(), QString("Library offline"));
        await(store().refresh(true));
        QCOMPARE(view->contentState(), QString("list"));
        QCOMPARE(view->roleCount(), 3);
        // Once loaded, neither the spinner nor the failure comes back.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roles").once().answer(
            ServiceReplies::workspaceError(500, "Library offline", "server_error")));
        // The first refresh left "loading" in the list, which would fail the checks below.
        states.clear();
        await(store().refresh(true));
        QVERIFY(!states.contains("loading"));
        QVERIFY(!states.contains("loadFailed"));
        QCOMPARE(view->contentState(), QString("list"));
    }

    void sectionsSortAndSearch()
    {
        auto view = openView();
        await(store().refresh());
        // The fake lists the newest first and stamps each character with its update time.
        QCOMPARE(rowIDs(*view), QStringList({"sys", "bo", "ann"}));
        view->setSortOptionRaw("name");
        // Sorting goes by name, not id: "sys" comes last because its name is "Guide".
        QCOMPARE(rowIDs(*view), QStringList({"ann", "bo", "sys"}));
        const QVariantList sections = view->sectionRows();
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections[1].toMap()["id"].toString(), QString("roleplay.library.section.temporary"));
        QCOMPARE(sections[1].toMap()["roles"].toList()[0].toMap()["temporary"].toBool(), true);
        // Matches "Café owner" in Ann's description, so the search ignores case and accents and
        // looks beyond the name.
        view->setOwnSearchText("CAFE");
        QCOMPARE(rowIDs(*view), QStringList({"ann"}));
        // The host's text replaces the own one while present.
        view->setUsesExternalSearch(true);
        view->setExternalSearch("  zed ");
        QVERIFY(view->hasNoMatch());
        // The text is handed back as the host gave it, with its spaces.
        QCOMPARE(view->searchText(), QString("  zed "));
        // A blank host text means no search at all. It does not fall back to the own text, which
        // is still "CAFE" and would leave one row.
        view->setExternalSearch(" ");
        QCOMPARE(rowIDs(*view).size(), 3);
    }

    void selectionIsClearedOnlyByAStoreChange()
    {
        auto view = openView();
        await(store().refresh());
        view->setSelectedID("ann");
        // This search hides Ann's row, yet she stays selected and her detail stays open.
        view->setOwnSearchText("Guide");
        QCOMPARE(view->selectedID(), QString("ann"));
        QVERIFY(view->showsDetail());
        // Another character leaving keeps the selection.
        await(store().deleteRole("bo"));
        QCOMPARE(view->selectedID(), QString("ann"));
        view->askDeleteSelected();
        QCOMPARE(view->deleteCandidateName(), QString("Ann"));
        view->confirmDelete();
        QVERIFY(!view->hasDeleteCandidate());
        // confirmDelete() returns nothing to await, and the selection goes only once the store has
        // dropped the role, so the check polls.
        QTRY_COMPARE(view->selectedID(), QString());
        QVERIFY(!view->showsDetail());
        QVERIFY(!fake().roleplay().role("ann"));
    }

    void aFailedDeleteShowsTheErrorAndKeepsTheCharacter()
    {
        auto view = openView();
        await(store().refresh());
        // Must be queued before confirmDelete(), which sends the request this rule refuses.
        fake().core().addRule(ServiceRule::on("DELETE", "workspace/api/roles/{roleId}").once().answer(
            ServiceReplies::workspaceError(409, "Character in use", "conflict")));
        view->askDelete("bo");
        view->confirmDelete();
        QTRY_COMPARE(view->errorMessage(), std::optional<QString>("Character in use"));
        QVERIFY(rowIDs(*view).contains("bo"));
        view->dismissError();
        QVERIFY(!view->errorMessage());
        // A delete asked for an id the store does not hold does nothing.
        view->askDelete("nobody");
        QVERIFY(!view->hasDeleteCandidate());
    }

    void exportFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        // Slash, colon and question mark each turn into one dash while the space stays, giving
        // "A-B- C-".
        QTest::newRow("forbidden characters become dashes") << "A/B: C?" << "A-B- C-.json";
        QTest::newRow("each of them") << "a\\b*c\"d<e>f|g\nh" << "a-b-c-d-e-f-g-h.json";
        QTest::newRow("spaces trimmed, inner kept") << "  Ann  Lee \t" << "Ann  Lee.json";
        // The limit counts the name alone; with ".json" the file name has 65 characters.
        QTest::newRow("cut to 60 characters") << QString(70, 'x') << QString(60, 'x') + ".json";
        // A name of nothing would make the hidden file ".json"; the export's own word stands in.
        QTest::newRow("empty name") << "" << "roles.json";
    }
    void exportFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        fake().roleplay().addRole({{"id", "x"}, {"name", name.toStdString()}});
        auto view = openView();
        await(store().refresh());
        view->exportOne("x");
        QCOMPARE(view->exportFileName(), fileName);
        QVERIFY(view->hasExportDocument());
    }

    void exportAllWritesTheOwnAndTemporaryCharacters()
    {
        // With this one the store holds four roles, of which three are exported: the built-in
        // "sys" is left out, and the rest keep the newest-first order, Web, Bo, Ann.
        fake().roleplay().addRole({{"id", "web"}, {"name", "Web"}, {"avatar", "data:image/png;base64,AAAA"},
                                   {"prompt", " see https://a.example/x "}});
        auto view = openView();
        await(store().refresh());
        QVERIFY(view->canExportAll());
        view->exportAll();
        // The name carries the UTC day; a local date would differ from it for part of the day in
        // most time zones.
        const QString date = QDateTime::currentDateTimeUtc().date().toString("yyyy-MM-dd");
        QCOMPARE(view->exportFileName(), "Characters-" + date + ".json");
        // Copied now because finishExport() drops the document, and the written file is compared
        // with these bytes below.
        const QByteArray data = view->exportDocument()->data;
        const json file = json::parse(data.toStdString());
        QCOMPARE(file.at("format"), json("dazirodav-roles"));
        QCOMPARE(file.at("roles").size(), size_t(3));
        QCOMPARE(file.at("roles").at(0).at("name"), json("Web"));
        QCOMPARE(file.at("roles").at(1).at("name"), json("Bo"));
        // Searches the raw bytes, so it checks both that the prompt was trimmed and that its
        // slashes are written without escapes.
        QVERIFY(data.contains("\"see https://a.example/x\""));
        QVERIFY(QRegularExpression(R"("exportedAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")").match(data).hasMatch());
        // Keys in order at every level.
        QVERIFY(data.indexOf("\"exportedAt\"") < data.indexOf("\"format\""));
        QVERIFY(data.indexOf("\"avatar\"") < data.indexOf("\"name\": \"Web\""));

        QTemporaryDir folder;
        const QString path = folder.filePath("out.json");
        view->finishExport(path);
        QVERIFY(!view->hasExportDocument());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), data);
        QVERIFY(!view->errorMessage());
    }

    // The save dialog opens on a folder that exists, a fresh home's documents folder made for
    // it, with the proposed name; a folder given as the answer takes that name.
    void theExportSavesUnderTheProposedNameInAFolderThatExists()
    {
        auto view = openView();
        await(store().refresh());
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Deletes the documents folder of whatever home the process runs under, so this test needs
        // a home made for testing. The missing folder is the case being set up.
        QDir(documents).removeRecursively();
        QVERIFY(!QFileInfo::exists(documents));
        view->exportOne("ann");
        QCOMPARE(view->exportFolder(), QUrl::fromLocalFile(documents));
        QVERIFY(QFileInfo(documents).isDir());
        QCOMPARE(view->exportFileURL(), QUrl::fromLocalFile(documents + "/" + view->exportFileName()));
        const QByteArray data = view->exportDocument()->data;
        // The answer is a folder, not a file, so the document lands inside it under the proposed
        // name.
        view->finishExport(documents);
        QVERIFY(!view->errorMessage());
        // The proposed name is still available after the export has ended.
        QFile written(documents + "/" + view->exportFileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), data);
    }

    void anUnwritableFolderShowsTheError()
    {
        auto view = openView();
        await(store().refresh());
        QTemporaryDir folder;
        // A folder that cannot take the file (tests may run as root, which ignores permissions).
        view->exportOne("ann");
        // The parent folder "gone" was never created, so the write fails whatever the user's
        // rights are.
        view->finishExport(folder.filePath("gone/Ann.json"));
        QVERIFY(view->errorMessage());
        QVERIFY(view->errorMessage()->contains("Ann.json"));
        // A failed write ends the export too; trying again starts with a new exportOne().
        QVERIFY(!view->hasExportDocument());
        // A dismissed exporter ends the export without a message.
        view->dismissError();
        // The earlier message was dismissed first, so the last check can only see one raised by
        // this second export.
        view->exportOne("ann");
        // An empty path is how a dismissed dialog is reported.
        view->finishExport(QString());
        QVERIFY(!view->hasExportDocument());
        QVERIFY(!view->errorMessage());
    }

    void onlyBuiltInCharactersOfferNoExportAll()
    {
        await(store().refresh());
        await(store().deleteRole("ann"));
        auto view = openView();
        QVERIFY(view->canExportAll());  // the temporary one counts
        await(store().deleteRole("bo"));
        // The view was opened before this delete, so the answer follows the store as it changes.
        QVERIFY(!view->canExportAll());
    }

    void rowsAskTheHostToStartOrEdit()
    {
        auto view = openView();
        await(store().refresh());
        QSignalSpy starts(view.get(), &RoleplayLibraryView::startStoryRequested);
        QSignalSpy edits(view.get(), &RoleplayLibraryView::editRequested);
        // A built-in role can start a story as well.
        view->startStory("sys");
        view->edit("bo");
        // An id the store does not hold emits nothing, which is why one edit is counted below.
        view->edit("nobody");
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts[0][0].toString(), QString("sys"));
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edits[0][0].toString(), QString("bo"));
        view->importRoles();
        QVERIFY(view->showingImport());
    }
};

HALVERN_TEST(RoleplayLibraryViewTest)
#include "RoleplayLibraryViewTest.moc"
