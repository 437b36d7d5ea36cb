#pragma once

#include "model/values/StoredEnums.h"
#include "platform/net/HttpTypes.h"

#include <QString>
#include <QUrl>

// Where a provider's requests go: the user's base URL joined with an API path.
namespace halvern::AIService {

// Joins `base` (trimmed; http or https with a host) and `path`. A base already ending in a
// version segment ("v1", "v4") takes the path without its "v1/"; a base ending in "api/v3"
// takes it without a repeated "api/v3/". Port, user, query and fragment of the base stay.
// Throws APIError invalidBaseURL.
QUrl endpointURL(const QString &base, const QString &path);

// The GET of a provider's model list, with the kind's auth header; the key is sent as given.
HttpRequest modelListRequest(const QUrl &url, ProviderKind kind, const QString &apiKey);

// Whether `host` is `domain` or lies below it: whole labels only, so "notopenai.com" is not
// "openai.com". Both are compared lower-cased.
bool hostIsWithin(const QString &host, const QString &domain);

// The lower-cased host of a base URL; empty when it does not parse or has none.
QString baseHost(const QString &baseURL);

} // namespace halvern::AIService
