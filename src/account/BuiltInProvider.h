#pragma once

#include "providers/CorvinaGeneration.h"

#include <QString>

#include <functional>
#include <optional>

namespace halvern {

class AccountStore;
class ModelContext;
class ProviderRecord;

// What installing a key tells the chat side: the catalogue's default chat model, and the
// remembered last chat model to adjust to the new list. The application fills these in.
struct ChatModelHooks {
    std::function<void(const std::optional<QString> &modelID)> setDefaultChatModelID;
    std::function<void(ProviderRecord &builtIn, ModelContext &context)> reconcileLastChatModel;
};

namespace AccountService {

inline constexpr const char *builtInProviderName = "DazirodAv";

// A new built-in provider record (service address, chat category, fresh credential id) in
// `context`, not saved.
ProviderRecord *makeBuiltInProvider(const QList<ModelOption> &models, ModelContext &context);

// Puts `key` and the catalogue on the built-in provider of the current space (made when
// missing), saves, records its id under the space's provider-id key and tells the chat side.
// Throws the keychain's error or the store's; what was written before stays.
void installOnBuiltInProvider(AccountStore &store, const QString &key,
                              const CorvinaGeneration::ChatModelCatalogue &catalogue, ModelContext &context,
                              bool enable, const ChatModelHooks &hooks);

} // namespace AccountService
} // namespace halvern
