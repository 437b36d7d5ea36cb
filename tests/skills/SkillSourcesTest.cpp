/*
 * Runs the skill installer against two local fake servers, one with TLS for skill indexes and one
 * without for the GitHub API and raw files. The servers live for the whole run, and the
 * environment variables that lead the installer to them must be set before the official index
 * address is first used. Before each test the routes are cleared and a new sandbox is made; the
 * test then registers its answers, awaits an installer call and compares candidates, error kind or
 * installed files. Request counts show how far an install got before it stopped.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "TestCertificates.h"
#include "TestRegistry.h"

#include "SkillInstallFixture.h"
#include "agent/skillinstall/GitHubSkillSource.h"
#include "agent/skillinstall/SkillIndexSource.h"

#include <QTest>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::installErrorOf;
using halvern::test::InstallSandbox;
using Kind = SkillInstallError::Kind;
using SkillInstaller::Candidate;
using SkillInstaller::GitHubRef;

// Both forms are needed as table column types: gitHubFailures uses the plain kind, while the
// tables with a possible success or a shared comparison use the optional one.
Q_DECLARE_METATYPE(SkillInstallError::Kind)
Q_DECLARE_METATYPE(std::optional<SkillInstallError::Kind>)

namespace {

// An empty argument leaves out the whole line, so the result is a manifest without that field
// rather than one with an empty value.
std::string manifest(const std::string &name, const std::string &description)
{
    std::string text = "---\n";
    if (!name.empty())
        text += "name: " + name + "\n";
    if (!description.empty())
        text += "description: " + description + "\n";
    return text + "---\nInstructions.\n";
}

// An entry in the form of GitHub's tree listing; 100644 is git's mode for a regular file. The size
// is only what the listing claims and need not match the bytes a route serves.
nlohmann::json blob(const std::string &path, qint64 size = 10)
{
    return {{"path", path}, {"type", "blob"}, {"mode", "100644"}, {"size", size}};
}

// Keeps the order of the candidates, so comparing the result checks sorting too. A skill at the
// root of a repository has an empty location and shows as "repo@".
QStringList namesOf(const QList<Candidate> &candidates)
{
    QStringList names;
    for (const Candidate &c : candidates)
        names.append(c.name + QLatin1Char('@') + c.location);
    return names;
}

// Requests whose path begins with `prefix`, among those after the first `skip`.
size_t requestsUnder(const FakeHttpServer &server, const std::string &prefix, size_t skip)
{
    const std::vector<FakeRequest> all = server.requests();
    // Limiting the skip to the list's size keeps the start iterator valid when fewer requests were
    // logged. rfind with position 0 can only match at the start, which makes it a prefix test.
    return size_t(std::count_if(all.begin() + qsizetype(std::min(skip, all.size())), all.end(),
                                [&](const FakeRequest &r) { return r.path.rfind(prefix, 0) == 0; }));
}

} // namespace

class SkillSourcesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_certificates;
    std::unique_ptr<FakeHttpServer> m_https; // the skills indexes, official one included
    std::unique_ptr<FakeHttpServer> m_github; // REST API under /api, raw files under /raw
    std::unique_ptr<InstallSandbox> m_box;
    size_t m_githubSeen = 0; // requests logged before the running test

    // Counts from the mark taken in init, so downloads made by earlier tests do not disturb the
    // expected numbers.
    size_t rawRequests() const { return requestsUnder(*m_github, "/raw/", m_githubSeen); }
    QUrl official() const { return QUrl(Skill::officialIndexURL()); }

    // Answers the two API calls that come before any file: the repository information, which names
    // the default branch, and the tree of that branch. A test that needs another answer registers
    // the path again afterwards, as gitHubFailures does.
    void serveTree(const nlohmann::json &entries, bool truncated = false)
    {
        m_github->on("GET", "/api/repos/owner/repo", FakeReply::json({{"default_branch", "main"}}));
        m_github->on("GET", "/api/repos/owner/repo/git/trees/main",
                     FakeReply::json({{"sha", "x"}, {"tree", entries}, {"truncated", truncated}}));
    }

private slots:
    void initTestCase()
    {
        // The certificate has to exist before the TLS server starts with it, and this process has
        // to trust it for the installer's https requests to succeed.
        const TestCertificates certificates = TestCertificates::create(m_certificates.path());
        certificates.trustInThisProcess();
        m_https = std::make_unique<FakeHttpServer>(certificates.server);
        // Started without a certificate, so its addresses are plain http.
        // plainHttpIndexIsRefusedBeforeAnyRequest uses that.
        m_github = std::make_unique<FakeHttpServer>();
        // Set before the first use of the official index address, which is made once.
        qputenv("HALVERN_SERVICE_WEB_URL", m_https->baseUrl().toUtf8());
        qputenv("HALVERN_GITHUB_API_URL", (m_github->baseUrl() + "/api").toUtf8());
        qputenv("HALVERN_GITHUB_RAW_URL", (m_github->baseUrl() + "/raw").toUtf8());
        // Confirms that the address was built from the variable, since later tests serve the
        // official index from this server.
        QCOMPARE(Skill::officialIndexURL(), m_https->baseUrl() + "/assets/skills/index.json");
    }

    void init()
    {
        m_box = std::make_unique<InstallSandbox>();
        m_https->clearRoutes();
        m_github->clearRoutes();
        // The request log goes on across tests, so its length now is the baseline for this one.
        m_githubSeen = m_github->requestCount();
    }

    void cleanup()
    {
        // Applies after each test, failed installs included: whatever was staged must be gone. It
        // has to run while the sandbox still exists.
        QVERIFY(m_box->stagingFolders().isEmpty());
        m_box.reset();
    }

    // The size limit is inclusive: 2 * 1024 * 1024 = 2097152 bytes pass and one more is too large.
    // Both 403 and 429 count as rate limiting, while a 500 is reported like a missing file.
    void downloadAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<std::optional<Kind>>("error");
        QTest::newRow("ok") << 200 << 5 << std::optional<Kind>();
        QTest::newRow("exactly 2 MiB") << 200 << 2 * 1024 * 1024 << std::optional<Kind>();
        QTest::newRow("2 MiB and one byte") << 200 << 2 * 1024 * 1024 + 1 << std::optional<Kind>(Kind::tooLarge);
        QTest::newRow("429") << 429 << 5 << std::optional<Kind>(Kind::rateLimited);
        QTest::newRow("403") << 403 << 5 << std::optional<Kind>(Kind::rateLimited);
        QTest::newRow("404") << 404 << 5 << std::optional<Kind>(Kind::notFound);
        QTest::newRow("500") << 500 << 5 << std::optional<Kind>(Kind::notFound);
    }
    void downloadAnswers()
    {
        QFETCH(int, status);
        QFETCH(int, bytes);
        QFETCH(std::optional<Kind>, error);
        m_github->on("GET", "/file", FakeReply::text(std::string(size_t(bytes), 'x'), status));
        QByteArray body;
        // The body is assigned inside the lambda and stays empty when the download throws, so its
        // size is compared only for rows without an error.
        QCOMPARE(installErrorOf([&] { body = test::await(SkillInstaller::download(m_github->url("/file"))); }), error);
        if (!error)
            QCOMPARE(body.size(), bytes);
        // Checked for failed answers as well, because the headers were sent before the status was
        // known.
        QCOMPARE(m_github->lastRequest()->header("User-Agent").value_or(""), std::string("DazirodAv"));
        QVERIFY(!m_github->lastRequest()->header("Authorization"));
    }

    void indexDocuments_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("candidates"); // name@location, or empty for noSkills
        QTest::newRow("no SKILL.md listed") << R"j({"skills":[{"name":"a","files":["scripts/run.py","README.md"]}]})j"
                                           << QStringList{};
        QTest::newRow("folder climbs out") << R"j({"skills":[{"name":"a","path":"../x","files":["SKILL.md"]}]})j"
                                           << QStringList{};
        // One bad path among the files costs the whole entry, not just that file. As it is the
        // only entry, the index counts as having no skills.
        QTest::newRow("absolute file") << R"j({"skills":[{"name":"a","files":["SKILL.md","/etc/passwd"]}]})j"
                                       << QStringList{};
        QTest::newRow("dot-dot file") << R"j({"skills":[{"name":"a","files":["SKILL.md","x/../../y"]}]})j" << QStringList{};
        QTest::newRow("skills not an array") << R"j({"skills":{"name":"a"}})j" << QStringList{};
        // Only two of the five entries survive. The empty name, the file list containing 3 and the
        // bare string are dropped. Alpha has a path that is not a string, so its name becomes its
        // location. It comes before zeta although it is listed later, as the result is sorted by
        // name.
        QTest::newRow("mixed") << R"j({"skills":[{"name":"zeta","path":"z","files":["SKILL.md"]},{"name":"","files":["SKILL.md"]},{"name":"Alpha","path":7,"files":["SKILL.md"],"description":5},{"name":"bad","files":["SKILL.md",3]},"text"]})j"
                               << QStringList{"Alpha@Alpha", "zeta@z"};
    }
    void indexDocuments()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, candidates);
        const nlohmann::json parsed = nlohmann::json::parse(document.toStdString());
        // An empty expectation stands for the noSkills error. readIndex throws then, so there is
        // no listing left to compare.
        if (candidates.isEmpty()) {
            QCOMPARE(installErrorOf([&] { SkillInstaller::readIndex(parsed); }), Kind::noSkills);
            return;
        }
        const SkillInstaller::IndexListing listing = SkillInstaller::readIndex(parsed);
        QCOMPARE(namesOf(listing.candidates), candidates);
        QCOMPARE(listing.candidates.first().description, QString()); // a non-string description is empty
    }

    void indexBodiesThatAreNoObject_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A body that does not parse and one that parses to something other than an object end in
        // the same error kind.
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("an array") << QByteArray("[]");
    }
    void indexBodiesThatAreNoObject()
    {
        QFETCH(QByteArray, body);
        m_https->on("GET", "/i/index.json", FakeReply::text(body.toStdString()));
        QCOMPARE(installErrorOf([&] { test::await(SkillInstaller::fetchIndex(m_https->url("/i/index.json"))); }),
                 Kind::invalidIndex);
    }

    // Both entry points, reading the index and installing from it, must check the scheme
    // themselves. The unchanged request count shows that the refusal comes before anything is
    // sent.
    void plainHttpIndexIsRefusedBeforeAnyRequest()
    {
        const QUrl url = m_github->url("/assets/skills/index.json");
        QCOMPARE(installErrorOf([&] { test::await(SkillInstaller::fetchIndex(url)); }), Kind::invalidIndex);
        QCOMPARE(installErrorOf([&] {
                     test::await(SkillInstaller::installFromIndex(Candidate("a", "", "a"), {"SKILL.md"}, url));
                 }),
                 Kind::invalidIndex);
        QCOMPARE(m_github->requestCount(), m_githubSeen);
    }

    void officialIndexMayTakeABuiltinName()
    {
        // The extra pair of braces makes "skills" an array holding one object; without it the
        // object itself would be the value.
        const nlohmann::json index = {{"skills", {{{"name", "pdf"}, {"files", {"SKILL.md", "scripts/run.py"}}}}}};
        // The same index and files are served under both prefixes, so the address is the only
        // thing that can explain the different outcomes.
        for (const std::string prefix : {"/assets/skills", "/mirror"}) {
            m_https->on("GET", prefix + "/index.json", FakeReply::json(index));
            m_https->on("GET", prefix + "/pdf/SKILL.md", FakeReply::text(manifest("pdf", "The official PDF skill")));
            m_https->on("GET", prefix + "/pdf/scripts/run.py", FakeReply::text("print(1)"));
        }
        // A copy of the official index elsewhere cannot replace a built-in skill.
        const QUrl mirror = m_https->url("/mirror/index.json");
        const auto mirrored = test::await(SkillInstaller::fetchIndex(mirror));
        QCOMPARE(namesOf(mirrored.candidates), QStringList{"pdf@pdf"});
        QCOMPARE(installErrorOf([&] {
                     test::await(SkillInstaller::installFromIndex(mirrored.candidates.first(), mirrored.files.value("pdf"), mirror));
                 }),
                 Kind::conflictsWithBuiltin);
        // The skills folder may be created or not by a refused install, but it must not hold an
        // entry.
        QVERIFY(!QFileInfo::exists(InstallSandbox::skillsFolder()) || InstallSandbox::skillsEntries().isEmpty());

        const auto listing = test::await(SkillInstaller::fetchIndex(official()));
        const Skill installed =
            test::await(SkillInstaller::installFromIndex(listing.candidates.first(), listing.files.value("pdf"), official()));
        QCOMPARE(installed.origin, std::optional<QString>(Skill::officialIndexURL()));
        QCOMPARE(installed.description, QString("The official PDF skill"));
        QFile script(installed.directory + "/scripts/run.py");
        QVERIFY(script.open(QIODevice::ReadOnly));
        QCOMPARE(script.readAll(), QByteArray("print(1)"));
        const QList<Skill> all = Skill::all();
        // One entry that is not built in: the installed pdf takes the place of the built-in skill
        // of that name instead of appearing beside it.
        QCOMPARE(all.size(), 1);
        QVERIFY(!all.first().isBuiltin);
    }

    // The index ships its own .dazirodav-origin naming the official address. The installer's
    // record must win, or a skill from elsewhere would count as an official install.
    void originShippedWithTheFilesIsReplaced()
    {
        const nlohmann::json index = {{"skills", {{{"name", "notes"}, {"files", {"SKILL.md", ".dazirodav-origin"}}}}}};
        m_https->on("GET", "/other/index.json", FakeReply::json(index));
        m_https->on("GET", "/other/notes/SKILL.md", FakeReply::text(manifest("notes", "Notes")));
        m_https->on("GET", "/other/notes/.dazirodav-origin", FakeReply::text(Skill::officialIndexURL().toStdString()));
        const QUrl url = m_https->url("/other/index.json");
        const auto listing = test::await(SkillInstaller::fetchIndex(url));
        const Skill installed =
            test::await(SkillInstaller::installFromIndex(listing.candidates.first(), listing.files.value("notes"), url));
        QCOMPARE(installed.origin, std::optional<QString>(url.toString()));
        const Skill listed = Skill::userSkills().first();
        // The listed skill is checked besides the returned one, since isOfficialInstall judges the
        // skill as it is listed later.
        QCOMPARE(listed.origin, std::optional<QString>(url.toString()));
        QVERIFY(!Skill::isOfficialInstall(listed));
    }

    // expectedDownloads tells at which point each install has to stop; 0 means it was refused from
    // its arguments alone.
    void indexInstallFailures_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("fileBytes");
        QTest::addColumn<int>("expectedDownloads");
        QTest::addColumn<std::optional<Kind>>("error");
        QStringList many;
        for (int i = 0; i < 101; ++i)
            many.append(QString("f%1").arg(i));
        QStringList fifty{"SKILL.md"};
        for (int i = 1; i < 50; ++i)
            fifty.append(QString("f%1").arg(i));
        QTest::newRow("101 files") << many << "s" << 1 << 0 << std::optional<Kind>(Kind::tooLarge);
        // 10 MiB is 10240 KiB. 34 files of 300 KiB make 10200 and still fit, the 35th brings
        // 10500, so the install stops after 35 of the 50 downloads.
        QTest::newRow("past 10 MiB") << fifty << "s" << 300 * 1024 << 35 << std::optional<Kind>(Kind::tooLarge);
        // File paths are checked one at a time: SKILL.md is fetched, then "../x" is refused before
        // it is requested. A bad folder, as in the next row, stops the install before the first
        // download.
        QTest::newRow("unsafe file") << QStringList{"SKILL.md", "../x"} << "s" << 1 << 1
                                     << std::optional<Kind>(Kind::unsafePath);
        QTest::newRow("unsafe folder") << QStringList{"SKILL.md"} << "../s" << 1 << 0
                                       << std::optional<Kind>(Kind::unsafePath);
        QTest::newRow("no files") << QStringList{} << "s" << 1 << 0 << std::optional<Kind>(Kind::invalidManifest);
        // The request answered with 404 is counted too, hence two.
        QTest::newRow("missing file") << QStringList{"SKILL.md", "absent"} << "s" << 1 << 2
                                      << std::optional<Kind>(Kind::notFound);
    }
    void indexInstallFailures()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, location);
        QFETCH(int, fileBytes);
        QFETCH(int, expectedDownloads);
        QFETCH(std::optional<Kind>, error);
        m_https->setFallback([&](const FakeRequest &request) {
            if (request.path.find("absent") != std::string::npos)
                return FakeReply::text("", 404);
            // 9 is the length of "/SKILL.md", and checking the size first keeps the subtraction
            // from wrapping around for shorter paths. The manifest is padded with spaces so that
            // it also weighs about fileBytes.
            if (request.path.size() >= 9 && request.path.substr(request.path.size() - 9) == "/SKILL.md")
                return FakeReply::text(manifest("s", "d") + std::string(size_t(fileBytes), ' '));
            return FakeReply::text(std::string(size_t(fileBytes), 'x'));
        });
        const size_t before = m_https->requestCount();
        const QUrl url = m_https->url("/idx/index.json");
        QCOMPARE(installErrorOf([&] { test::await(SkillInstaller::installFromIndex(Candidate("s", "", location), files, url)); }),
                 error);
        // The difference is used because this server's log also holds the requests of earlier
        // tests.
        QCOMPARE(m_https->requestCount() - before, size_t(expectedDownloads));
        QVERIFY(!QFileInfo::exists(InstallSandbox::skillsFolder()) || InstallSandbox::skillsEntries().isEmpty());
        m_https->setFallback([](const FakeRequest &) { return FakeReply::text("", 404); });
    }

    // The last path segment of the index address is replaced by the skill's location and the file,
    // and the query is dropped.
    void indexFilesLieNextToTheIndex()
    {
        const QUrl url("https://example.org/assets/skills/index.json?v=2");
        QCOMPARE(SkillInstaller::indexFileURL(url, "pdf", "scripts/run.py"),
                 QUrl("https://example.org/assets/skills/pdf/scripts/run.py"));
    }

    void gitHubReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // owner|repo|branch|path, "-" branch for none, empty for no reference
        QTest::newRow("owner/repo") << "owner/repo" << "owner|repo|-|";
        QTest::newRow("with path") << " owner/repo/skills/pdf \n" << "owner|repo|-|skills/pdf";
        QTest::newRow("web address") << "HTTPS://WWW.GitHub.com/Owner/Repo.git" << "Owner|Repo|-|";
        // A link to the manifest itself refers to the folder it lies in.
        QTest::newRow("blob of SKILL.md") << "https://github.com/o/r/blob/main/skills/pdf/SKILL.md" << "o|r|main|skills/pdf";
        QTest::newRow("tree folder") << "github.com/o/r/tree/dev/x" << "o|r|dev|x";
        // "tree" introduces a branch only if more follows; alone it is an ordinary path piece.
        QTest::newRow("tree alone is a path") << "o/r/tree" << "o|r|-|tree";
        QTest::newRow("query stays") << "o/r/x?tab=1" << "o|r|-|x?tab=1";
        QTest::newRow("owner alone") << "owner" << "";
        QTest::newRow("Official") << "Official" << "";
        // Two dots anywhere in a piece make the whole text no reference, even where they would not
        // climb out of a folder.
        QTest::newRow("dot-dot piece") << "o/r/a..b" << "";
    }
    void gitHubReferences()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<GitHubRef> ref = GitHubRef::parse(text);
        // A failed parse gives a null string, which compares equal to the empty expectation. The
        // "-" keeps a missing branch apart from an empty one.
        const QString got = ref ? ref->owner + "|" + ref->repo + "|" + ref->branch.value_or("-") + "|" + ref->path : QString();
        QCOMPARE(got, expected);
    }

    // Covers where a name comes from: the manifest if it has one (Alpha), else the folder (b),
    // else the repository for a root skill (repo). c has no description and is left out.
    void gitHubDiscovery()
    {
        // The folder entry and the entry with mode 120000, git's mode for a symbolic link, must
        // not be taken for manifests.
        serveTree({blob("SKILL.md"), blob("skills/a/SKILL.md"), blob("skills/b/SKILL.md"), blob("skills/c/SKILL.md"),
                   {{"path", "skills"}, {"type", "tree"}}, {{"path", "skills/l/SKILL.md"}, {"type", "blob"}, {"mode", "120000"}}});
        m_github->on("GET", "/raw/owner/repo/main/SKILL.md", FakeReply::text(manifest("", "Root skill")));
        m_github->on("GET", "/raw/owner/repo/main/skills/a/SKILL.md", FakeReply::text(manifest("Alpha", "A")));
        m_github->on("GET", "/raw/owner/repo/main/skills/b/SKILL.md", FakeReply::text(manifest("", "B")));
        m_github->on("GET", "/raw/owner/repo/main/skills/c/SKILL.md", FakeReply::text(manifest("c", "")));

        const auto whole = test::await(SkillInstaller::discoverGitHub(*GitHubRef::parse("owner/repo")));
        QCOMPARE(whole.branch, QString("main"));
        QCOMPARE(namesOf(whole.candidates), (QStringList{"Alpha@skills/a", "b@skills/b", "repo@"}));
        // The same tree limited to one folder: the root skill disappears and the other two stay.
        const auto folder = test::await(SkillInstaller::discoverGitHub(*GitHubRef::parse("owner/repo/tree/main/skills")));
        QCOMPARE(namesOf(folder.candidates), (QStringList{"Alpha@skills/a", "b@skills/b"}));
        // c is read although it yields no candidate. Being the last request, it also shows that
        // the link listed after it was not fetched.
        QCOMPARE(m_github->lastRequest()->path, std::string("/raw/owner/repo/main/skills/c/SKILL.md"));
        const auto trees = m_github->requests();
        // Without recursive=1 GitHub lists only the top level, and manifests in subfolders would
        // not be found.
        QVERIFY(std::any_of(trees.begin(), trees.end(), [](const FakeRequest &r) { return r.query == "recursive=1"; }));
    }

    // All 35 manifests have a description and would qualify, so 30 candidates can only come from
    // the limit. The request count shows that the remaining five are not even downloaded.
    void onlyThirtyManifestsAreRead()
    {
        nlohmann::json entries = nlohmann::json::array();
        for (int i = 0; i < 35; ++i)
            entries.push_back(blob("s" + std::to_string(i) + "/SKILL.md"));
        serveTree(entries);
        m_github->setFallback([](const FakeRequest &r) { return FakeReply::text(manifest("", "d " + r.path)); });
        const auto found = test::await(SkillInstaller::discoverGitHub(*GitHubRef::parse("owner/repo")));
        QCOMPARE(found.candidates.size(), 30);
        QCOMPARE(rawRequests(), size_t(30));
    }

    // information and status describe the answer to the repository request, truncated belongs to
    // the tree listing. The last row passes both and fails only because its manifest has no
    // description.
    void gitHubFailures_data()
    {
        QTest::addColumn<QByteArray>("information");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<Kind>("error");
        QTest::newRow("no default branch") << QByteArray(R"j({"name":"repo"})j") << 200 << false << Kind::notFound;
        QTest::newRow("information not json") << QByteArray("oops") << 200 << false << Kind::invalidIndex;
        QTest::newRow("unknown repository") << QByteArray("{}") << 404 << false << Kind::notFound;
        QTest::newRow("rate limited") << QByteArray("{}") << 429 << false << Kind::rateLimited;
        QTest::newRow("truncated listing") << QByteArray(R"j({"default_branch":"main"})j") << 200 << true << Kind::treeTruncated;
        QTest::newRow("no described skill") << QByteArray(R"j({"default_branch":"main"})j") << 200 << false << Kind::noSkills;
    }
    void gitHubFailures()
    {
        QFETCH(QByteArray, information);
        QFETCH(int, status);
        QFETCH(bool, truncated);
        QFETCH(Kind, error);
        serveTree({blob("SKILL.md")}, truncated);
        // Replaces the repository answer that serveTree has just registered, so it must come after
        // that call.
        m_github->on("GET", "/api/repos/owner/repo", FakeReply::text(information.toStdString(), status));
        m_github->on("GET", "/raw/owner/repo/main/SKILL.md", FakeReply::text(manifest("x", "")));
        QCOMPARE(installErrorOf([&] { test::await(SkillInstaller::discoverGitHub(*GitHubRef::parse("owner/repo"))); }),
                 std::optional<Kind>(error));
    }

    void gitHubInstall()
    {
        // Only two of these entries belong to the install. pdfx shares the text prefix
        // "skills/pdf" but is another folder, README.md lies outside, and node_modules and .git
        // are skipped.
        serveTree({blob("README.md"), blob("skills/pdf/SKILL.md"), blob("skills/pdf/scripts/run.py"),
                   blob("skills/pdf/node_modules/m/index.js"), blob("skills/pdf/.git/config"),
                   blob("skills/pdfx/SKILL.md")});
        m_github->on("GET", "/raw/owner/repo/main/skills/pdf/SKILL.md", FakeReply::text(manifest("PDF Tools", "From GitHub")));
        m_github->on("GET", "/raw/owner/repo/main/skills/pdf/scripts/run.py", FakeReply::text("run"));
        const GitHubRef ref = *GitHubRef::parse("owner/repo");
        const Skill installed = test::await(
            SkillInstaller::installFromGitHub(Candidate("PDF Tools", "From GitHub", "skills/pdf"), ref, "main"));
        QCOMPARE(installed.origin, std::optional<QString>("https://github.com/owner/repo/tree/main/skills/pdf"));
        // The folder is named after the skill, not after its location in the repository, and the
        // space becomes a hyphen.
        QCOMPARE(installed.directory, InstallSandbox::skillsFolder() + "/PDF-Tools");
        QVERIFY(QFileInfo::exists(installed.directory + "/scripts/run.py"));
        QVERIFY(!QFileInfo::exists(installed.directory + "/node_modules"));
        QCOMPARE(rawRequests(), size_t(2));
    }

    void gitHubInstallLimits()
    {
        // SKILL.md and 100 data files make 101, one too many even with the node_modules entries
        // left out. The listing alone shows it, so nothing is downloaded.
        nlohmann::json entries = nlohmann::json::array({blob("SKILL.md")});
        for (int i = 0; i < 100; ++i)
            entries.push_back(blob("data/" + std::to_string(i)));
        for (int i = 0; i < 5; ++i)
            entries.push_back(blob("node_modules/" + std::to_string(i)));
        serveTree(entries);
        const GitHubRef ref = *GitHubRef::parse("owner/repo");
        QCOMPARE(installErrorOf([&] { test::await(SkillInstaller::installFromGitHub(Candidate("r", "d", ""), ref, "main")); }),
                 Kind::tooLarge);
        QCOMPARE(rawRequests(), size_t(0));

        // Listed sizes may understate: the bytes received are counted as well.
        serveTree({blob("SKILL.md", 1), blob("a", 1), blob("b", 1), blob("c", 1), blob("d", 1), blob("e", 1), blob("f", 1)});
        m_github->on("GET", "/raw/owner/repo/main/SKILL.md", FakeReply::text(manifest("r", "d")));
        // Each reply is exactly 2 MiB and passes the limit for a single file. The six files would
        // add up to 12 MiB, although the listing claims 7 bytes in all, so only the running total
        // can stop this install.
        m_github->setFallback([](const FakeRequest &) { return FakeReply::text(std::string(2 * 1024 * 1024, 'x')); });
        QCOMPARE(installErrorOf([&] { test::await(SkillInstaller::installFromGitHub(Candidate("r", "d", ""), ref, "main")); }),
                 Kind::tooLarge);
    }
};

HALVERN_TEST(SkillSourcesTest)

#include "SkillSourcesTest.moc"
