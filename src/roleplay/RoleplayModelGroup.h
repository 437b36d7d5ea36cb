#pragma once

#include "model/values/ModelOption.h"

#include <QList>
#include <QString>

namespace halvern {

// One section of a story's model menu: the service's built-in models, or the models of one of
// the user's own providers under their "app:" ids.
struct RoleplayModelGroup {
    QString id; // the provider's UUID, upper case
    QString title;
    bool isAppProvider = false;
    QList<ModelOption> models;
    friend bool operator==(const RoleplayModelGroup &, const RoleplayModelGroup &) = default;
};

} // namespace halvern
