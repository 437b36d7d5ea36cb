#pragma once

#include "platform/async/CancelToken.h"
#include "platform/net/HttpClient.h"
#include "roleplay/JSONValue.h"

#include <QCoroTask>

#include <chrono>

namespace halvern::RoleplayAPI {

// The pieces of the one request frame that the routes, the relay post and the story stream
// share (RoleplayAPI.h has the calls themselves).

// A request to the route with the bearer token, the interface language, `accept` and the idle
// time-out; throws APIError invalidBaseURL when no URL forms.
HttpRequest frameRequest(const QString &path, const QByteArray &method, const QString &token,
                         std::chrono::milliseconds timeout, const QByteArray &accept);
// Sets the JSON body and its Content-Type; throws JSONEncodingError for a non-finite number.
void setJSONBody(HttpRequest &http, const JSONObject &body);
// Sends and reads the whole answer (at most `maxBytes`); transport failures come mapped.
QCoro::Task<HttpResponse> send(HttpRequest http, qint64 maxBytes, CancelToken cancel);
// Sends and returns once the answer's head arrived; transport failures come mapped.
QCoro::Task<HttpStream> openTransfer(HttpRequest http, CancelToken cancel);

} // namespace halvern::RoleplayAPI
