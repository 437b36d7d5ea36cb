/*
 * Fetches a JSON model list and turns it into a catalogue in one coroutine pass. The key is
 * checked before anything is sent, then the status, then the shape of the document, and each
 * failed check throws. Single entries are judged more leniently: one that is not an object or has
 * no id is dropped and the rest still count.
 */
#include "providers/CorvinaGeneration.h"

#include "model/account/AccountService.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"

#include <nlohmann/json.hpp>

namespace halvern::CorvinaGeneration {

namespace {

// A missing key and a value of another type both read as an empty string, so callers need only
// test isEmpty().
QString text(const nlohmann::json &entry, const char *key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool flag(const nlohmann::json &entry, const char *key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

QCoro::Task<ChatModelCatalogue> fetchModels(QString key)
{
    if (key.trimmed().isEmpty())
        throw APIError(APIError::Case::missingAPIKey);
    HttpRequest http;
    http.url = AccountService::serviceBaseURL().resolved(QUrl(QStringLiteral("workspace/api/models")));
    http.method = "GET";
    http.idleTimeout = std::chrono::seconds(30);
    http.maxBodyBytes = qint64(4) * 1024 * 1024;
    http.headers.set("Accept", "application/json");
    http.headers.set("X-Model-Key", key.toUtf8());
    const HttpResponse response = co_await Http::fetch(std::move(http));
    if (!response.isSuccess())
        throw APIError::httpError(response.status, QString::fromUtf8(response.body.left(500)));
    // A body without usable JSON becomes a null value here, which the object test below turns into
    // invalidResponse.
    const nlohmann::json document = response.json().value_or(nlohmann::json());
    const auto list = document.is_object() ? document.find("models") : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array())
        throw APIError(APIError::Case::invalidResponse);
    ChatModelCatalogue catalogue;
    for (const nlohmann::json &entry : *list) {
        if (!entry.is_object())
            continue;
        const QString id = text(entry, "id");
        if (id.isEmpty())
            continue;
        QString name = text(entry, "displayName");
        if (name.isEmpty())
            name = text(entry, "name");
        catalogue.models.append(ModelOption{.id = id,
                                            .name = name.isEmpty() ? id : name,
                                            .supportsReasoning = flag(entry, "reasoning"),
                                            .supportsVision = flag(entry, "vision")});
    }
    const QString defaultModel = text(document, "defaultModel");
    // Matched against the entries that were kept, so a default naming a dropped or unlisted model
    // leaves defaultModelID unset.
    for (const ModelOption &model : catalogue.models)
        if (model.id == defaultModel)
            catalogue.defaultModelID = defaultModel;
    co_return catalogue;
}

} // namespace halvern::CorvinaGeneration
