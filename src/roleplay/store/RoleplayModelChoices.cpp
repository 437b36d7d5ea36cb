/*
 * Builds the model choices for roleplay, grouped by provider, and derives a model's title and the
 * default model from them. modelGroups() fetches and sorts the provider records, then either
 * reuses the cached groups or has providerModelGroups() build new ones. modelTitle() and
 * defaultModelID() both go through modelGroups(), so they share its cache and compare against the
 * same ids that the choices carry.
 */
#include "roleplay/store/RoleplayStore.h"

#include "account/AccountSession.h"
#include "model/account/AccountStore.h"
#include "model/account/DefaultChatModel.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "roleplay/RoleplayModelRelay.h"

#include <algorithm>

namespace halvern {

namespace {

// The cached choices are reused for this long while the providers' signature stays the same.
constexpr qint64 groupsCacheLifetimeMs = 5000;

// Joins, per provider, the fields whose change must drop the cached groups at once, as
// "id|true|category|size|credential". A change it does not carry, such as a new provider name,
// shows when the cache lifetime has run out.
QStringList providerSignature(const QList<ProviderRecord *> &providers)
{
    QStringList signature;
    for (const ProviderRecord *provider : providers)
        signature << QStringList{Record::uuidText(provider->id()),
                                 provider->isEnabled() ? QStringLiteral("true") : QStringLiteral("false"),
                                 provider->categoryRaw(), QString::number(provider->modelsData().size()),
                                 provider->credentialID()}
                         .join(QLatin1Char('|'));
    return signature;
}

bool isMediaCategory(const QString &category)
{
    return category == QLatin1String("image") || category == QLatin1String("video");
}

} // namespace

QList<RoleplayModelGroup> RoleplayStore::modelGroups(ModelContext &context)
{
    QList<ProviderRecord *> providers;
    try {
        providers = context.fetch<ProviderRecord>();
    } catch (...) {
        // An unreadable provider list offers no choices.
    }
    // The order decides both the signature and the order of the groups. Records created at the
    // same moment keep their fetched order.
    std::stable_sort(providers.begin(), providers.end(), [](const ProviderRecord *a, const ProviderRecord *b) {
        return a->createdAt() < b->createdAt();
    });
    const QStringList signature = providerSignature(providers);
    const qint64 now = m_clock.nowMs();
    // A hit does not renew the time stamp: groups built at 0 ms serve until 4999 ms and are
    // rebuilt at 5000 ms, however often they were read.
    if (m_groupsCache && m_groupsCache->signature == signature && now - m_groupsCache->atMs < groupsCacheLifetimeMs)
        return m_groupsCache->groups;
    QList<RoleplayModelGroup> groups = providerModelGroups(providers);
    m_groupsCache = GroupsCache{signature, now, groups};
    return groups;
}

QList<RoleplayModelGroup> RoleplayStore::providerModelGroups(const QList<ProviderRecord *> &providers) const
{
    const UserDefaults &defaults = m_account.store().defaults();
    QList<RoleplayModelGroup> groups;
    const auto builtIn = std::find_if(providers.cbegin(), providers.cend(), [&defaults](const ProviderRecord *provider) {
        return AccountStore::isBuiltInProvider(provider->id(), defaults);
    });
    // The built-in provider comes first whatever its age, and without the enabled, category and
    // key checks that the others must pass. Its model ids stay as they are.
    if (builtIn != providers.cend()) {
        const QList<ModelOption> models = (*builtIn)->models();
        if (!models.isEmpty())
            groups.append({Record::uuidText((*builtIn)->id()), (*builtIn)->name(), false, models});
    }
    for (const ProviderRecord *provider : providers) {
        if (builtIn != providers.cend() && provider == *builtIn)
            continue;
        if (!provider->isEnabled() || isMediaCategory(provider->categoryRaw()))
            continue;
        QList<ModelOption> models = provider->models();
        // A provider with no stored key is left out. The key is read here on each rebuild, which
        // the cache spares the calls in between.
        if (models.isEmpty() || m_readKey(provider->credentialID()).isEmpty())
            continue;
        const QString providerID = Record::uuidText(provider->id());
        // The prefix keeps equal model ids of two providers apart: model "m1" of provider P
        // becomes "app:P/m1". modelTitle() and defaultModelID() expect this full form.
        for (ModelOption &model : models)
            model.id = QStringLiteral("app:") + providerID + QLatin1Char('/') + model.id;
        groups.append({providerID, provider->name(), true, models});
    }
    return groups;
}

QString RoleplayStore::modelTitle(const QString &modelID, ModelContext &context)
{
    for (const RoleplayModelGroup &group : modelGroups(context)) {
        for (const ModelOption &model : group.models) {
            if (model.id != modelID)
                continue;
            if (!group.isAppProvider)
                return model.name;
            return model.name + QStringLiteral(" \u00B7 ") + group.title;
        }
    }
    // No group offers the id, for example after its provider was disabled, so the title comes from
    // the id alone.
    return RoleplayModelRelay::displayName(modelID);
}

QString RoleplayStore::defaultModelID(ModelContext &context)
{
    QList<ModelOption> offered;
    for (const RoleplayModelGroup &group : modelGroups(context))
        offered += group.models;
    // The preferred model counts only while it is among the offered ones; otherwise the first
    // model of the first group is taken, or an empty id when there is none.
    if (const std::optional<QString> preferred = defaultChatModelID(m_account.store().defaults())) {
        const bool isOffered = std::any_of(offered.cbegin(), offered.cend(),
                                           [&preferred](const ModelOption &model) { return model.id == *preferred; });
        if (isOffered)
            return *preferred;
    }
    return offered.isEmpty() ? QString() : offered.first().id;
}

} // namespace halvern
