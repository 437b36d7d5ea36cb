/*
 * Runs the static RoleplayPortraits functions against a fake service and checks both the files on
 * disk and the requests the fake recorded. One fake serves the whole test case, while each test
 * starts with the cache folder gone and a new PortraitWorld built on that fake. Tests either seed
 * the folder through put or let filePath download, then use the request count to tell a cache hit
 * from a fetch. Failures are provoked by a one-time error reply or by blocking the folder path,
 * and are caught as exceptions.
 */
#include "PortraitTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/portraits/RoleplayPortraits.h"

#include <QDir>
#include <QFile>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

// The portrait file cache in the test's own caches folder: the extension rule, exact names per
// id, downloads written once and served from disk, failures that leave nothing behind.
class RoleplayPortraitsCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Declared after m_service because it is built on that fake: members are destroyed in reverse
    // order, so the world goes first.
    std::unique_ptr<test::PortraitWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    AccountSession &account() { return *m_world->session.session; }
    // Counts by route pattern, so requests for different ids add up. The number is absolute, so a
    // test comparing it needs a record without image requests at its start.
    size_t downloads() { return fake().core().count("GET", "workspace/api/roleplay/portraits/{id}/image"); }
    static QString put(const QString &name)
    {
        // QFile::open does not create missing directories, and init has just removed this one.
        QDir().mkpath(RoleplayPortraits::folder());
        const QString path = RoleplayPortraits::folder() + u'/' + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        return path;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        // Qt Test calls init before each test function and each data row, so no file from one case
        // can pass as a cache hit in the next.
        QDir(RoleplayPortraits::folder()).removeRecursively();
        m_world = std::make_unique<test::PortraitWorld>(fake());
    }
    void cleanup() { m_world.reset(); }

    void theContentTypeChoosesTheExtension_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("type");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png any case") << std::optional<QByteArray>("IMAGE/PNG") << "png";
        QTest::newRow("webp") << std::optional<QByteArray>("image/webp") << "webp";
        // Contains both names, so it pins the order of the checks: png wins over webp.
        QTest::newRow("both: png first") << std::optional<QByteArray>("image/webp+png") << "png";
        QTest::newRow("jpeg") << std::optional<QByteArray>("image/jpeg") << "jpg";
        // Any type naming neither png nor webp falls back to jpg, as do an empty and an absent
        // header.
        QTest::newRow("gif") << std::optional<QByteArray>("image/gif") << "jpg";
        QTest::newRow("empty") << std::optional<QByteArray>("") << "jpg";
        QTest::newRow("absent") << std::optional<QByteArray>() << "jpg";
    }
    void theContentTypeChoosesTheExtension()
    {
        QFETCH(std::optional<QByteArray>, type);
        QFETCH(QString, extension);
        QCOMPARE(RoleplayPortraits::fileExtension(type), extension);
    }

    void aCachedFileIsServedWithoutARequest()
    {
        const QString path = put(QStringLiteral("por-1.webp"));
        QCOMPARE(await(RoleplayPortraits::filePath(QStringLiteral("por-1"), account())), path);
        QCOMPARE(downloads(), size_t(0));
    }

    void onlyTheIdsOwnNamesCount()
    {
        // Near misses for the id abc: a longer id sharing its prefix up to a dot, a longer id
        // without one, and its own name with an extension the cache does not use.
        put(QStringLiteral("abc.def.png"));
        put(QStringLiteral("abcd.png"));
        put(QStringLiteral("abc.gif"));
        QCOMPARE(RoleplayPortraits::existingFilePath(QStringLiteral("abc")), std::nullopt);
        RoleplayPortraits::removeFile(QStringLiteral("abc"));
        QCOMPARE(QDir(RoleplayPortraits::folder()).entryList(QDir::Files).size(), 3);
        RoleplayPortraits::removeFile(QStringLiteral("abc.def"));
        QVERIFY(!QFile::exists(RoleplayPortraits::folder() + QStringLiteral("/abc.def.png")));
    }

    void aDownloadIsWrittenOnceWithItsTypesExtension()
    {
        QVERIFY(!QDir(RoleplayPortraits::folder()).exists());
        // The space and slash must be percent-encoded, giving a%20b%2Fc; a raw slash would point
        // into a subfolder.
        fake().portraits().setImage("a b/c", "webp-bytes", "image/webp");
        const QString path = await(RoleplayPortraits::filePath(QStringLiteral("a b/c"), account()));
        QCOMPARE(path, RoleplayPortraits::folder() + QStringLiteral("/a%20b%2Fc.webp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("webp-bytes"));
        QCOMPARE(fake().core().requests("GET", "workspace/api/roleplay/portraits/{id}/image").back().request.header("Accept"),
                 std::optional<std::string>("image/*"));
        QCOMPARE(await(RoleplayPortraits::filePath(QStringLiteral("a b/c"), account())), path);
        QCOMPARE(downloads(), size_t(1));
        RoleplayPortraits::removeFile(QStringLiteral("a b/c"));
        QVERIFY(!QFile::exists(path));
        // With the file removed, the same id has to be fetched again, which raises the count from
        // 1 to 2.
        await(RoleplayPortraits::filePath(QStringLiteral("a b/c"), account()));
        QCOMPARE(downloads(), size_t(2));
    }

    void aFailedDownloadLeavesNothingAndIsTriedAgain()
    {
        // The rule answers one request only, so the second filePath call below gets the fake's
        // normal image reply.
        fake().core().addRule(ServiceRule::on("GET", "workspace/api/roleplay/portraits/{id}/image")
                                  .once().answer(FakeReply::json({{"error", "gone"}}, 500)));
        const auto failure = test::failureOf([&] { await(RoleplayPortraits::filePath(QStringLiteral("p"), account())); });
        QCOMPARE(test::errorAs<RoleplayAPI::ServerError>(failure)->message(), QStringLiteral("gone"));
        QCOMPARE(RoleplayPortraits::existingFilePath(QStringLiteral("p")), std::nullopt);
        QVERIFY(!QFile::exists(RoleplayPortraits::folder() + QStringLiteral("/p.png")));
        QCOMPARE(await(RoleplayPortraits::filePath(QStringLiteral("p"), account())),
                 RoleplayPortraits::folder() + QStringLiteral("/p.png"));
    }

    void anUnwritableFolderThrowsAndLeavesNoFile()
    {
        QDir().mkpath(QFileInfo(RoleplayPortraits::folder()).path());
        put(QStringLiteral("x")); // makes the folder
        QDir(RoleplayPortraits::folder()).removeRecursively();
        // A plain file at this path keeps the directory from being created, so the download has
        // nowhere to be written.
        QFile blocker(RoleplayPortraits::folder()); // a file where the folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto failure = test::failureOf([&] { await(RoleplayPortraits::filePath(QStringLiteral("q"), account())); });
        QVERIFY(test::errorAs<FileSystemError>(failure));
        // The removeRecursively call in init acts on directories only, so a leftover blocker would
        // break later tests.
        QFile::remove(RoleplayPortraits::folder());
    }
};

HALVERN_TEST(RoleplayPortraitsCacheTest)
#include "RoleplayPortraitsCacheTest.moc"
