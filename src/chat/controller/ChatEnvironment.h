#pragma once

#include "ChatMessageOps.h"
#include "ChatRunSeam.h"
#include "MessageCostLookup.h"

#include "agent/core/ModelStep.h"
#include "agent/skills/Skill.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace halvern {

class ChatGenerationRegistry;
class UserDefaults;

// The collaborators of a chat screen. Production values come from production(); tests replace
// the remote parties (the turn, the compaction model, the cost lookup) and the folders.
struct ChatEnvironment {
    UserDefaults *defaults = nullptr;
    ChatGenerationRegistry *registry = nullptr;
    ChatRunFactory runFactory;
    ModelStepFunction compactionStep;
    std::shared_ptr<MessageCostLookup> costs;
    // The keychain's value for a credential id, or the empty text.
    std::function<QString(const QString &credentialID)> readKey;
    // The media folder of the current data space, created when missing; throws when it cannot be.
    std::function<QString()> mediaFolder;
    MessageFileRemover files;
    // Whether the built-in service provider's key is present (images may then go through it).
    std::function<bool()> serviceMediaAvailable;
    std::function<bool(const QUuid &providerID)> isBuiltInProvider;
    std::function<QDateTime()> now;
    // The enabled skills the composer's command completion offers; when empty, the library's.
    std::function<QList<Skill>()> enabledSkills;

    static ChatEnvironment production();
};

} // namespace halvern
