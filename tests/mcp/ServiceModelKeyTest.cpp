/*
 * Follows how serviceModelKey finds its key: the current data space selects a stored provider id,
 * the id selects a record, and the record's credential id selects the secret in the keychain. One
 * test changes these settings step by step on a single store, so each comparison depends on the
 * writes above it.
 */
#include "TestRegistry.h"

#include "MCPTestSupport.h"
#include "agent/media/ServiceModelKey.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"

#include <QTemporaryDir>

using namespace halvern;

// The key the built-in MCP server starts with.
class ServiceModelKeyTest : public QObject {
    Q_OBJECT
private slots:
    void keyOfTheServiceProvider()
    {
        test::MemoryKeychain keychain;
        std::shared_ptr<ModelContainer> container = ModelContainer::inMemory(storeSchema());
        std::shared_ptr<ModelContext> context = container->mainContext();
        const QUuid id = QUuid::createUuid();
        context->insert(std::make_unique<ProviderRecord>(id, "Service", ProviderKind::custom, ProviderCategory::chat,
                                                         "https://svc.example", QList<ModelOption>(), true, "cred-1",
                                                         QDateTime::currentDateTimeUtc()));
        QVERIFY(context->save());
        UserDefaults &defaults = UserDefaults::standard();
        const QString idText = id.toString(QUuid::WithoutBraces).toUpper();

        // The record is already saved, but no setting names it yet, so storing a provider is not
        // enough to have a key.
        QCOMPARE(serviceModelKey(context.get()), std::nullopt);
        defaults.setString("account.providerID@local", idText);
        QCOMPARE(serviceModelKey(context.get()), std::nullopt); // no key yet
        KeychainStore::save("sk-live", "cred-1");
        QCOMPARE(serviceModelKey(context.get()), QStringLiteral("sk-live"));
        // From here the id is read from account.providerID@other, so the valid id under @local no
        // longer counts, and an unreadable id there does not fall back to it.
        defaults.setString("data.space.current", "other");
        QCOMPARE(serviceModelKey(context.get()), std::nullopt);
        defaults.setString("account.providerID@other", idText);
        QCOMPARE(serviceModelKey(context.get()), QStringLiteral("sk-live"));
        defaults.setString("account.providerID@other", "not-a-uuid");
        QCOMPARE(serviceModelKey(context.get()), std::nullopt);
        QCOMPARE(serviceModelKey(nullptr), std::nullopt);
    }
};

HALVERN_TEST(ServiceModelKeyTest)
#include "ServiceModelKeyTest.moc"
