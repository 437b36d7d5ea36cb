#pragma once

#include "roleplay/RoleplayModelGroup.h"

#include <QVariantList>

#include <functional>

namespace halvern {

class ModelContext;
class RoleplayStore;

// Where the story screens take their model menus from: the store's model groups for one data
// space, and its default choice.
struct RoleplayModelSource {
    std::function<QList<RoleplayModelGroup>()> groups;
    std::function<QString()> defaultModelID;

    static RoleplayModelSource of(RoleplayStore &store, ModelContext &context);
};

// The rows of a story model picker over the model groups: one per model, tagged with its id,
// under its group's title when there are two or more groups.
namespace RoleplayModelPickerOptions {

// Every model of every group, groups in order, models in order.
QList<ModelOption> options(const QList<RoleplayModelGroup> &groups);
bool offers(const QList<RoleplayModelGroup> &groups, const QString &modelID);
// {id, name, section} per model; `leading` rows ({id, name}) go first without a section.
QVariantList rows(const QList<RoleplayModelGroup> &groups, const QVariantList &leading = {});
QVariantMap row(const QString &id, const QString &name);

} // namespace RoleplayModelPickerOptions

} // namespace halvern
