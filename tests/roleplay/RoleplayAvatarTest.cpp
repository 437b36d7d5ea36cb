/*
 * Checks the path of an avatar from its text to a round picture: cache key, fetch or data URL,
 * decoding to a bounded size, the cache, the loader that a view watches and the image provider
 * that serves it. Pictures come from a fake service that is started once and set up afresh before
 * each test. Its request log shows whether the network was used, which is how cache hits are told
 * from new fetches. The monogram shown when there is no picture is tested as well.
 */
#include "Await.h"
#include "SamplePicture.h"
#include "TestRegistry.h"

#include "../account/AccountTestSupport.h"
#include "roleplay/views/RoleplayAvatar.h"
#include "roleplay/views/RoleplayAvatarImageProvider.h"
#include "roleplay/views/RoleplayAvatarLoader.h"

#include <QSignalSpy>
#include <QTest>

using namespace halvern;

namespace {

QString dataURL(const QByteArray &bytes)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Waits for the asynchronous load and hands back its result, which is null when the text leads to
// no picture.
std::shared_ptr<const QImage> loadNow(const QString &avatar, int pixelSize)
{
    return test::await(RoleplayAvatar::load(avatar, pixelSize, {}));
}

} // namespace

class RoleplayAvatarTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ServiceFakeFixture> m_service;

    fakes::ServiceFake &fake() { return *m_service->fake; }
    // Counts requests since the last reset. The path is given without "files/" or a leading slash,
    // as in setFile().
    size_t fileRequests(const std::string &path)
    {
        size_t count = 0;
        for (const auto &entry : fake().core().log())
            if (entry.request.path == "files/" + path)
                ++count;
        return count;
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    // QTest runs this before each test and each data row, so the request log starts empty. The
    // avatar cache is not cleared by name here, so a test that counts requests should use a text
    // and size that no earlier test has loaded.
    void init()
    {
        fake().reset();
        fake().media().setFile("a.png", fakes::MediaModule::file(test::solidPNG(QSize(1000, 500)).toStdString(), "image/png"));
        // Served as a picture by its type but holding only words, so the fetch succeeds and the
        // decoding fails.
        fake().media().setFile("words.png", fakes::MediaModule::file("no picture in here", "image/png"));
        fake().media().setFile("b.png", fakes::MediaModule::file(test::solidPNG(QSize(64, 64), Qt::red).toStdString(), "image/png"));
    }

    void cacheKeyNamesLengthTailAndPixelSize()
    {
        QCOMPARE(RoleplayAvatar::pixelSize(40, 2), 80);
        // The key joins the length in bytes, the end of the text and the pixel size.
        // "/files/a.png" has 12 bytes, and 40 at scale 2 gives 80.
        QCOMPARE(RoleplayAvatar::cacheKey("/files/a.png", RoleplayAvatar::pixelSize(40, 2)), QString("12-/files/a.png-80"));
        // A scale below 1 counts as 1; fractions round up.
        QCOMPARE(RoleplayAvatar::pixelSize(40, 0.5), 40);
        // 27 × 1.5 is 40.5, which rounds up to 41.
        QCOMPARE(RoleplayAvatar::pixelSize(27, 1.5), 41);
        // Bytes are UTF-8 bytes; the tail is counted in characters a reader sees.
        QCOMPARE(RoleplayAvatar::cacheKey("/é", 28), QString("3-/é-28"));
        const QString family = QString::fromUtf8("👨‍👩‍👧");
        const QString text = QString(70, u'x') + family;
        const QString key = RoleplayAvatar::cacheKey(text, 28);
        // The family emoji takes 18 bytes, so the length is 70 + 18 = 88. It is still one
        // character of the 64 in the tail, which leaves room for 63 of the x.
        QCOMPARE(key, QStringLiteral("%1-%2-28").arg(70 + family.toUtf8().size()).arg(QString(63, u'x') + family));
    }

    void longTextsShareAnEntryOnlyWithTheSameLengthAndTail()
    {
        const QString tail = QString(64, u'z');
        // The differing letters lie before the last 64 characters, so only the length can tell
        // these texts apart. AAAA and BBBB are equally long and share a key; CCCCCC is two longer
        // and does not.
        const QString first = "data:image/png;base64,AAAA" + tail;
        const QString sameLength = "data:image/png;base64,BBBB" + tail;
        const QString otherLength = "data:image/png;base64,CCCCCC" + tail;
        QCOMPARE(RoleplayAvatar::cacheKey(first, 56), RoleplayAvatar::cacheKey(sameLength, 56));
        QVERIFY(RoleplayAvatar::cacheKey(first, 56) != RoleplayAvatar::cacheKey(otherLength, 56));
        QVERIFY(RoleplayAvatar::cacheKey(first, 56) != RoleplayAvatar::cacheKey(first, 112));
        // A data URL of any size makes a key of bounded length.
        const QString huge = "data:image/png;base64," + QString(500000, u'A');
        // The prefix has 22 bytes, so the length part is 500022, while the tail stays at 64
        // characters.
        QCOMPARE(RoleplayAvatar::cacheKey(huge, 28), QStringLiteral("500022-%1-28").arg(QString(64, u'A')));
    }

    // The side is the longer one after scaling, chosen so that the shorter one still fills the
    // circle: 1000 × 500 at 80 needs 160 × 80. For 120 × 40 that would be 240, but the picture's
    // own 120 caps it. The cap does not go under the pixel size, so 50 × 50 gives 80, and missing
    // dimensions give the pixel size too.
    void decodeSideCoversTheCircle_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("side");
        QTest::newRow("wide picture") << QSize(1000, 500) << 80 << 160;
        QTest::newRow("tall picture") << QSize(500, 1000) << 80 << 160;
        QTest::newRow("small square") << QSize(50, 50) << 80 << 80;
        QTest::newRow("own longer side caps") << QSize(120, 40) << 80 << 120;
        QTest::newRow("no dimensions") << QSize(0, 0) << 80 << 80;
    }

    void decodeSideCoversTheCircle()
    {
        QFETCH(QSize, image);
        QFETCH(int, pixelSize);
        QFETCH(int, side);
        QCOMPARE(RoleplayAvatar::decodeSide(image.width(), image.height(), pixelSize), side);
    }

    void decodingCachesOneEntryPerPixelSize()
    {
        const QByteArray bytes = test::solidPNG(QSize(1000, 500));
        const QString avatar = "/files/decode-test.png";
        // Both sizes keep the 2:1 shape with the shorter side equal to the pixel size. They are
        // stored under separate keys, so the second decode does not replace the first.
        const auto small = RoleplayAvatar::decodeAvatar(bytes, avatar, 80);
        QVERIFY(small);
        QCOMPARE(small->size(), QSize(160, 80));
        const auto large = RoleplayAvatar::decodeAvatar(bytes, avatar, 160);
        QVERIFY(large);
        QCOMPARE(large->size(), QSize(320, 160));
        QVERIFY(RoleplayAvatar::avatarCache().contains(RoleplayAvatar::cacheKey(avatar, 80)));
        QVERIFY(RoleplayAvatar::avatarCache().contains(RoleplayAvatar::cacheKey(avatar, 160)));
        QCOMPARE(RoleplayAvatar::avatarCache().countLimit(), 200);

        // A failed decode returns null and must leave no entry, or later loads would find the
        // failure in the cache.
        QVERIFY(!RoleplayAvatar::decodeAvatar("not a picture", "/files/nothing.png", 80));
        QVERIFY(!RoleplayAvatar::avatarCache().contains(RoleplayAvatar::cacheKey("/files/nothing.png", 80)));
    }

    void monogramColoursFollowTheScalarHash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("empty") << "" << 0;
        // The index picks one of eight colours: B is scalar 66, and 66 mod 8 is 2.
        QTest::newRow("B") << "B" << 2;
        QTest::newRow("Alice") << "Alice" << 0;
        QTest::newRow("narrator") << "旁白" << 4;
        QTest::newRow("long name wraps") << "Alexandria Montgomery-Smith" << 4;
        // Scalars, not UTF-16 units: the emoji counts once.
        QTest::newRow("emoji then letter") << QString::fromUtf8("😀b") << 2;
    }

    void monogramColoursFollowTheScalarHash()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(RoleplayAvatar::monogramIndex(name), index);
        // The order matters, because the index is a position in this list. Moving a colour would
        // change the one shown for existing names.
        static const QList<QColor> palette{QColor("#E07856"), QColor("#5B8DD9"), QColor("#4CAF7D"), QColor("#B06CC9"),
                                           QColor("#D9A03F"), QColor("#4DB8B4"), QColor("#D96A92"), QColor("#7D8FE0")};
        QCOMPARE(RoleplayAvatar::monogramColor(name), palette[index]);
    }

    // The text is the first character as a reader sees it, with no trimming and no change of case.
    // A leading space is therefore kept, and e stays together with its combining accent.
    void monogramShowsTheFirstCharacterAsItIs()
    {
        QCOMPARE(RoleplayAvatar::monogramText("alice"), QString("a"));
        QCOMPARE(RoleplayAvatar::monogramText(" Bob"), QString(" "));
        QCOMPARE(RoleplayAvatar::monogramText(QString::fromUtf8("e\u0301lan")), QString::fromUtf8("e\u0301"));
        QCOMPARE(RoleplayAvatar::monogramText(""), QString());
        RoleplayAvatarLoader narrator;
        narrator.setName("旁白");
        QVERIFY(narrator.isNarrator());
        narrator.setName("旁白 ");
        // The narrator is recognised by the exact name, so a trailing space makes it an ordinary
        // name with a monogram.
        QVERIFY(!narrator.isNarrator());
        QCOMPARE(narrator.monogramText(), QString("旁"));
    }

    void dataURLsDecodeWithoutTheNetwork()
    {
        const QString avatar = dataURL(test::solidPNG(QSize(40, 40)));
        const auto image = loadNow(avatar, 56);
        QVERIFY(image);
        // The picture is smaller than the 56 asked for and keeps its 40 × 40; decoding does not
        // enlarge it.
        QCOMPARE(image->size(), QSize(40, 40));
        QVERIFY(RoleplayAvatar::avatarCache().contains(RoleplayAvatar::cacheKey(avatar, 56)));
        QVERIFY(fake().core().log().empty());
    }

    void textsThatNameNoPictureGiveNothing_data()
    {
        QTest::addColumn<QString>("avatar");
        QTest::newRow("empty") << "";
        QTest::newRow("broken data URL") << "data:image/png;base64";
        QTest::newRow("data URL of words") << "data:text/plain,hello";
        QTest::newRow("ftp") << "ftp://example.com/a.png";
        QTest::newRow("file") << "file:///tmp/a.png";
        // init() puts an a.png on the service, so a null result here comes from the form of the
        // text and not from a missing file.
        QTest::newRow("bare name") << "a.png";
    }

    void textsThatNameNoPictureGiveNothing()
    {
        QFETCH(QString, avatar);
        QVERIFY(!loadNow(avatar, 56));
        QVERIFY(!RoleplayAvatar::avatarCache().contains(RoleplayAvatar::cacheKey(avatar, 56)));
        // Rejected texts must not reach the service at all, which the empty log shows.
        QVERIFY(fake().core().log().empty());
    }

    void servicePathsLoadWithAPlainGet()
    {
        // Spaces around the path are ignored when it is fetched. The 1000 × 500 picture comes back
        // as 160 × 80.
        const auto image = loadNow(" /files/a.png ", 80);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(160, 80));
        QCOMPARE(fileRequests("a.png"), size_t(1));
        const auto request = fake().core().log().front().request;
        // Avatar files are fetched without the account's credentials, so the request must carry no
        // such header.
        QVERIFY(!request.header("Authorization"));
        // The next load of the key comes from the cache.
        QVERIFY(loadNow(" /files/a.png ", 80));
        QCOMPARE(fileRequests("a.png"), size_t(1));
        // A web address is fetched as it is.
        QVERIFY(loadNow(fake().url("files/b.png").toString(), 30));
        QCOMPARE(fileRequests("b.png"), size_t(1));
    }

    void failedFetchesAreNotCachedAndTriedAgain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << "missing.png";
        QTest::newRow("200 without a picture") << "words.png";
    }

    void failedFetchesAreNotCachedAndTriedAgain()
    {
        QFETCH(QString, path);
        const QString avatar = "/files/" + path;
        QVERIFY(!loadNow(avatar, 56));
        QVERIFY(!RoleplayAvatar::avatarCache().contains(RoleplayAvatar::cacheKey(avatar, 56)));
        QVERIFY(!loadNow(avatar, 56));
        // Two requests show that the second load went back to the service. Had the failure been
        // remembered, the count would be 1.
        QCOMPARE(fileRequests(path.toStdString()), size_t(2));
    }

    void onlyStatus200Counts()
    {
        // The body is a valid picture, so the null result can only come from the status 203.
        fake().media().setFile("created.png", fakes::FakeReply::text(test::solidPNG(QSize(8, 8)).toStdString(), 203, "image/png"));
        QVERIFY(!loadNow("/files/created.png", 56));
    }

    void aLoaderShowsItsNewestKeyOnly()
    {
        fakes::FakeReply slow = fakes::FakeReply::text(test::solidPNG(QSize(32, 32), Qt::blue).toStdString(), 200, "image/png");
        // The delay keeps the first load open long enough for the second avatar to be set while it
        // is still running.
        slow.withHeadDelay(std::chrono::milliseconds(400));
        fake().media().setFile("slow.png", slow);
        RoleplayAvatarLoader loader;
        loader.setName("Mia");
        loader.setAvatar("/files/slow.png");
        // The loader is made here without QML, so the completion call is made by hand once the
        // name and avatar are set. Loading is under way right after it.
        loader.componentComplete();
        QVERIFY(loader.loading());
        loader.setAvatar("/files/b.png");
        QTRY_VERIFY(!loader.loading());
        QCOMPARE(loader.source(), RoleplayAvatarLoader::pictureURL(loader.cacheKey()));
        // The superseded load ends without touching what is shown.
        QTest::qWait(600);
        QCOMPARE(loader.source(), RoleplayAvatarLoader::pictureURL(RoleplayAvatar::cacheKey("/files/b.png", 28)));

        // Another size is another key and another load; the old picture stays meanwhile.
        const QUrl before = loader.source();
        loader.setSize(64);
        QCOMPARE(loader.source(), before);
        QTRY_VERIFY(!loader.loading());
        QCOMPARE(loader.source(), RoleplayAvatarLoader::pictureURL(RoleplayAvatar::cacheKey("/files/b.png", 64)));

        // A failure clears the picture and leaves the monogram.
        loader.setAvatar("/files/missing.png");
        // The wait is needed because the old picture stays until the new load has ended; only then
        // does the failure clear it.
        QTRY_VERIFY(!loader.loading());
        QVERIFY(!loader.hasPicture());
    }

    void theProviderCutsTheCachedPictureRound()
    {
        const QByteArray bytes = test::solidPNG(QSize(200, 100), Qt::green);
        // The decode fills the cache that the provider reads from, so it has to come first. At 50
        // the 200 × 100 picture is stored as 100 × 50, and the provider cuts a square from it.
        QVERIFY(RoleplayAvatar::decodeAvatar(bytes, "/files/round.png", 50));
        RoleplayAvatarImageProvider provider;
        // An image provider receives the id without the leading slash of the URL path, so mid(1)
        // removes it.
        const QString id = RoleplayAvatarLoader::pictureURL(RoleplayAvatar::cacheKey("/files/round.png", 50)).path().mid(1);
        QSize size;
        const QImage round = provider.requestImage(id, &size, QSize(50, 50));
        QCOMPARE(size, QSize(50, 50));
        QCOMPARE(round.pixelColor(25, 25), QColor(Qt::green));
        // The centre keeps the picture's colour while the corner, outside the circle, is fully
        // transparent.
        QCOMPARE(round.pixelColor(0, 0).alpha(), 0);
        // An id that matches no cached picture gives a null image; the provider does not start a
        // load of its own here.
        QVERIFY(provider.requestImage("bm90LWNhY2hlZA", &size, QSize(50, 50)).isNull());
    }
};

HALVERN_TEST(RoleplayAvatarTest)
#include "RoleplayAvatarTest.moc"
