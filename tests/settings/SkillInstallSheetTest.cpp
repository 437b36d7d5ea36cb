/*
 * Drives the skill install sheet from lookup through ticking to install, against local fake
 * servers and a sandbox. One HTTPS server plays the index hosts and a second server plays GitHub,
 * reached through environment variables. Both servers live for the whole run, while their routes
 * and the sandbox are renewed before each test function and data row, so a test adds its routes
 * before it looks up. Lookups and installs finish asynchronously, so tests wait for isWorking(),
 * the candidates or finished(). SkillsSettingsModel joins in where opening, closing or reloading
 * the pane matters; the other tests use SkillInstallModel alone.
 */
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "SkillInstallFixture.h"
#include "ToolPanesTestSupport.h"
#include "TestCertificates.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "platform/i18n/Localization.h"
#include "settings/skills/SkillsSettingsModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using Source = SkillInstallModel::Source;

namespace {

std::string manifest(const std::string &name, const std::string &description)
{
    // The values go into the front matter without quoting, so callers should keep to plain words
    // without colons or line breaks.
    return "---\nname: " + name + "\ndescription: " + description + "\n---\nInstructions.\n";
}

QString errorText(SkillInstallError::Kind kind, const QString &payload = {})
{
    // The expected text comes from the error class itself, so the tests check which error is shown
    // and not how it is worded.
    return SkillInstallError(kind, payload).localizedDescription();
}

QStringList candidateNames(const SkillInstallModel &sheet)
{
    QStringList names;
    for (const auto &candidate : sheet.candidates())
        names.append(candidate.name);
    return names;
}

QStringList installedNames()
{
    // Reads the skills from Skill rather than from a sheet, so it shows what an install really
    // left behind.
    QStringList names;
    for (const Skill &skill : Skill::userSkills())
        names.append(skill.name);
    return names;
}

} // namespace

class SkillInstallSheetTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SkillIndexHost> m_host;
    // Borrowed from m_host, which owns the server and must stay alive as long as this pointer is
    // used.
    FakeHttpServer *m_https = nullptr;
    std::unique_ptr<FakeHttpServer> m_github;
    std::unique_ptr<InstallSandbox> m_box;

    // An index at `prefix`/index.json listing `names`, each with its SKILL.md served.
    void serveIndex(const std::string &prefix, const std::vector<std::string> &names, bool serveFiles = true)
    {
        // For prefix "/mixed" and name "alpha" this serves /mixed/index.json and
        // /mixed/alpha/SKILL.md. With serveFiles off the index still lists the skills, but their
        // files have no route, so a lookup works and the install fails.
        nlohmann::json skills = nlohmann::json::array();
        for (const std::string &name : names) {
            skills.push_back({{"name", name}, {"description", name + " from the index"}, {"files", {"SKILL.md"}}});
            if (serveFiles)
                m_https->on("GET", prefix + "/" + name + "/SKILL.md", FakeReply::text(manifest(name, name + " installed")));
        }
        m_https->on("GET", prefix + "/index.json", FakeReply::json({{"skills", skills}}));
    }
    QString indexURL(const std::string &prefix) const { return m_https->url(QString::fromStdString(prefix) + "/index.json").toString(); }

    // Runs a lookup of `input` and waits for it to end.
    void lookUp(SkillInstallModel &sheet, const QString &input)
    {
        sheet.setInput(input);
        sheet.lookup();
        // The wait keeps the event loop running, which the reply needs in order to be handled.
        QTRY_VERIFY(!sheet.isWorking());
    }

private slots:
    void initTestCase()
    {
        m_host = std::make_unique<SkillIndexHost>();
        m_https = m_host->https.get();
        m_github = std::make_unique<FakeHttpServer>();
        // These addresses are set once, so the GitHub fake has to keep its base URL for the whole
        // run; init() therefore clears its routes instead of making a new server.
        qputenv("HALVERN_GITHUB_API_URL", (m_github->baseUrl() + "/api").toUtf8());
        qputenv("HALVERN_GITHUB_RAW_URL", (m_github->baseUrl() + "/raw").toUtf8());
        // Tests of the official source depend on this: its address must lead to the fake host, at
        // the path under which ticksAfterLookup serves its index.
        QCOMPARE(Skill::officialIndexURL(), m_https->baseUrl() + "/assets/skills/index.json");
    }
    void init()
    {
        m_box = std::make_unique<InstallSandbox>();
        m_https->clearRoutes();
        m_github->clearRoutes();
    }
    // QTest calls this after a failed test function too, so the sandbox does not linger into the
    // next one.
    void cleanup() { m_box.reset(); }

    // The folder source lists and ticks every skill found; installing them all closes the
    // sheet and the pane lists them with the source folder as origin.
    void folderSource()
    {
        writeSkill(m_box->sources.path(), "one", "one", "First");
        // This skill lies one level deeper, so the scan has to enter subfolders to find both.
        writeSkill(m_box->sources.path(), "nested/two", "two", "Second");
        SkillsSettingsModel pane;
        pane.openFolderInstall(QUrl::fromLocalFile(m_box->sources.path()));
        SkillInstallModel *sheet = pane.installSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->sourceID(), "folder:" + m_box->sources.path());
        QVERIFY(!sheet->showsInput());
        QCOMPARE(sheet->areaText(), localized("skills.error.noSkills")); // also while scanning
        QTRY_COMPARE(candidateNames(*sheet), (QStringList{"one", "two"}));
        QCOMPARE(sheet->selected().size(), 2);
        QVERIFY(sheet->canInstall());
        // The spy is attached before install() so that the signal cannot be missed.
        QSignalSpy finished(sheet, &SkillInstallModel::finished);
        sheet->install();
        // The sheet has to be busy as soon as install() returns, before the event loop runs, so
        // that a second install cannot be started.
        QVERIFY(sheet->isWorking());
        QVERIFY(!sheet->canInstall());
        QTRY_COMPARE(finished.size(), 1);
        pane.closeInstall();
        QCOMPARE(pane.installedSkills().size(), 2);
        // The origin is the skill's own folder below the picked one, hence the "/one" at the end.
        QCOMPARE(pane.installedSkills().first().toMap().value("origin").toString(), m_box->sources.path() + "/one");
    }

    // A folder without skills shows the no-skills text; a cancelled pick opens no sheet.
    void emptyFolderAndCancelledPick()
    {
        SkillsSettingsModel pane;
        pane.openFolderInstall(QUrl());
        QVERIFY(!pane.installSheet());
        pane.openFolderInstall(QUrl::fromLocalFile(m_box->sources.path()));
        SkillInstallModel *sheet = pane.installSheet();
        // The text and the empty candidate list look the same during the scan and after it, so
        // there is no change to wait for; a fixed pause gives the scan time to end.
        QTest::qWait(100);
        QVERIFY(sheet->candidates().isEmpty());
        QCOMPARE(sheet->areaText(), localized("skills.error.noSkills"));
        QVERIFY(!sheet->canInstall());
    }

    // Input the sheet refuses before any request: blank text does nothing, an unparsable
    // repository gives "not found", an http index "invalid index".
    void refusedInput_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank github") << int(Source::github) << " \t " << QString();
        QTest::newRow("blank index") << int(Source::index) << "   " << QString();
        QTest::newRow("unparsable repository") << int(Source::github) << "just words"
                                               << errorText(SkillInstallError::Kind::notFound);
        QTest::newRow("http index") << int(Source::index) << "http://127.0.0.1:9/index.json"
                                    << errorText(SkillInstallError::Kind::invalidIndex);
        QTest::newRow("no URL") << int(Source::index) << "::not a url::" << errorText(SkillInstallError::Kind::invalidIndex);
    }
    void refusedInput()
    {
        QFETCH(int, source);
        QFETCH(QString, input);
        QFETCH(QString, message);
        // The requests of both servers are added up, so a request to either one would show in the
        // last check.
        const size_t before = m_https->requestCount() + m_github->requestCount();
        SkillInstallModel sheet{Source(source)};
        sheet.open();
        QCOMPARE(sheet.areaText(), localized("skills.install.hint"));
        sheet.setInput(input);
        // An empty expected message also marks the rows where lookup is not offered. " \t " gives
        // false here, while "just words" gives true and is refused only once lookup() runs.
        QCOMPARE(sheet.canLookup(), !message.isEmpty());
        sheet.lookup();
        QTRY_VERIFY(!sheet.isWorking());
        QCOMPARE(sheet.message(), message);
        if (!message.isEmpty())
            QCOMPARE(sheet.areaText(), message);
        QVERIFY(sheet.candidates().isEmpty());
        // A short pause gives a stray request time to arrive before the requests are counted
        // again.
        QTest::qWait(50);
        QCOMPARE(m_https->requestCount() + m_github->requestCount(), before);
    }

    // Ticks after a lookup: one candidate is ticked, several are not, except from the official
    // index, where all are.
    void ticksAfterLookup_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("ticked");
        QTest::newRow("one from an index") << int(Source::index) << QStringList{"solo"} << 1;
        QTest::newRow("two from an index") << int(Source::index) << QStringList{"a", "b"} << 0;
        QTest::newRow("two from the official index") << int(Source::official) << QStringList{"a", "b"} << 2;
    }
    void ticksAfterLookup()
    {
        QFETCH(int, source);
        QFETCH(QStringList, names);
        QFETCH(int, ticked);
        std::vector<std::string> list;
        for (const QString &name : names)
            list.push_back(name.toStdString());
        // The official source looks at a fixed address, so its index must be served under the path
        // checked in initTestCase(); the other source can use any prefix.
        serveIndex(source == int(Source::official) ? "/assets/skills" : "/mine", list);
        SkillInstallModel sheet{Source(source)};
        sheet.open();
        // For the official source open() fills in the address and starts the lookup by itself, so
        // the test only waits for the candidates.
        if (source == int(Source::official))
            QCOMPARE(sheet.input(), Skill::officialIndexURL());
        else
            lookUp(sheet, indexURL("/mine"));
        QTRY_COMPARE(candidateNames(sheet), names);
        QCOMPARE(sheet.selected().size(), ticked);
        // Installing needs at least one tick: two skills from an ordinary index start with none,
        // so it is not possible yet.
        QCOMPARE(sheet.canInstall(), ticked > 0);
    }

    // One of three fails: the sheet stays with the report, the done line first; when every one
    // fails only the failure lines show.
    void installReport()
    {
        // The file of "pdf" is served like the others; it fails because the name belongs to a
        // built-in skill, not because of a missing download.
        serveIndex("/mixed", {"alpha", "beta", "pdf"});
        SkillInstallModel sheet(Source::index);
        lookUp(sheet, indexURL("/mixed"));
        // Three candidates from an ordinary index start unticked, so each is ticked here. Ticks go
        // by location, which equals the name in this index.
        for (const char *location : {"alpha", "beta", "pdf"})
            sheet.setTicked(location, true);
        QSignalSpy finished(&sheet, &SkillInstallModel::finished);
        sheet.install();
        QTRY_VERIFY(!sheet.isWorking());
        // A partial failure must not emit finished(), as the report would otherwise go away with
        // the sheet.
        QCOMPARE(finished.size(), 0);
        // The names that worked share one line, joined by a comma, and a failed one gets its own
        // line with a full-width colon before the reason.
        const QString expected = localizedFormat("skills.install.done", {QStringLiteral("alpha, beta")}) + "\n"
            + "pdf\uFF1A" + errorText(SkillInstallError::Kind::conflictsWithBuiltin, "pdf");
        QCOMPARE(sheet.message(), expected);
        QCOMPARE(sheet.selected().size(), 3); // the ticks stay
        QCOMPARE(installedNames(), (QStringList{"alpha", "beta"}));

        // The files are left out on purpose: the lookup succeeds, then both downloads end in "not
        // found".
        serveIndex("/gone", {"x", "y"}, false);
        SkillInstallModel failing(Source::index);
        lookUp(failing, indexURL("/gone"));
        failing.setTicked("x", true);
        failing.setTicked("y", true);
        failing.install();
        QTRY_VERIFY(!failing.isWorking());
        const QString notFound = errorText(SkillInstallError::Kind::notFound);
        QCOMPARE(failing.message(), "x\uFF1A" + notFound + "\ny\uFF1A" + notFound);
    }

    // An index address edited into no https URL after the lookup: every ticked candidate
    // reports the invalid index and the sheet stays open; nothing is fetched.
    void editedAddressFailsEachCandidate_data()
    {
        QTest::addColumn<QString>("edited");
        QTest::newRow("no URL") << "::nothing::";
        QTest::newRow("http") << "http://127.0.0.1:9/index.json";
    }
    void editedAddressFailsEachCandidate()
    {
        QFETCH(QString, edited);
        serveIndex("/edit", {"a", "b"});
        SkillInstallModel sheet(Source::index);
        lookUp(sheet, indexURL("/edit"));
        sheet.setTicked("a", true);
        sheet.setTicked("b", true);
        // The edit comes after the lookup, so the candidates and ticks are still there, and
        // install() has to judge the address as it is now and not as it was looked up.
        sheet.setInput(edited);
        // Counted after the lookup, which made requests of its own, so only requests made by the
        // install would change it.
        const size_t before = m_https->requestCount();
        QSignalSpy finished(&sheet, &SkillInstallModel::finished);
        sheet.install();
        QTRY_VERIFY(!sheet.isWorking());
        QCOMPARE(finished.size(), 0);
        const QString invalid = errorText(SkillInstallError::Kind::invalidIndex);
        QCOMPARE(sheet.message(), "a\uFF1A" + invalid + "\nb\uFF1A" + invalid);
        QCOMPARE(m_https->requestCount(), before);
        QVERIFY(installedNames().isEmpty());
    }

    // Return while a lookup runs: only the newest lookup's result stays.
    void newestLookupWins()
    {
        serveIndex("/fast", {"fast"});
        // The extra pair of braces makes "skills" an array with one object in it; without it
        // nlohmann::json would build a bare object.
        nlohmann::json slow = {{"skills", {{{"name", "slow"}, {"files", {"SKILL.md"}}}}}};
        m_https->on("GET", "/slow/index.json", FakeReply::json(slow).withHeadDelay(std::chrono::milliseconds(800)));
        SkillInstallModel sheet(Source::index);
        sheet.setInput(indexURL("/slow"));
        sheet.lookup();
        QVERIFY(sheet.isWorking());
        // canLookup() is false while busy, yet the direct lookup() call below must still start and
        // replace the running one.
        QVERIFY(!sheet.canLookup());
        sheet.setInput(indexURL("/fast"));
        sheet.lookup(); // Return in the field works while busy
        QTRY_COMPARE(candidateNames(sheet), QStringList{"fast"});
        QVERIFY(!sheet.isWorking());
        // The slow reply is held back for 800 ms, so after 1200 ms a late result would have
        // overwritten the list if it were not dropped.
        QTest::qWait(1200); // the slow answer has arrived by now
        QCOMPARE(candidateNames(sheet), QStringList{"fast"});
        // The ticks belong to the newest lookup too: its single candidate is ticked, and "slow"
        // has left none behind.
        QCOMPARE(sheet.selected(), QSet<QString>{"fast"});
    }

    // An install that outlives its sheet writes nothing into it and still reloads the pane.
    void installOutlivesTheSheet()
    {
        nlohmann::json index = {{"skills", {{{"name", "late"}, {"files", {"SKILL.md"}}}}}};
        m_https->on("GET", "/late/index.json", FakeReply::json(index));
        // Only the skill file is delayed, not the index, so the lookup ends quickly and the
        // install is what is still running when the sheet closes.
        m_https->on("GET", "/late/late/SKILL.md",
                    FakeReply::text(manifest("late", "Arrives late")).withHeadDelay(std::chrono::milliseconds(500)));
        SkillsSettingsModel pane;
        pane.openInstall("index");
        // QPointer turns null when the object is deleted, which lets the test see the sheet go
        // without owning it.
        QPointer<SkillInstallModel> sheet = pane.installSheet();
        lookUp(*sheet, indexURL("/late"));
        QCOMPARE(sheet->selected().size(), 1);
        sheet->install();
        pane.closeInstall(); // Cancel while it installs
        // The file is still held back at this point, so the skill that appears later can only come
        // from the install that went on after closing.
        QVERIFY(pane.installedSkills().isEmpty());
        QTRY_VERIFY(!sheet); // the view-model is gone
        QTRY_COMPARE(pane.installedSkills().size(), 1);
        // For an index source the origin is the address of the index, unlike the folder source,
        // where it is the skill's folder.
        QCOMPARE(pane.installedSkills().first().toMap().value("origin").toString(), indexURL("/late"));
    }

    // A lookup that ends after its sheet is gone touches nothing.
    void lookupOutlivesTheSheet()
    {
        nlohmann::json slow = {{"skills", {{{"name", "slow"}, {"files", {"SKILL.md"}}}}}};
        m_https->on("GET", "/slow2/index.json", FakeReply::json(slow).withHeadDelay(std::chrono::milliseconds(300)));
        // Created with new so that the test can delete it in the middle of the request.
        auto *sheet = new SkillInstallModel(Source::index);
        sheet->setInput(indexURL("/slow2"));
        sheet->lookup();
        delete sheet;
        // The reply is due after 300 ms, so this wait lets it arrive while the sheet no longer
        // exists.
        QTest::qWait(700);
        QVERIFY(m_https->requestCount() > 0);
    }

    // A repository on the GitHub fake: lookup, then install with the web address as origin.
    void gitHubSource()
    {
        // The lookup goes from the repository to its default branch, then to that branch's file
        // tree and on to the raw file. "main" from this reply therefore appears in the paths of
        // both routes below.
        m_github->on("GET", "/api/repos/owner/repo", FakeReply::json({{"default_branch", "main"}}));
        m_github->on("GET", "/api/repos/owner/repo/git/trees/main",
                     FakeReply::json({{"sha", "x"},
                                      {"tree", {{{"path", "skills/tidy/SKILL.md"}, {"type", "blob"}, {"mode", "100644"}, {"size", 10}}}},
                                      {"truncated", false}}));
        m_github->on("GET", "/raw/owner/repo/main/skills/tidy/SKILL.md", FakeReply::text(manifest("tidy", "Tidies")));
        SkillInstallModel sheet(Source::github);
        lookUp(sheet, "owner/repo");
        QCOMPARE(candidateNames(sheet), QStringList{"tidy"});
        // A single candidate is ticked by the lookup, so install() can follow without setTicked().
        QCOMPARE(sheet.selected().size(), 1);
        QSignalSpy finished(&sheet, &SkillInstallModel::finished);
        sheet.install();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(installedNames(), QStringList{"tidy"});
        // The origin names the folder that holds SKILL.md, with the branch after "tree"; comparing
        // only the end leaves the host part open.
        QVERIFY(Skill::userSkills().first().origin->endsWith("owner/repo/tree/main/skills/tidy"));
    }
};

HALVERN_TEST(SkillInstallSheetTest)
#include "SkillInstallSheetTest.moc"
