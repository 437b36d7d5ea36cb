/*
 * Wires a chat screen to the real keychain, media folder, model and cost services.
 */
#include "ChatEnvironment.h"

#include "ChatGenerationRegistry.h"

#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/media/MediaFolder.h"
#include "platform/defaults/UserDefaults.h"

namespace halvern {

ChatEnvironment ChatEnvironment::production()
{
    // enabledSkills stays unset here, which selects the library's skills.
    ChatEnvironment env;
    env.defaults = &UserDefaults::standard();
    env.registry = &ChatGenerationRegistry::shared();
    env.runFactory = agentRunFactory();
    env.compactionStep = providerModelStep();
    env.costs = serviceCostLookup();
    // The keychain is asked at each call, so the environment itself holds no key.
    env.readKey = [](const QString &credentialID) { return KeychainStore::read(credentialID); };
    env.mediaFolder = [] { return mediaDirectory(true); };
    env.files = MessageFileRemover::production();
    // The service's media path joins with the media area; until then images need a vision model.
    env.serviceMediaAvailable = [] { return false; };
    // This and the other lambdas capture nothing, so copies of the environment can outlive the
    // screen that made them.
    env.isBuiltInProvider = [](const QUuid &id) { return AccountStore::isBuiltInProvider(id); };
    env.now = [] { return QDateTime::currentDateTimeUtc(); };
    return env;
}

} // namespace halvern
