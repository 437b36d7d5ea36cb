#pragma once

#include "model/account/DefaultChatModel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

class ConversationRecord;
class ModelContext;
class ProviderRecord;
class UserDefaults;

// The provider and model new conversations start on: the last one the user picked, else the
// service's default chat model on the built-in provider, else the first model of the first usable
// chat provider. All state is in the user defaults, per data space. Main thread only.
namespace NewConversationModelPolicy {

struct LastChatModel {
    QUuid providerID;
    QString modelID;
};

struct ModelChoice {
    ProviderRecord *provider = nullptr;
    QString modelID;
};

void rememberLastChatModel(UserDefaults &defaults, const QUuid &providerID, const QString &modelID);
// Nothing unless the provider key holds a UUID and the model key a non-empty text.
std::optional<LastChatModel> lastChatModelSelection(const UserDefaults &defaults);
void clearLastChatModel(UserDefaults &defaults);

// The service's default model lives with the account's model data; new conversations read it here.
using halvern::defaultChatModelID;
using halvern::setDefaultChatModelID;

bool prefersServerModelForNewConversations(const UserDefaults &defaults);

// Enabled, and of a category other than image and video (unknown texts count as chat).
bool isUsableChatProvider(const ProviderRecord &provider);
bool offersModel(const ProviderRecord &provider, const QString &modelID);

std::optional<ModelChoice> rememberedChatModel(const UserDefaults &defaults, const QList<ProviderRecord *> &providers);
std::optional<ModelChoice> newConversationModel(const UserDefaults &defaults, const QList<ProviderRecord *> &providers);
bool isAvailableChatModel(const std::optional<QUuid> &providerID, const QString &modelID,
                          const QList<ProviderRecord *> &providers);

// The first blank conversation of `conversations` (moved to the choice when its own model is not
// usable), else a new one inserted into `context`; saves when it changed or made something.
ConversationRecord *makeNewConversation(UserDefaults &defaults, const QList<ConversationRecord *> &conversations,
                                        const QList<ProviderRecord *> &providers, ModelContext &context);

// After the built-in provider's models were refreshed: forgets a remembered model it dropped and
// moves conversations onto its default model where their own is gone (or, with no usable
// remembered model, every conversation without messages). Saves.
void reconcileLastChatModel(UserDefaults &defaults, ProviderRecord &builtIn, ModelContext &context);

} // namespace NewConversationModelPolicy

} // namespace halvern
