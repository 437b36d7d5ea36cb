/*
 * Wraps the service's routes in coroutines: each builds a path, sends it and, where the answer
 * matters, turns the JSON into typed values. All but postModelRelay go through call and on to
 * request, so a transport failure or error status arrives as an exception. Ids pass through
 * idSegment while the path is built, so an unusable id throws before anything is sent. Only
 * postModelRelay takes a cancel token and reports a refused request as a result.
 */
#include "roleplay/RoleplayAPI.h"
#include "roleplay/RoleplayFrame.h"

#include "platform/net/HttpClient.h"
#include "providers/APIError.h"

namespace halvern::RoleplayAPI {

// Every call below names its arguments before co_await: g++ 12 destroys temporaries inside a
// co_await expression twice.

namespace {

// The method is copied into the byte array request expects. The token is created here and no
// caller holds it, so callers have no means to cancel these calls.
QCoro::Task<JSONObject> call(QString path, const char *method, std::optional<JSONObject> body, QString token)
{
    QByteArray verb(method);
    CancelToken never;
    co_return co_await request(std::move(path), std::move(verb), std::move(body), std::move(token), std::move(never));
}

} // namespace

QCoro::Task<QList<RoleCard>> fetchRoles(QString token)
{
    QString path = QStringLiteral("roles");
    std::optional<JSONObject> noBody;
    const JSONObject answer = co_await call(std::move(path), "GET", std::move(noBody), std::move(token));
    co_return records<RoleCard>(answer, "roles");
}

QCoro::Task<RoleCard> saveRole(RoleCard role, QString token)
{
    std::optional<JSONObject> body = role.requestBody();
    QString path = QStringLiteral("roles");
    const JSONObject answer = co_await call(std::move(path), "POST", std::move(body), std::move(token));
    // The returned card is built from the service's answer, not from the argument. An answer
    // without a "role" object throws, although the service may already have stored the card.
    co_return RoleCard(requiredObject(answer, "role"));
}

// The answer is discarded, but request has still checked its status, so finishing without an
// exception means the service reported success.
QCoro::Task<> deleteRole(QString id, QString token)
{
    QString path = QStringLiteral("roles/") + idSegment(id);
    std::optional<JSONObject> noBody;
    co_await call(std::move(path), "DELETE", std::move(noBody), std::move(token));
}

// Posts without a body; the role is named by the path alone.
QCoro::Task<> promoteRole(QString id, QString token)
{
    QString path = QStringLiteral("roles/") + idSegment(id) + QStringLiteral("/promote");
    std::optional<JSONObject> noBody;
    co_await call(std::move(path), "POST", std::move(noBody), std::move(token));
}

QCoro::Task<QList<RoleplaySession>> fetchSessions(QString token)
{
    QString path = QStringLiteral("sessions?kind=roleplay");
    std::optional<JSONObject> noBody;
    const JSONObject answer = co_await call(std::move(path), "GET", std::move(noBody), std::move(token));
    co_return records<RoleplaySession>(answer, "sessions");
}

QCoro::Task<SessionWithMessages> fetchSession(QString id, QString token)
{
    QString path = QStringLiteral("sessions/") + idSegment(id);
    std::optional<JSONObject> noBody;
    const JSONObject answer = co_await call(std::move(path), "GET", std::move(noBody), std::move(token));
    // The "session" object is mandatory: if it is missing or not an object, the whole call fails
    // with invalidResponse, whatever "messages" holds.
    co_return SessionWithMessages{RoleplaySession(requiredObject(answer, "session")),
                                  records<RoleplayMessage>(answer, "messages")};
}

QCoro::Task<> deleteSession(QString id, QString token)
{
    QString path = QStringLiteral("sessions/") + idSegment(id);
    std::optional<JSONObject> noBody;
    co_await call(std::move(path), "DELETE", std::move(noBody), std::move(token));
}

QCoro::Task<> deleteMessage(QString id, QString token)
{
    QString path = QStringLiteral("messages/") + idSegment(id);
    // Unlike the other deletes here, this one sends an empty JSON object, and with it a JSON
    // Content-Type.
    std::optional<JSONObject> empty = JSONObject::object();
    co_await call(std::move(path), "DELETE", std::move(empty), std::move(token));
}

QCoro::Task<QList<RoleplayPortrait>> fetchPortraits(std::optional<QString> roleID, std::optional<QString> sessionID,
                                                    QString token)
{
    // Filters are joined only when present: role "r1" and session "s1" give
    // "?roleId=r1&sessionId=s1", and neither gives the bare path. An optional holding an empty
    // string still counts as present and adds "roleId=".
    QStringList items;
    if (roleID)
        items << QStringLiteral("roleId=") + queryValue(*roleID);
    if (sessionID)
        items << QStringLiteral("sessionId=") + queryValue(*sessionID);
    QString path = QStringLiteral("roleplay/portraits");
    if (!items.isEmpty())
        path += u'?' + items.join(u'&');
    std::optional<JSONObject> noBody;
    const JSONObject answer = co_await call(std::move(path), "GET", std::move(noBody), std::move(token));
    QList<RoleplayPortrait> portraits;
    // A missing or mistyped list reads as no portraits instead of an error, in contrast to the
    // required objects of the role and session calls.
    const auto list = answer.find("portraits");
    if (list == answer.end() || !list->is_array())
        co_return portraits;
    // Entries that are not objects or that fromJSON rejects are skipped, so one bad record doesn't
    // cost the rest. The order of the answer is kept.
    for (const auto &element : *list)
        if (auto portrait = element.is_object() ? RoleplayPortrait::fromJSON(element) : std::nullopt)
            portraits.append(std::move(*portrait));
    co_return portraits;
}

QCoro::Task<> deletePortrait(QString id, QString token)
{
    QString path = QStringLiteral("roleplay/portraits/") + idSegment(id);
    std::optional<JSONObject> noBody;
    co_await call(std::move(path), "DELETE", std::move(noBody), std::move(token));
}

// A non-success status gives false, while failing to open the transfer throws. Callers need to
// handle both.
QCoro::Task<bool> postModelRelay(QString requestID, JSONObject body, QString token, CancelToken cancel)
{
    HttpRequest http = frameRequest(QStringLiteral("chat/model-relay/") + idSegment(requestID), "POST", token,
                                    timeouts().json, "application/json");
    setJSONBody(http, body);
    std::optional<HttpStream> stream;
    stream.emplace(co_await openTransfer(std::move(http), cancel));
    // Only the status counts. A short answer is read to its end so the connection stays
    // usable; anything longer is dropped with the transfer.
    const bool accepted = stream->isSuccess();
    // The result is already settled, so a failure while draining is swallowed: a success status
    // followed by a lost connection still gives true. Cancellation is passed on all the same.
    try {
        co_await stream->readUpTo(qint64(64) * 1024);
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
    }
    co_return accepted;
}

} // namespace halvern::RoleplayAPI
