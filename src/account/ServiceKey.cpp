/*
 * Finds the service key of a signed-in account and the chat models that go with a key.
 * resolveServiceKey works in up to three requests: the profile for a default token id, the token
 * list if there is none, and a post that reveals the key for the id. curatedChatModels prefers the
 * service's catalogue and turns to the plain model listing when fetching the catalogue fails,
 * unless the failure is a provider error.
 */
#include "account/ServiceKey.h"

#include "account/ServiceRequest.h"
#include "model/account/AccountError.h"
#include "model/account/AccountService.h"
#include "model/account/JsonNumber.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"
#include "providers/APIError.h"
#include "providers/ModelListing.h"

namespace halvern::AccountService {

namespace {

// The item of the token list whose key is used: the first default, else the first enabled,
// else the first.
const nlohmann::json *chosenItem(const nlohmann::json &items)
{
    // The checks run in this order for a reason: value() throws on a non-object, and the const
    // operator[] must not meet a missing member. The null default makes a missing "is_default"
    // fail is_boolean().
    for (const nlohmann::json &item : items)
        if (item.is_object() && item.value("is_default", nlohmann::json()).is_boolean() && item["is_default"].get<bool>())
            return &item;
    for (const nlohmann::json &item : items)
        if (item.is_object() && integerMember("status", item) == 1)
            return &item;
    // Needs a non-empty list, which the caller has checked. The item may still be something other
    // than an object, so the caller tests that before reading the id.
    return &items.front();
}

} // namespace

QString withKeyPrefix(const QString &key)
{
    const QString prefix = QString::fromLatin1(serviceKeyPrefix);
    // "abc" becomes "sk-abc", while "sk-abc" stays as it is.
    return key.startsWith(prefix) ? key : prefix + key;
}

QCoro::Task<QString> resolveServiceKey(QString token)
{
    Request self{.path = QStringLiteral("api/user/self"), .token = token};
    const nlohmann::json profile = co_await request(std::move(self));
    std::optional<qint64> id = integerMember("default_token_id", profile);
    // An id of 0 counts as no default, just like a missing one.
    if (!id || *id == 0) {
        Request list{.path = QStringLiteral("api/token/?p=1&size=100"), .token = token};
        const nlohmann::json page = co_await request(std::move(list));
        const auto items = page.find("items");
        if (items == page.end() || !items->is_array() || items->empty())
            throw AccountError(AccountError::Kind::noDefaultKey);
        const nlohmann::json *item = chosenItem(*items);
        // The item points into page, so the id is copied out before page goes out of scope.
        id = item->is_object() ? integerMember("id", *item) : std::nullopt;
        if (!id || *id == 0)
            throw AccountError(AccountError::Kind::noDefaultKey);
    }
    // For id 7 this posts to "api/token/7/key". The method is named because a request without a
    // string body would default to GET.
    Request reveal{.path = QStringLiteral("api/token/%1/key").arg(*id),
                   .method = QByteArray("POST"),
                   .token = token,
                   .rawBody = QByteArray()};
    const nlohmann::json answer = co_await request(std::move(reveal));
    const auto key = answer.find("key");
    if (key == answer.end() || !key->is_string() || key->get_ref<const std::string &>().empty())
        throw AccountError(AccountError::Kind::noDefaultKey);
    co_return withKeyPrefix(QString::fromStdString(key->get<std::string>()));
}

QCoro::Task<CorvinaGeneration::ChatModelCatalogue> curatedChatModels(QString key)
{
    CorvinaGeneration::ChatModelCatalogue catalogue;
    // C++ does not allow co_await inside a catch handler, so the handlers only set this flag and
    // the fallback request runs after them.
    bool fallBack = false;
    try {
        catalogue = co_await CorvinaGeneration::fetchModels(key);
    } catch (const APIError &error) {
        // A provider error goes to the caller as it is; other API errors lead to the fallback.
        if (error.which() == APIError::Case::provider)
            throw;
        qCCritical(networkLog).noquote() << "Curated chat models unavailable:" << error.localizedDescription();
        fallBack = true;
    } catch (...) {
        qCCritical(networkLog).noquote() << "Curated chat models unavailable:" << describeError(std::current_exception());
        fallBack = true;
    }
    if (fallBack) {
        const QString baseURL = serviceBaseURL().toString();
        CorvinaGeneration::ChatModelCatalogue listed;
        listed.models = co_await AIService::listModels(ProviderKind::custom, ProviderCategory::chat, baseURL, key);
        co_return listed;
    }
    // Applies to the catalogue only; a fallback list has been returned above without this check.
    if (catalogue.models.isEmpty())
        throw APIError::provider(localizedFormat(QStringLiteral("api.error.noModelsForCategory"),
                                                 {localized(QStringLiteral("category.chat"))}));
    co_return catalogue;
}

} // namespace halvern::AccountService
