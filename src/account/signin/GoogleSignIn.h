#pragma once

#include "account/SignIn.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern::AccountService {

// The Google OAuth client the service publishes in its status.
struct OAuthProvider {
    QString clientID;            // never empty
    QUrl authorizationEndpoint;
    QString scopes;              // "openid profile email" when the service gives none

    friend bool operator==(const OAuthProvider &, const OAuthProvider &) = default;
};

// The path the authorization endpoint sends the browser back to, below the service's base.
inline constexpr const char *googleRedirectPath = "/oauth/google";

// The first entry of "custom_oauth_providers" whose "slug" is "google", when it is usable; a
// later entry never stands in for an unusable first one.
std::optional<OAuthProvider> googleProviderFromStatus(const nlohmann::json &data);
// Reads "api/status" anew; every failure gives no provider.
QCoro::Task<std::optional<OAuthProvider>> googleOAuthProvider();
// Posts {"provider":"google","intent":"login"} to "api/oauth/state" and returns the non-empty
// "flow_token". Throws the request's errors, or "welcome.google.failed" without a token.
QCoro::Task<QString> requestOAuthState();
// GETs "api/oauth/google?code=…&state=…" (both strictly encoded, so "+" stays a plus) and
// reads the sign-in answer with an empty fallback name.
QCoro::Task<SignInAnswer> exchangeGoogleCode(QString code, QString state);

using QueryItems = QList<QPair<QString, QString>>;

// The base address without leading and trailing "/", followed by the redirect path.
QString googleRedirectAddress(const QUrl &base);
// The endpoint's own query items followed by client_id, redirect_uri, response_type, scope,
// state and prompt. None when the endpoint or the result is not a usable URL.
std::optional<QUrl> googleAuthorizationURL(const OAuthProvider &provider, const QString &state, const QUrl &base);
// The first item named `name`, when its value is not empty; later items of that name are not read.
std::optional<QString> queryValue(const QString &name, const QueryItems &items);
// The query items of `url`, decoded; none when it has no query.
QueryItems queryItemsOf(const QUrl &url);

// The "welcome.google.failed" error every unusable step of the Google sign-in ends with.
[[noreturn]] void throwGoogleFailed();

} // namespace halvern::AccountService
