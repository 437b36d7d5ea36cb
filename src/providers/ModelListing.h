#pragma once

#include "model/account/RequestIDSink.h"
#include "model/values/ModelOption.h"
#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// A provider's models of one category, from its "v1/models" list.
namespace halvern::AIService {

// The model of one list entry with the entry itself; none without a non-empty string "id".
std::optional<std::pair<ModelOption, nlohmann::json>> listedModel(const nlohmann::json &entry);

// The first model of every id, sorted by name as a file browser sorts (digit runs by value).
QList<ModelOption> uniqueSortedModels(const QList<ModelOption> &models);

// Lists the models that serve `category`. Throws missingAPIKey (blank key, nothing sent),
// invalidBaseURL, the request's errors, invalidResponse for a body without a "data" array of
// objects, and a provider error naming the category when no model is left.
QCoro::Task<QList<ModelOption>> listModels(ProviderKind kind, ProviderCategory category, QString baseURL,
                                           QString apiKey, CancelToken token = {}, RequestContext context = {});

} // namespace halvern::AIService
