#include "ChatEnvironment.h"

#include "ChatGenerationRegistry.h"

#include "roleplay/UsageCostAPI.h"
#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/media/MediaFolder.h"
#include "platform/defaults/UserDefaults.h"

namespace halvern {

namespace {

// Reply costs from the service, asked through the account's authorized requests. Those
// requests are never collected as a turn's charges, so the context needs no collector.
class ServiceCostLookup final : public MessageCostLookup {
public:
    QCoro::Task<> fillMessageCosts(QList<QPointer<MessageRecord>> messages, int attempts, RequestContext) override
    {
        co_await UsageCostAPI::CostLookup::shared().fillMessageCosts(std::move(messages), attempts);
    }
};

} // namespace

ChatEnvironment ChatEnvironment::production()
{
    ChatEnvironment env;
    env.defaults = &UserDefaults::standard();
    env.registry = &ChatGenerationRegistry::shared();
    env.runFactory = agentRunFactory();
    env.compactionStep = providerModelStep();
    env.costs = std::make_shared<ServiceCostLookup>();
    env.readKey = [](const QString &credentialID) { return KeychainStore::read(credentialID); };
    env.mediaFolder = [] { return mediaDirectory(true); };
    env.files = MessageFileRemover::production();
    // The service's media path joins with the media area; until then images need a vision model.
    env.serviceMediaAvailable = [] { return false; };
    env.isBuiltInProvider = [](const QUuid &id) { return AccountStore::isBuiltInProvider(id); };
    env.now = [] { return QDateTime::currentDateTimeUtc(); };
    return env;
}

} // namespace halvern
