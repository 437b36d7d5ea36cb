/*
 * Checks which "app:<uuid>/<model>" ids RoleplayProviderResolver turns into a target with a key
 * and a model name, and which name it reports otherwise. Providers are real records in an SQLite
 * store inside a temporary directory, while the keys live in a plain hash. The resolver reaches
 * both through callbacks, so a test can add a provider after the resolver exists. Store and
 * resolver are opened afresh for each test and taken down in reverse order.
 */
#include "TestRegistry.h"

#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayModelRelay.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace halvern;

// Which own-provider ids the relay runs: only providers the user could pick as a story model
// (enabled, a chat provider, key stored); everything else is the missing-provider error.
class RoleplayProviderResolverTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<ModelContext> m_context;
    // Maps a credential id to its key. value() returns an empty string for an unknown id, the same
    // as for a key stored empty.
    QHash<QString, QString> m_keys;
    std::unique_ptr<RoleplayProviderResolver> m_resolver;

    // The context takes ownership of the record. The returned pointer is only borrowed and must
    // not be used after cleanup().
    ProviderRecord *add(const QString &name, const QString &category, bool enabled, const QString &key)
    {
        auto *provider = m_context->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), name, ProviderKind::openAI, ProviderCategory::chat, QStringLiteral("https://p.example"),
            QList<ModelOption>{ModelOption{"gpt", "GPT", false, false, {}}}, enabled, "cred-" + name,
            QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)));
        // The constructor takes an enum, so the category is overwritten as raw text to let data
        // rows name it by its stored form.
        provider->setCategoryRaw(category);
        // Must match the credential id given to the record above. It is derived from the name, so
        // two providers in one test need different names.
        m_keys.insert("cred-" + name, key);
        return provider;
    }
    static QString idOf(const ProviderRecord *provider, const QString &model)
    {
        return "app:" + provider->id().toString(QUuid::WithoutBraces).toUpper() + "/" + model;
    }

private slots:
    void init()
    {
        m_container = ModelContainer::open(m_dir.filePath("store.sqlite"), storeSchema());
        m_context = m_container->mainContext();
        m_keys.clear();
        // Both lambdas capture this and are evaluated when called, so later changes to the context
        // and the keys are seen.
        m_resolver = std::make_unique<RoleplayProviderResolver>([this] { return m_context; },
                                                                [this](const QString &id) { return m_keys.value(id); });
    }
    void cleanup()
    {
        // The resolver goes first because its callback hands out the context, then the context,
        // then the container. The file is removed last, after this fixture has let go of the
        // store.
        m_resolver.reset();
        m_context.reset();
        m_container.reset();
        QFile::remove(m_dir.filePath("store.sqlite"));
    }

    void aUsableProviderRunsTheModel()
    {
        const ProviderRecord *provider = add("Mine", "chat", true, "sk-1");
        const auto target = m_resolver->resolveProvider(idOf(provider, "org/model-x"));
        QVERIFY(target);
        QCOMPARE(target->providerName, QString("Mine"));
        QCOMPARE(target->apiKey, QString("sk-1"));
        // Everything after the first "/" is the model's name.
        QCOMPARE(target->modelName, QString("org/model-x"));
        QCOMPARE(target->provider.baseURL, QString("https://p.example"));
        // The UUID is read in any letter case.
        QVERIFY(m_resolver->resolveProvider(idOf(provider, "m").toLower()));
    }

    void unusableProvidersAreMissing_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("key");
        // Each row breaks a single condition and meets the others, so a check that gets lost shows
        // up in its own row.
        QTest::newRow("switched off") << "chat" << false << "sk";
        QTest::newRow("image") << "image" << true << "sk";
        QTest::newRow("video") << "video" << true << "sk";
        QTest::newRow("no key") << "chat" << true << "";
    }
    void unusableProvidersAreMissing()
    {
        QFETCH(QString, category);
        QFETCH(bool, enabled);
        QFETCH(QString, key);
        const ProviderRecord *provider = add("Off", category, enabled, key);
        QVERIFY(!m_resolver->resolveProvider(idOf(provider, "gpt")));
        // The id itself is well formed, so the reported name is just the part after the slash.
        QCOMPARE(m_resolver->missingModelName(idOf(provider, "gpt")), QString("gpt"));
    }

    void idsThatNameNoProvider_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("named");
        QTest::newRow("service model") << "gpt-4o" << "gpt-4o";
        // An id that cannot be split into a valid UUID and a non-empty model is reported whole, as
        // in the next row.
        QTest::newRow("bad uuid") << "app:not-a-uuid/gpt" << "app:not-a-uuid/gpt";
        QTest::newRow("empty model") << "app:9B3C6E0A-1F2D-4C5B-8A7E-6D5C4B3A2F10/"
                                     << "app:9B3C6E0A-1F2D-4C5B-8A7E-6D5C4B3A2F10/";
        // This id is well formed but matches no record, so only "gpt" is reported.
        QTest::newRow("deleted provider") << "app:9B3C6E0A-1F2D-4C5B-8A7E-6D5C4B3A2F10/gpt" << "gpt";
    }
    void idsThatNameNoProvider()
    {
        QFETCH(QString, id);
        QFETCH(QString, named);
        // A usable provider is present, so the resolver fails because of the id and not because
        // the store is empty. It must not fall back to this one.
        add("Other", "chat", true, "sk");
        QVERIFY(!m_resolver->resolveProvider(id));
        QCOMPARE(m_resolver->missingModelName(id), named);
    }
};

HALVERN_TEST(RoleplayProviderResolverTest)

#include "RoleplayProviderResolverTest.moc"
