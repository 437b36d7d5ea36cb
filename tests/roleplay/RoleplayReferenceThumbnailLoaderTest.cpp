/*
 * Runs the reference thumbnail loader against a service fake shared by the whole class, with a new
 * signed-in world for each test. Most tests script an answer on the fake, build a loader through a
 * helper that blocks until the load has finished, then check the picture, the caches or the number
 * of logged GETs. Both caches are static and so outlive a loader. Between tests init empties only
 * the byte cache, and the tests keep apart by using different reference ids.
 */
#include "RoleplayTestSupport.h"
#include "TestRegistry.h"

#include "roleplay/images/RoleplayReferenceThumbnailLoader.h"

#include <QBuffer>
#include <QSignalSpy>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

namespace {

// Encodes a plain picture in memory and returns the file bytes. JPEG does not keep pixels exactly,
// so the tests compare sizes and not colours.
std::string jpegOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

// Joins the ids as they are, without percent-encoding: pass rule placeholders, or ids that need no
// escaping.
std::string imagePath(const std::string &role, const std::string &reference)
{
    return "workspace/api/roles/" + role + "/references/" + reference + "/image";
}

} // namespace

// Reference image tiles against the service fake: the authorized fetch and its path, the two
// caches and the emptying rule of the byte cache, failures that leave the tile waiting.
class RoleplayReferenceThumbnailLoaderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::RoleplayWorld> m_world;
    ServiceFake &fake() { return *m_service->fake; }
    // Takes placeholders as well as plain ids. With "{roleId}" and "{refId}" it counts the GETs
    // that match the pattern, whatever ids they carried.
    size_t fetches(const std::string &role, const std::string &reference)
    {
        return fake().core().count("GET", imagePath(role, reference));
    }

    // Returns a loader whose first load is over, with or without a picture. The result of the wait
    // is not checked here, so a load that takes longer than 10 s shows up in the caller's checks.
    std::unique_ptr<RoleplayReferenceThumbnailLoader> tile(const QString &role, const QString &reference, double size = 76)
    {
        auto made = std::make_unique<RoleplayReferenceThumbnailLoader>(*m_world->session.session);
        made->setSize(size);
        made->setRoleID(role);
        // The spy must be in place before the reference is set, because that call starts the load
        // and a cached picture may finish it at once. Waiting after such an early signal would sit
        // out the full 10 s, hence the check for an empty spy.
        QSignalSpy finished(made.get(), &RoleplayReferenceThumbnailLoader::loadFinished);
        made->setReferenceID(reference);
        if (finished.isEmpty())
            finished.wait(10000);
        return made;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::RoleplayWorld>(fake());
        // Bytes left by an earlier test would answer a load without a request and upset the fetch
        // counts.
        RoleplayReferenceThumbnailLoader::dataCache().clear();
    }
    void cleanup() { m_world.reset(); }

    void aTileFetchesDecodesAndShares()
    {
        fake().core().addRule(ServiceRule::on("GET", imagePath("{roleId}", "{refId}")).answer(
            FakeReply::text(jpegOf(QSize(600, 300)), 200, "image/jpeg")));
        const auto first = tile("r/1", "ref 1", 76);
        QVERIFY(first->hasImage());
        // The picture is decoded at three times the tile size on its longer side and keeps its
        // shape: 76 * 3 = 228, so 600 x 300 becomes 228 x 114.
        QCOMPARE(first->image().size(), QSize(228, 114));
        QCOMPARE(fetches("{roleId}", "{refId}"), size_t(1));
        // Each id is one path segment, whatever it holds.
        QCOMPARE(fake().core().log().back().request.path, std::string("workspace/api/roles/r%2F1/references/ref%201/image"));
        QCOMPARE(test::RoleplayWorld::bearerOf(fake().core().log().back()), m_world->user.token);
        // Another tile of the same reference takes the decoded picture without a download.
        const auto second = tile("r/1", "ref 1", 76);
        QVERIFY(second->hasImage());
        QCOMPARE(fetches("{roleId}", "{refId}"), size_t(1));
        // The key is the reference id alone; the role is not part of it.
        QVERIFY(RoleplayReferenceThumbnailLoader::imageCache().contains("ref 1"));
    }

    void failuresLeaveTheTileWaiting()
    {
        fake().core().addRule(ServiceRule::on("GET", imagePath("r1", "gone")).answer(
            FakeReply::json({{"error", "No such picture"}}, 404)));
        fake().core().addRule(ServiceRule::on("GET", imagePath("r1", "words")).answer(
            FakeReply::text("no picture", 200, "image/jpeg")));
        // The first load fails at its status. The second gets a 200 labelled as JPEG and fails
        // only when the bytes are decoded, which is why the two differ in the byte cache below.
        QVERIFY(!tile("r1", "gone")->hasImage());
        QVERIFY(!tile("r1", "words")->hasImage());
        QVERIFY(!RoleplayReferenceThumbnailLoader::imageCache().contains("words"));
        // The bytes were good to download, so they are kept.
        QVERIFY(RoleplayReferenceThumbnailLoader::dataCache().find("words"));
        QVERIFY(!RoleplayReferenceThumbnailLoader::dataCache().find("gone"));
    }

    void aChangedReferenceKeepsThePictureUntilTheNewOneArrives()
    {
        fake().core().addRule(ServiceRule::on("GET", imagePath("r1", "a")).answer(
            FakeReply::text(jpegOf(QSize(90, 90)), 200, "image/jpeg")));
        fake().core().addRule(ServiceRule::on("GET", imagePath("r1", "b")).answer(
            FakeReply::json({{"error", "resting"}}, 500)));
        const auto shown = tile("r1", "a", 20);
        // A square of 90 fits into 20 * 3 = 60 on both sides.
        QCOMPARE(shown->image().size(), QSize(60, 60));
        // Unlike in the helper, a plain wait is enough here: "b" is in neither cache, so its end
        // can only come after the answer of the fake.
        QSignalSpy finished(shown.get(), &RoleplayReferenceThumbnailLoader::loadFinished);
        shown->setReferenceID("b");
        QVERIFY(finished.wait(10000));
        // The size is still that of "a": the failed load of "b" has not cleared the picture.
        QCOMPARE(shown->image().size(), QSize(60, 60));
    }

    void dataCacheEmptiesBeyondTwelve()
    {
        // The limit is tested before a store, not after it. Ids 0 to 11 make 12 entries; "12"
        // finds 12, which is not beyond the limit, and makes 13; "13" finds 13, empties the cache
        // and is then the only entry.
        ReferenceDataCache cache;
        for (int i = 0; i < 12; ++i)
            cache.store(QString::number(i), "x");
        cache.store("12", "x");
        QCOMPARE(cache.count(), 13);
        cache.store("13", "y");
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.find("13"), std::optional<QByteArray>("y"));
        QVERIFY(!cache.find("0"));
    }

    void bytesComeFromTheDataCacheFirst()
    {
        // No rule is set for this path, so the bytes can only come from the entry stored here
        // under the reference id.
        RoleplayReferenceThumbnailLoader::dataCache().store("cached", QByteArray::fromStdString(jpegOf(QSize(10, 10))));
        const QByteArray bytes = await(RoleplayReferenceThumbnailLoader::loadImageData(*m_world->session.session, "r1", "cached"));
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(fetches("r1", "cached"), size_t(0));
    }
};

HALVERN_TEST(RoleplayReferenceThumbnailLoaderTest)
#include "RoleplayReferenceThumbnailLoaderTest.moc"
