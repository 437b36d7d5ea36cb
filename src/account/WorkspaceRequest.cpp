/*
 * Sends JSON requests to the workspace routes and reduces each outcome to a JSON object or an
 * exception. request() builds the call, awaits the transport and passes a refused answer to
 * error(), which picks the exception type by status.
 */
#include "account/WorkspaceRequest.h"

#include "account/ServiceRequest.h"
#include "model/account/AccountError.h"
#include "platform/i18n/Localization.h"
#include "platform/net/HttpClient.h"
#include "providers/APIError.h"

namespace halvern::RoleplayAPI {

namespace {

// A 403 with {"error":"Full"} reads "Full"; with {"error":""}, a non-string "error" or a body that
// is no object it reads "HTTP 403".
QString errorText(int status, const nlohmann::json &body)
{
    const auto text = body.is_object() ? body.find("error") : body.end();
    if (body.is_object() && text != body.end() && text->is_string() && !text->get_ref<const std::string &>().empty())
        return QString::fromStdString(text->get<std::string>());
    return QStringLiteral("HTTP %1").arg(status);
}

} // namespace

std::exception_ptr error(int status, const nlohmann::json &body)
{
    if (status == 401)
        return std::make_exception_ptr(AccountError::unauthorized(errorText(status, body)));
    return std::make_exception_ptr(ServerError(status, errorText(status, body)));
}

QCoro::Task<nlohmann::json> request(QString path, QByteArray method, std::optional<nlohmann::json> body, QString token)
{
    HttpRequest http;
    http.url = AccountService::routeURL(QStringLiteral("workspace/api/") + path);
    if (!http.url.isValid())
        throw APIError(APIError::Case::invalidBaseURL);
    http.method = method;
    http.idleTimeout = std::chrono::seconds(30);
    http.maxBodyBytes = qint64(8) * 1024 * 1024;
    http.headers.set("Accept", "application/json");
    http.headers.set("Authorization", "Bearer " + token.toUtf8());
    http.headers.set("X-Halvern-Lang", currentLanguageCode().toUtf8());
    if (body) {
        http.headers.set("Content-Type", "application/json");
        http.body = QByteArray::fromStdString(body->dump());
    }
    const HttpResponse response = co_await Http::fetch(std::move(http));
    // Unreadable JSON becomes {} instead of an error, so the status alone decides below: a 502
    // carrying an HTML page is reported as "HTTP 502", and a 204 without a body returns {}.
    nlohmann::json object = response.json().value_or(nlohmann::json::object());
    if (!object.is_object())
        object = nlohmann::json::object();
    if (!response.isSuccess())
        std::rethrow_exception(error(response.status, object));
    co_return object;
}

} // namespace halvern::RoleplayAPI
