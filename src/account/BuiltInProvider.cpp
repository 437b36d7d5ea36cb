/*
 * Creates or updates the provider record through which the chat side uses the service key. The
 * order of writes matters: record fields first, then the key under the record's credential id, the
 * context save, the record id in the defaults, and the hooks last. A throw from the keychain or
 * the save skips what follows, so the chat side is not told of a provider that could not be
 * stored.
 */
#include "account/BuiltInProvider.h"

#include "model/account/AccountService.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "model/store/Record.h"
#include "model/store/StoreError.h"
#include "platform/defaults/UserDefaults.h"

#include <QDateTime>
#include <QUuid>

namespace halvern::AccountService {

ProviderRecord *makeBuiltInProvider(const QList<ModelOption> &models, ModelContext &context)
{
    // The second UUID is the credential id, which names the keychain item for the key; it is
    // separate from the record's own id.
    return context.insert(std::make_unique<ProviderRecord>(
        QUuid::createUuid(), QString::fromLatin1(builtInProviderName), ProviderKind::custom, ProviderCategory::chat,
        serviceBaseURL().toString(), models, true, QUuid::createUuid().toString(QUuid::WithoutBraces),
        QDateTime::currentDateTimeUtc()));
}

void installOnBuiltInProvider(AccountStore &store, const QString &key,
                              const CorvinaGeneration::ChatModelCatalogue &catalogue, ModelContext &context,
                              bool enable, const ChatModelHooks &hooks)
{
    ProviderRecord *provider = store.builtInProvider(context);
    if (!provider)
        provider = makeBuiltInProvider(catalogue.models, context);
    provider->setName(QString::fromLatin1(builtInProviderName));
    provider->setModels(catalogue.models);
    // False leaves the enabled state as it is rather than switching the provider off.
    if (enable)
        provider->setIsEnabled(true);
    KeychainStore::save(key, provider->credentialID());
    if (!context.save())
        throw context.lastError().value_or(StoreError(StoreError::Kind::Transient, 0, QStringLiteral("save failed")));
    store.defaults().setString(AccountStore::providerIDKey(store.currentSpace()), Record::uuidText(provider->id()));
    if (hooks.setDefaultChatModelID)
        hooks.setDefaultChatModelID(catalogue.defaultModelID);
    if (hooks.reconcileLastChatModel)
        hooks.reconcileLastChatModel(*provider, context);
}

} // namespace halvern::AccountService
