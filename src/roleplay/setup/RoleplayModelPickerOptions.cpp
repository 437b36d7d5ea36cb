/*
 * Flattens groups of models into the plain lists and rows that a menu can show. A
 * RoleplayModelSource supplies the groups and the default id, asking the store again on each call.
 */
#include "RoleplayModelPickerOptions.h"

#include "roleplay/store/RoleplayStore.h"

#include <QVariantMap>

namespace halvern {

RoleplayModelSource RoleplayModelSource::of(RoleplayStore &store, ModelContext &context)
{
    // Both functions capture references, so the store and the context must outlive the returned
    // source.
    return {[&store, &context] { return store.modelGroups(context); },
            [&store, &context] { return store.defaultModelID(context); }};
}

namespace RoleplayModelPickerOptions {

QList<ModelOption> options(const QList<RoleplayModelGroup> &groups)
{
    QList<ModelOption> all;
    for (const RoleplayModelGroup &group : groups)
        all.append(group.models);
    return all;
}

bool offers(const QList<RoleplayModelGroup> &groups, const QString &modelID)
{
    for (const RoleplayModelGroup &group : groups)
        for (const ModelOption &option : group.models)
            if (option.id == modelID)
                return true;
    return false;
}

QVariantMap row(const QString &id, const QString &name)
{
    return {{"id", id}, {"name", name}, {"section", QString()}};
}

QVariantList rows(const QList<RoleplayModelGroup> &groups, const QVariantList &leading)
{
    QVariantList rows = leading;
    // Groups are counted, even empty ones. One group of three models gives three rows with an
    // empty section, while two groups put their title on each of their rows.
    const bool titled = groups.size() >= 2;
    for (const RoleplayModelGroup &group : groups) {
        for (const ModelOption &option : group.models) {
            QVariantMap entry = row(option.id, option.name);
            if (titled)
                entry["section"] = group.title;
            rows.append(entry);
        }
    }
    return rows;
}

} // namespace RoleplayModelPickerOptions

} // namespace halvern
