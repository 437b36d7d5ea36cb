/*
 * Fetches a provider's model list and reduces it to the sorted models of one category. listModels
 * drives the work: it prepares the request, collects and parses the body, passes each entry
 * through listedModel and modelMatches, and hands the matches to uniqueSortedModels. A malformed
 * list fails as a whole, while an entry without a usable id is merely skipped.
 */
#include "providers/ModelListing.h"

#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/Endpoints.h"
#include "providers/ModelCategory.h"
#include "providers/ProviderRequests.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace halvern::AIService {

namespace {

// Gives a localisation key, not display text; listModels localises it before placing it in the
// error message.
const char *categoryKey(ProviderCategory category)
{
    switch (category) {
    case ProviderCategory::image: return "category.image";
    case ProviderCategory::video: return "category.video";
    case ProviderCategory::chat: break;
    }
    return "category.chat";
}

} // namespace

// The entry travels with the model because modelMatches needs its other fields, which ModelOption
// doesn't take over here.
std::optional<std::pair<ModelOption, nlohmann::json>> listedModel(const nlohmann::json &entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string() || id->get<std::string>().empty())
        return std::nullopt;
    ModelOption model;
    model.id = QString::fromStdString(id->get<std::string>());
    std::optional<QString> name;
    // The first of these keys that holds a string decides, and the id stands in when that string
    // is empty or neither key has one.
    for (const char *key : {"display_name", "name"}) {
        const auto value = entry.find(key);
        if (value != entry.end() && value->is_string()) {
            name = QString::fromStdString(value->get<std::string>());
            break;
        }
    }
    model.name = name && !name->isEmpty() ? *name : model.id;
    model.supportsReasoning = ModelOption::inferReasoningSupport(model.id);
    model.supportsVision = ModelOption::inferVisionSupport(model.id);
    return std::pair(model, entry);
}

// Duplicates go before sorting, so the one kept is the first in the given order. The stable sort
// then leaves models with equal names in that order.
QList<ModelOption> uniqueSortedModels(const QList<ModelOption> &models)
{
    QList<ModelOption> kept;
    QSet<QString> seen;
    for (const ModelOption &model : models) {
        if (seen.contains(model.id))
            continue;
        seen.insert(model.id);
        kept.append(model);
    }
    QCollator collator{QLocale(currentLanguageCode())};
    // Puts "model-9" before "model-10", which a plain character comparison would reverse.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const ModelOption &a, const ModelOption &b) { return collator.compare(a.name, b.name) < 0; });
    return kept;
}

QCoro::Task<QList<ModelOption>> listModels(ProviderKind kind, ProviderCategory category, QString baseURL,
                                           QString apiKey, CancelToken token, RequestContext context)
{
    // Blank, or holding control characters that must never reach a header: nothing is sent.
    const QString key = usableAPIKey(apiKey);
    const QUrl url = endpointURL(baseURL, QStringLiteral("v1/models"));
    HttpRequest request = modelListRequest(url, kind, key);
    // Read now because `request` is moved into openStream below.
    const qint64 limit = request.maxBodyBytes;

    // Opened as a stream so the service's request id is recorded like every other answer's.
    auto opening = openStream(std::move(request), context, token);
    HttpStream stream = co_await opening;
    auto collecting = collectBytes(stream, limit);
    const QByteArray body = co_await collecting;

    const nlohmann::json object = jsonObject(body);
    const auto data = object.find("data");
    if (data == object.end() || !data->is_array())
        throw APIError(APIError::Case::invalidResponse);
    // One element that isn't an object rejects the list before any entry is filtered.
    for (const auto &element : *data)
        if (!element.is_object())
            throw APIError(APIError::Case::invalidResponse);

    QList<ModelOption> matching;
    for (const auto &element : *data) {
        const auto listed = listedModel(element);
        if (listed && modelMatches(listed->first, listed->second, category))
            matching.append(listed->first);
    }
    // Duplicates are removed after filtering, so a repeated id survives if any of its entries
    // matches, even when the first doesn't.
    QList<ModelOption> result = uniqueSortedModels(matching);
    if (result.isEmpty())
        throw APIError::provider(localizedFormat(QStringLiteral("api.error.noModelsForCategory"),
                                                 {localized(QString::fromLatin1(categoryKey(category)))}));
    co_return QList<ModelOption>(result);
}

} // namespace halvern::AIService
