/*
 * Checks the steps that lead to a list of media modes: finding the signed-in provider and its key,
 * loading the catalogue through a cache that holds one entry, and splitting its modes by kind. The
 * loading tests count the catalogue requests at a service fake to tell a cached answer from a
 * fetched one. Clock, keychain backend and fake are set up once for all tests, and the clock is
 * not set back between them, so init resets the fake, makes a new user and empties the cache.
 */
#include "MediaTestSupport.h"
#include "TestRegistry.h"

#include "agent/media/ServiceModelKey.h"
#include "media/catalog/CorvinaCatalogCache.h"
#include "media/catalog/MediaCatalog.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::test;
using namespace halvern::CorvinaGeneration;
using json = nlohmann::json;

// Who counts as signed in to the service (its provider and key), the catalogue read through the
// shared cache, and the modes of one media kind.
class CatalogLookupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceFakeFixture> m_service;
    // Both this backend and the clock are handed over as plain pointers, which is why
    // cleanupTestCase takes them back before the members are destroyed.
    std::unique_ptr<MemorySecretBackend> m_keychain;
    ManualTime m_time{1'700'000'000'000};
    QString m_key;
    ServiceFake &fake() { return *m_service->fake; }
    size_t catalogueFetches() { return fake().core().count("GET", "workspace/api/generate/models"); }

private slots:
    void initTestCase()
    {
        m_service = startServiceFake();
        m_keychain = std::make_unique<MemorySecretBackend>();
        KeychainStore::setBackend(m_keychain.get());
        CorvinaCatalogCache::shared().setClock(&m_time);
    }
    void cleanupTestCase()
    {
        CorvinaCatalogCache::shared().setClock(nullptr);
        KeychainStore::setBackend(nullptr);
    }
    void init()
    {
        fake().reset();
        m_key = QString::fromStdString(fake().defaultKeyOf(fake().addUser("ada", "pw")));
        CorvinaCatalogCache::shared().cached.reset();
    }

    void serviceProviderAndKey()
    {
        std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
        std::shared_ptr<ModelContext> context = container->mainContext();
        const QUuid id = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        // Both records share name, kind and address, and the wrong one is inserted first, so a
        // lookup by name or by position would be found out by the id and the key it returns.
        for (const QUuid &each : {other, id})
            context->insert(std::make_unique<ProviderRecord>(each, "Service", ProviderKind::custom, ProviderCategory::chat,
                                                             "https://svc.example", QList<ModelOption>(), true,
                                                             each == id ? "cred-svc" : "cred-other", QDateTime::currentDateTimeUtc()));
        QVERIFY(context->save());
        UserDefaults &defaults = UserDefaults::standard();
        const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
        KeychainStore::save("sk-svc", "cred-svc");

        QCOMPARE(serviceProvider(context.get()), nullptr); // nothing stored
        defaults.setString("account.providerID@local", upper.toLower());
        QCOMPARE(serviceProvider(context.get()), nullptr); // compared as text: lower case names none
        QCOMPARE(serviceModelKey(context.get()), std::nullopt);
        // QUuid itself would parse the braced form, but the stored text must match the plain
        // upper-case spelling exactly.
        defaults.setString("account.providerID@local", QStringLiteral("{") + upper + QStringLiteral("}"));
        QCOMPARE(serviceProvider(context.get()), nullptr);
        defaults.setString("account.providerID@local", upper);
        QVERIFY(serviceProvider(context.get()));
        QCOMPARE(serviceProvider(context.get())->id(), id);
        QCOMPARE(serviceModelKey(context.get()), QStringLiteral("sk-svc"));
        KeychainStore::save("", "cred-svc");
        QCOMPARE(serviceModelKey(context.get()), std::nullopt); // an empty key is no key
        KeychainStore::remove("cred-svc");
        QCOMPARE(serviceModelKey(context.get()), std::nullopt);
        defaults.setString("data.space.current", "work");
        QCOMPARE(serviceProvider(context.get()), nullptr); // another space has its own id
        defaults.remove("data.space.current");
        QCOMPARE(serviceProvider(nullptr), nullptr);
    }

    void cachedForTenMinutesPerKey()
    {
        const Catalog first = await(loadMediaCatalog(m_key));
        QCOMPARE(first.series.size(), 2);
        QCOMPARE(catalogueFetches(), size_t(1));
        QCOMPARE(CorvinaCatalogCache::shared().cached->key, m_key);
        QCOMPARE(CorvinaCatalogCache::shared().cached->fetchedAt, m_time.now());

        // The service now offers no series, so the size tells the source of an answer: 2 means
        // cached, 0 means fetched. The limit of 600 s is exclusive, and the new fetch restarts it.
        fake().media().setCatalog({{"series", json::array()}});
        m_time.advance(std::chrono::seconds(599));
        QCOMPARE(await(loadMediaCatalog(m_key)), first); // 599 s: still the cached one
        QCOMPARE(catalogueFetches(), size_t(1));

        m_time.advance(std::chrono::seconds(1));
        QCOMPARE(await(loadMediaCatalog(m_key)).series.size(), 0); // 600 s: fetched again
        QCOMPARE(catalogueFetches(), size_t(2));
        QCOMPARE(CorvinaCatalogCache::shared().cached->fetchedAt, m_time.now());

        // The entry was stored at this very moment, so only the different key can cause the miss.
        // The catalogue of the second user then replaces the first entry, and the request must
        // carry the second key.
        const QString otherKey = QString::fromStdString(fake().defaultKeyOf(fake().addUser("bob", "pw")));
        fake().media().setCatalog(MediaModule::demoCatalog());
        QCOMPARE(await(loadMediaCatalog(otherKey)).series.size(), 2); // another key misses
        QCOMPARE(catalogueFetches(), size_t(3));
        QCOMPARE(CorvinaCatalogCache::shared().cached->key, otherKey);
        QCOMPARE(fake().core().log().back().request.header("X-Model-Key"), otherKey.toStdString());
    }

    void cacheAnswersExactKeysOnly()
    {
        CorvinaCatalogCache cache(&m_time);
        QCOMPARE(cache.catalog(m_key), std::nullopt);
        Catalog catalog;
        catalog.defaults.insert(QStringLiteral("image"), QStringLiteral("m"));
        cache.store(m_key, catalog);
        QCOMPARE(cache.catalog(m_key), catalog);
        // This holds only for a key with a lower-case letter in it; otherwise the upper-case text
        // would be the same key.
        QCOMPARE(cache.catalog(m_key.toUpper()), std::nullopt);
        QCOMPARE(cache.catalog(m_key + QLatin1Char(' ')), std::nullopt);
        // Ages the entry by hand instead of moving the clock: exactly 600 s is too old, 599.999 s
        // still answers. The lookup does not drop the expired entry, or there would be nothing
        // left to change for the second case.
        cache.cached->fetchedAt = m_time.now().addSecs(-600);
        QCOMPARE(cache.catalog(m_key), std::nullopt);
        cache.cached->fetchedAt = m_time.now().addMSecs(-599'999);
        QCOMPARE(cache.catalog(m_key), catalog);
    }

    void failedFetchLeavesTheCache()
    {
        QCOMPARE(await(loadMediaCatalog(m_key)).series.size(), 2);
        // 700 s puts the entry past its limit, so the load has to ask the service and meets the
        // 502.
        m_time.advance(std::chrono::seconds(700));
        const auto before = CorvinaCatalogCache::shared().cached;
        fake().media().setCatalogReply(ServiceReplies::html(502, "Bad Gateway"));
        const Outcome outcome = outcomeOf([&] { await(loadMediaCatalog(m_key)); });
        QCOMPARE(outcome.apiError->which(), APIError::Case::httpError);
        QCOMPARE(outcome.apiError->statusCode(), 502);
        // The old entry stays as it was, with its old time. A failure therefore does not make it
        // look fresh, and the next load asks the service again.
        QCOMPARE(CorvinaCatalogCache::shared().cached->fetchedAt, before->fetchedAt);
        QCOMPARE(CorvinaCatalogCache::shared().cached->catalog, before->catalog);
        const Outcome noKey = outcomeOf([&] { await(loadMediaCatalog(QString())); });
        QCOMPARE(noKey.apiError->which(), APIError::Case::missingAPIKey);
    }

    void modesOfOneKind_data()
    {
        QTest::addColumn<QString>("groups"); // groups of the modes, series separated by ";"
        QTest::addColumn<QString>("images"); // series.mode indexes
        QTest::addColumn<QString>("videos");
        // Only the exact group "video" makes a video mode. In this row 1.0 (matting), 1.1 (Video
        // with a capital) and 1.2 (empty group) all land among the images.
        QTest::newRow("mixed") << "image,video;matting,Video,;video" << "0.0,1.0,1.1,1.2" << "0.1,2.0";
        QTest::newRow("no video") << "image;other" << "0.0,1.0" << "";
        QTest::newRow("only video") << "video" << "" << "0.0";
    }
    void modesOfOneKind()
    {
        QFETCH(QString, groups);
        QFETCH(QString, images);
        QFETCH(QString, videos);
        QList<Series> catalog;
        const QStringList seriesGroups = groups.split(QLatin1Char(';'));
        for (int s = 0; s < seriesGroups.size(); ++s) {
            Series series;
            series.id = QString::number(s);
            const QStringList modeGroups = seriesGroups[s].split(QLatin1Char(','));
            for (int m = 0; m < modeGroups.size(); ++m) {
                Mode mode;
                // The model text holds the position, so mode 1 of series 0 is "0.1". The result
                // then shows which modes were picked, in which order, and whether each came with
                // the right series.
                mode.model = QStringLiteral("%1.%2").arg(s).arg(m);
                mode.group = modeGroups[m];
                series.modes.append(mode);
            }
            catalog.append(series);
        }
        const auto ids = [&](MediaKind kind) {
            QStringList result;
            for (const MediaCatalogEntry &entry : mediaModes(catalog, kind)) {
                // Each entry keeps its own series.
                result << (entry.mode.model.startsWith(entry.series.id + QLatin1Char('.')) ? entry.mode.model : QStringLiteral("wrong series"));
            }
            return result.join(QLatin1Char(','));
        };
        QCOMPARE(ids(MediaKind::image), images);
        QCOMPARE(ids(MediaKind::video), videos);
    }
};

HALVERN_TEST(CatalogLookupTest)
#include "CatalogLookupTest.moc"
