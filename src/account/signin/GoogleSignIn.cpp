/*
 * Talks to the service for the Google sign-in and builds the address the browser is sent to. A
 * sign-in passes through in a fixed order: the provider is read from the service's status, a flow
 * token is requested to serve as the OAuth state, the authorization URL carries both to the
 * browser, and the code and state that come back are exchanged for the sign-in answer. Nothing is
 * kept between these calls, so the caller carries provider and state from step to step.
 */
#include "account/signin/GoogleSignIn.h"

#include "account/ServiceRequest.h"
#include "model/account/AccountError.h"
#include "model/account/AccountService.h"
#include "platform/i18n/Localization.h"

#include <QUrlQuery>

namespace halvern::AccountService {

namespace {

// A missing member and one of another type both come back as no value. An empty string counts as
// present, so callers that need text test for it themselves.
std::optional<QString> stringMember(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

void throwGoogleFailed()
{
    throw AccountError::message(localized(QStringLiteral("welcome.google.failed")));
}

std::optional<OAuthProvider> googleProviderFromStatus(const nlohmann::json &data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto list = data.find("custom_oauth_providers");
    if (list == data.end() || !list->is_array())
        return std::nullopt;
    // The whole list is checked before any entry is used: a single element that is not an object,
    // even one after a good "google" entry, leaves no provider.
    for (const auto &entry : *list)
        if (!entry.is_object())
            return std::nullopt;
    for (const auto &entry : *list) {
        // An entry without a text "slug" compares as unequal here and is passed over like any
        // other provider.
        if (stringMember(entry, "slug") != QStringLiteral("google"))
            continue;
        const auto clientID = stringMember(entry, "client_id");
        const auto endpointText = stringMember(entry, "authorization_endpoint");
        if (!clientID || clientID->isEmpty() || !endpointText)
            return std::nullopt;
        const QUrl endpoint(*endpointText, QUrl::StrictMode);
        if (!endpoint.isValid() || endpoint.isEmpty())
            return std::nullopt;
        // Absent, non-text and empty scopes all fall back to the default list.
        const QString scopes = stringMember(entry, "scopes").value_or(QString());
        return OAuthProvider{*clientID, endpoint, scopes.isEmpty() ? QStringLiteral("openid profile email") : scopes};
    }
    return std::nullopt;
}

QCoro::Task<std::optional<OAuthProvider>> googleOAuthProvider()
{
    try {
        Request call{.path = QStringLiteral("api/status")};
        const nlohmann::json data = co_await request(std::move(call));
        co_return googleProviderFromStatus(data);
    } catch (const std::exception &) {
        // Without an answer Google is simply not offered.
        co_return std::nullopt;
    }
}

QCoro::Task<QString> requestOAuthState()
{
    Request call{.path = QStringLiteral("api/oauth/state"),
                 .body = StringBody{{QStringLiteral("provider"), QStringLiteral("google")},
                                    {QStringLiteral("intent"), QStringLiteral("login")}}};
    const nlohmann::json data = co_await request(std::move(call));
    const auto token = data.is_object() ? stringMember(data, "flow_token") : std::nullopt;
    if (!token || token->isEmpty())
        throwGoogleFailed();
    co_return *token;
}

QCoro::Task<SignInAnswer> exchangeGoogleCode(QString code, QString state)
{
    // The path is joined as text, so the encoding is what keeps a "&" or "=" inside the code from
    // starting a new query item.
    Request call{.path = QStringLiteral("api/oauth/google?code=") + strictQueryValue(code)
                     + QStringLiteral("&state=") + strictQueryValue(state)};
    const nlohmann::json data = co_await request(std::move(call));
    co_return parseSignInAnswer(data, QString());
}

QString googleRedirectAddress(const QUrl &base)
{
    // Only the slashes at the ends go: a base ending in "/app//" gives "/app/oauth/google",
    // without a doubled slash before the redirect path.
    QString text = base.toString(QUrl::FullyEncoded);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u'/')
        ++start;
    while (end > start && text.at(end - 1) == u'/')
        --end;
    return text.mid(start, end - start) + QLatin1String(googleRedirectPath);
}

std::optional<QUrl> googleAuthorizationURL(const OAuthProvider &provider, const QString &state, const QUrl &base)
{
    QUrl url = provider.authorizationEndpoint;
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    const QueryItems added{{QStringLiteral("client_id"), provider.clientID},
                           {QStringLiteral("redirect_uri"), googleRedirectAddress(base)},
                           {QStringLiteral("response_type"), QStringLiteral("code")},
                           {QStringLiteral("scope"), provider.scopes},
                           {QStringLiteral("state"), state},
                           {QStringLiteral("prompt"), QStringLiteral("select_account")}};
    // Values are encoded strictly so "+", "&" and "=" in them arrive as typed.
    QString encoded = url.hasQuery() ? url.query(QUrl::FullyEncoded) : QString();
    // The names are fixed letters and underscores and need no encoding. An endpoint query "a=1"
    // becomes "a=1&client_id=…", while an endpoint without one starts directly with "client_id=…".
    for (const auto &[name, value] : added) {
        if (!encoded.isEmpty())
            encoded += u'&';
        encoded += name + u'=' + strictQueryValue(value);
    }
    // The text is already percent-encoded. StrictMode does not repair malformed input but leaves
    // the URL invalid, which the next check turns into no result.
    url.setQuery(encoded, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> queryValue(const QString &name, const QueryItems &items)
{
    for (const auto &[itemName, value] : items)
        if (itemName == name)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    return std::nullopt;
}

QueryItems queryItemsOf(const QUrl &url)
{
    if (!url.hasQuery())
        return {};
    // Percent sequences are decoded, but a "+" stays a plus, because QUrlQuery does not read it as
    // a space.
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

} // namespace halvern::AccountService
