/*
 * Stores one model id per data space in the user defaults, where no model and an empty text mean
 * the same.
 */
#include "model/account/DefaultChatModel.h"

#include "platform/defaults/UserDefaults.h"

namespace halvern {

namespace {
const QString defaultModelKey = QStringLiteral("corvina_default_chat_model_id");
}

QString currentDataSpaceKey(const UserDefaults &defaults, const QString &key)
{
    // Without a stored space the key belongs to "local".
    return UserDefaults::spaceKey(key, defaults.stringOr(QStringLiteral("data.space.current"), QStringLiteral("local")));
}

void setDefaultChatModelID(UserDefaults &defaults, const std::optional<QString> &modelID)
{
    if (!modelID || modelID->isEmpty())
        defaults.remove(currentDataSpaceKey(defaults, defaultModelKey));
    else
        defaults.setString(currentDataSpaceKey(defaults, defaultModelKey), *modelID);
}

std::optional<QString> defaultChatModelID(const UserDefaults &defaults)
{
    std::optional<QString> id = defaults.string(currentDataSpaceKey(defaults, defaultModelKey));
    // Matches the setter, which removes the key for an empty text, so callers see a single form of
    // none.
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

} // namespace halvern
