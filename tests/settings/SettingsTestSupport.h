/*
 * Gives tests a throwaway model context and an in-memory keychain, and fills both with provider
 * records. For its lifetime the fixture is the backend of the static KeychainStore, and a record
 * and its key are tied together only by the credential string.
 */
#pragma once

#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/keychain/MemorySecretBackend.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QUuid>

#include <memory>

namespace halvern::test {

// An in-memory store and an in-memory keychain, fresh for each test function.
struct ProviderFixture {
    MemorySecretBackend keychain;
    std::shared_ptr<ModelContext> context;

    ProviderFixture()
    {
        KeychainStore::setBackend(&keychain);
        context = ModelContainer::inMemory(storeSchema())->mainContext();
    }
    // The backend is a member, so KeychainStore has to drop its pointer here, before the member is
    // destroyed.
    ~ProviderFixture() { KeychainStore::setBackend(nullptr); }

    // A saved provider created `order` seconds after a fixed start, with its key when given.
    ProviderRecord *addProvider(const QString &name, const QString &category = QStringLiteral("chat"), int order = 0,
                                const QString &key = {}, bool enabled = true)
    {
        const QString credential = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        auto record = std::make_unique<ProviderRecord>(
            QUuid::createUuid(), name, ProviderKind::openAI, ProviderCategory::chat, QStringLiteral("https://api.example.com/v1"),
            QList<ModelOption>{{QStringLiteral("m1"), QStringLiteral("Model One"), false, false, {}}}, enabled, credential,
            QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + order * 1000LL));
        // The constructor takes the enum, so the caller's string goes in afterwards through the
        // raw setter.
        record->setCategoryRaw(category);
        // Ownership moves into the context, so callers must not delete the returned pointer.
        ProviderRecord *raw = context->insert(std::move(record));
        if (!key.isEmpty())
            keychain.seed(credential, key.toUtf8(), false);
        context->save();
        return raw;
    }

    // Gives an empty string when no item exists, so isEmpty() cannot tell a missing key from an
    // empty one.
    QString storedKey(const QString &credential) const
    {
        const auto item = keychain.item(credential, false);
        return item ? QString::fromUtf8(item->data) : QString();
    }
};

// A "v1/models" answer with these entries.
inline nlohmann::json modelList(const nlohmann::json &entries)
{
    return {{"object", "list"}, {"data", entries}};
}

} // namespace halvern::test
