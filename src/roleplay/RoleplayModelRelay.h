#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

// Runs a story's model requests on the user's own providers. Such models stand in a story as
// "app:" + provider UUID + "/" + the model's id at that provider; the service treats the id as
// opaque text and only this client reads it.
class RoleplayModelRelay {
public:
    struct ModelRef {
        QUuid providerID;
        QString modelName; // may itself hold "/"
        friend bool operator==(const ModelRef &, const ModelRef &) = default;
    };

    // The provider and model of an own-provider id; none for a service model id, an id whose
    // provider part is no UUID, or an empty model name.
    static std::optional<ModelRef> parseModelID(const QString &modelID);
    // The id itself for a service model; the model name marked as the user's own otherwise.
    static QString displayName(const QString &modelID);
};

} // namespace halvern
