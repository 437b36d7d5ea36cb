/*
 * Decides which provider and model a new conversation uses, and keeps stored choices in step with
 * what the built-in provider offers. The order is the remembered model, then the account's default
 * on the built-in provider, then the first model of the first usable provider. makeNewConversation
 * applies the result to a blank conversation if it finds one, otherwise to a new record.
 * reconcileLastChatModel drops a remembered model the built-in provider no longer has and moves
 * affected conversations to the default. The remembered pair lives in the user defaults and counts
 * only when both halves are present and valid.
 */
#include "NewConversationModelPolicy.h"

#include "model/account/AccountStore.h"
#include "model/account/DefaultChatModel.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "model/values/MacDateGroup.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QDateTime>

namespace halvern::NewConversationModelPolicy {

namespace {

// The first two keys are passed through currentDataSpaceKey before use, so reading, writing and
// clearing must all do the same to meet the same entry. The third is used as it stands.
const QString lastProviderKey = QStringLiteral("last_chat_provider_id");
const QString lastModelKey = QStringLiteral("last_chat_model_id");
const QString newConversationModelKey = QStringLiteral("chat.newConversationModel");

// Turns a failed fetch into an empty result, so the caller's loop simply has nothing to visit. The
// explicit return type is what lets `{}` build that result.
template<typename Fetch>
auto fetchOrNone(Fetch fetch) -> decltype(fetch())
{
    try {
        return fetch();
    } catch (...) {
        return {};
    }
}

} // namespace

void rememberLastChatModel(UserDefaults &defaults, const QUuid &providerID, const QString &modelID)
{
    defaults.setString(currentDataSpaceKey(defaults, lastProviderKey), providerID.toString(QUuid::WithoutBraces).toUpper());
    defaults.setString(currentDataSpaceKey(defaults, lastModelKey), modelID);
}

std::optional<LastChatModel> lastChatModelSelection(const UserDefaults &defaults)
{
    const std::optional<QString> providerText = defaults.string(currentDataSpaceKey(defaults, lastProviderKey));
    const std::optional<QString> modelID = defaults.string(currentDataSpaceKey(defaults, lastModelKey));
    if (!providerText || !modelID || modelID->isEmpty())
        return std::nullopt;
    // Parsing ignores letter case and accepts the form without braces that rememberLastChatModel
    // writes. Text that is no UUID becomes the null id and counts as nothing remembered.
    const QUuid providerID = QUuid::fromString(*providerText);
    if (providerID.isNull())
        return std::nullopt;
    return LastChatModel{providerID, *modelID};
}

void clearLastChatModel(UserDefaults &defaults)
{
    defaults.remove(currentDataSpaceKey(defaults, lastProviderKey));
    defaults.remove(currentDataSpaceKey(defaults, lastModelKey));
}

bool prefersServerModelForNewConversations(const UserDefaults &defaults)
{
    // An absent setting compares unequal, so only the exact value "server" switches the remembered
    // model off.
    return defaults.string(newConversationModelKey) == QStringLiteral("server");
}

bool isUsableChatProvider(const ProviderRecord &provider)
{
    const QString category = provider.categoryRaw();
    // Any category other than these two counts as chat, an empty one included.
    return provider.isEnabled() && category != u"image" && category != u"video";
}

bool offersModel(const ProviderRecord &provider, const QString &modelID)
{
    const QList<ModelOption> models = provider.models();
    return std::any_of(models.begin(), models.end(), [&](const ModelOption &m) { return m.id == modelID; });
}

// Gives the remembered choice only if it can be used now: the user does not prefer the server's
// model, the provider is usable and it still offers the model.
std::optional<ModelChoice> rememberedChatModel(const UserDefaults &defaults, const QList<ProviderRecord *> &providers)
{
    if (prefersServerModelForNewConversations(defaults))
        return std::nullopt;
    const std::optional<LastChatModel> last = lastChatModelSelection(defaults);
    if (!last)
        return std::nullopt;
    for (ProviderRecord *provider : providers) {
        if (!provider || !isUsableChatProvider(*provider))
            continue;
        if (provider->id() != last->providerID)
            continue;
        if (offersModel(*provider, last->modelID))
            return ModelChoice{provider, last->modelID};
        // The search ends at the matching provider. Another provider with the same model id would
        // not be the choice that was remembered.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ModelChoice> newConversationModel(const UserDefaults &defaults, const QList<ProviderRecord *> &providers)
{
    // Candidates keep the order of `providers`, which decides the last fallback.
    QList<ProviderRecord *> candidates;
    for (ProviderRecord *provider : providers)
        if (provider && isUsableChatProvider(*provider))
            candidates.append(provider);
    if (std::optional<ModelChoice> remembered = rememberedChatModel(defaults, providers))
        return remembered;
    // With nothing remembered, providers A and then the built-in one, and default "m2", the
    // built-in provider with "m2" wins although A comes first. If it does not offer "m2", A's
    // first model is taken.
    if (const std::optional<QString> defaultID = defaultChatModelID(defaults)) {
        for (ProviderRecord *provider : candidates)
            if (AccountStore::isBuiltInProvider(provider->id(), defaults) && offersModel(*provider, *defaultID))
                return ModelChoice{provider, *defaultID};
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // Only the first candidate is asked; if it lists no models there is no choice.
    const QList<ModelOption> models = candidates.first()->models();
    if (models.isEmpty())
        return std::nullopt;
    return ModelChoice{candidates.first(), models.first().id};
}

// Tests a conversation's own pair against the current providers; without a provider id the answer
// is no.
bool isAvailableChatModel(const std::optional<QUuid> &providerID, const QString &modelID,
                          const QList<ProviderRecord *> &providers)
{
    if (!providerID)
        return false;
    return std::any_of(providers.begin(), providers.end(), [&](ProviderRecord *provider) {
        return provider && isUsableChatProvider(*provider) && provider->id() == *providerID
               && offersModel(*provider, modelID);
    });
}

// Returns the first live blank conversation in the list, adjusted if need be, and inserts a new
// record only when there is none. The context owns the returned record.
ConversationRecord *makeNewConversation(UserDefaults &defaults, const QList<ConversationRecord *> &conversations,
                                        const QList<ProviderRecord *> &providers, ModelContext &context)
{
    const std::optional<ModelChoice> choice = newConversationModel(defaults, providers);
    for (ConversationRecord *conversation : conversations) {
        // Records that are deleted or no longer in a context must not be handed out again.
        if (!conversation || conversation->isDeleted() || !conversation->modelContext())
            continue;
        // Asked without reading them: made records of every message of every conversation stay
        // in the context (a first launch over 1,000 conversations held all 50,000).
        if (!isBlankConversation(*conversation))
            continue;
        // Without a choice there is nothing to assign, so the blank conversation is returned as it
        // is.
        if (!choice)
            return conversation;
        // While a remembered model is in force, a blank conversation keeps its own pair as long as
        // that is still available, even if it differs from `choice`. Otherwise it is moved to
        // `choice`.
        if (rememberedChatModel(defaults, providers)
            && isAvailableChatModel(conversation->providerID(), conversation->modelID(), providers))
            return conversation;
        // Already on the chosen pair, so no write and no save are needed.
        if (conversation->providerID() == choice->provider->id() && conversation->modelID() == choice->modelID)
            return conversation;
        conversation->setProviderID(choice->provider->id());
        conversation->setModelID(choice->modelID);
        PersistenceController::save(context);
        return conversation;
    }

    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    const QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    // With no choice the record is still made, with no provider id and an empty model id.
    auto *conversation = context.insert(std::make_unique<ConversationRecord>(
        QUuid::createUuid(), localized(QStringLiteral("chats.new")),
        choice ? std::optional<QUuid>(choice->provider->id()) : std::nullopt, choice ? choice->modelID : QString(),
        QStringLiteral("medium"), QString(), createdAt, updatedAt));
    PersistenceController::save(context);
    return conversation;
}

void reconcileLastChatModel(UserDefaults &defaults, ProviderRecord &builtIn, ModelContext &context)
{
    // Nothing is touched unless the built-in provider is enabled and offers the default model,
    // since that model is where conversations are moved to.
    if (!builtIn.isEnabled())
        return;
    const std::optional<QString> defaultID = defaultChatModelID(defaults);
    if (!defaultID || !offersModel(builtIn, *defaultID))
        return;
    // Only a memory that points at the built-in provider is judged here; one for another provider
    // stays.
    if (const std::optional<LastChatModel> last = lastChatModelSelection(defaults);
        last && last->providerID == builtIn.id() && !offersModel(builtIn, last->modelID))
        clearLastChatModel(defaults);

    const QList<ProviderRecord *> providers = fetchOrNone([&] { return context.fetch<ProviderRecord>(); });
    // Worked out after the clearing above, so a model just dropped does not count as remembered.
    const bool remembered = rememberedChatModel(defaults, providers).has_value();
    const QList<ConversationRecord *> conversations = fetchOrNone([&] { return context.fetch<ConversationRecord>(); });
    for (ConversationRecord *conversation : conversations) {
        const bool onBuiltIn = conversation->providerID() == builtIn.id();
        const bool modelGone = onBuiltIn && !offersModel(builtIn, conversation->modelID());
        // A conversation with messages moves only if it is on the built-in provider and its model
        // is gone. One without messages also moves from any other pair, but only while nothing
        // usable is remembered.
        const bool blankElsewhere = !remembered && !conversation->hasMessages()
                                    && !(onBuiltIn && conversation->modelID() == *defaultID);
        if (modelGone || blankElsewhere) {
            conversation->setProviderID(builtIn.id());
            conversation->setModelID(*defaultID);
        }
    }
    // One save after the loop covers all the changes.
    PersistenceController::save(context);
}

} // namespace halvern::NewConversationModelPolicy
