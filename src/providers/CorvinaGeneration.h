#pragma once

#include "model/values/ModelOption.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace halvern::CorvinaGeneration {

// The service's chat-model catalogue for a service key.
struct ChatModelCatalogue {
    QList<ModelOption> models;
    std::optional<QString> defaultModelID; // only when it names a listed model
};

// GET "workspace/api/models" below the service's base address with the key in "X-Model-Key".
// Entries need a non-empty "id"; the name is "displayName", else "name", else the id. Throws
// APIError missingAPIKey for an empty key (nothing sent), httpError outside 200 to 299,
// invalidResponse without a "models" array, and the transport's errors.
QCoro::Task<ChatModelCatalogue> fetchModels(QString key);

} // namespace halvern::CorvinaGeneration
