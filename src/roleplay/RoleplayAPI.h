#pragma once

#include "platform/async/CancelToken.h"
#include "platform/errors/LocalizedError.h"
#include "roleplay/JSONValue.h"
#include "roleplay/RoleplayPortrait.h"
#include "roleplay/RoleplaySession.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

namespace halvern::RoleplayAPI {

// The service refused a roleplay call with a status other than 401. The description is the
// service's own text, shown as it is.
class ServerError : public LocalizedError {
public:
    ServerError(QString message, int status, std::optional<QString> code)
        : m_message(std::move(message)), m_status(status), m_code(std::move(code))
    {
    }
    QString message() const { return m_message; }
    int status() const { return m_status; }
    std::optional<QString> code() const { return m_code; }
    QString localizedDescription() const override { return m_message; }

    friend bool operator==(const ServerError &a, const ServerError &b)
    {
        return a.m_message == b.m_message && a.m_status == b.m_status && a.m_code == b.m_code;
    }

private:
    QString m_message;
    int m_status;
    std::optional<QString> m_code;
};

// An id that cannot name one record in a route: empty, "." or "..". Sent, it would address the
// collection or a parent route instead, so it is refused before anything is sent.
class InvalidIDError : public LocalizedError {
public:
    explicit InvalidIDError(QString id) : m_id(std::move(id)) {}
    QString id() const { return m_id; }
    QString localizedDescription() const override;

private:
    QString m_id;
};

// A picture the service sent that is larger than the app holds in memory; the text names the
// picture, not the provider, since that is what failed.
class PictureTooLargeError : public LocalizedError {
public:
    QString localizedDescription() const override;
};

// Idle time-outs (the longest wait for the next data). Tests shorten them.
struct Timeouts {
    std::chrono::milliseconds json = std::chrono::seconds(30);   // JSON calls and relay posts
    std::chrono::milliseconds image = std::chrono::seconds(60);  // reference and portrait images
    std::chrono::milliseconds stream = std::chrono::seconds(600); // the story stream
};
Timeouts &timeouts();

// Largest picture answer held in memory; tests lower it.
struct Limits {
    qint64 imageBytes = qint64(100) * 1024 * 1024;
};
Limits &limits();

// --- The request frame

// The address of a route: the service address + "workspace/api/" + the path, joined as text.
// Never resolved as a relative reference, which would fold "." and ".." segments.
// Throws APIError invalidBaseURL when no URL forms.
QUrl routeURL(const QString &path);

// Sends `method` to the route with the bearer token, "Accept: application/json" and the
// interface language; a body is sent as JSON with its Content-Type (an empty object is a
// body). Returns the answer's object for 200 to 299 (the empty object when the body is empty,
// not JSON or no object). Throws JSONEncodingError (nothing sent), error(status, body) for other
// statuses, and mapped transport errors; a cancelled token throws Cancelled.
QCoro::Task<JSONObject> request(QString path, QByteArray method, std::optional<JSONObject> body, QString token,
                                CancelToken cancel = {});

// The error of a failed answer: AccountError unauthorized for 401 (so the authorized request
// renews the token once), ServerError with the body's "error" (else the status phrase) and
// string "code" otherwise.
std::exception_ptr error(int status, const JSONObject &body);

// A transport failure in the client's terms: time-out, offline and unreachable server become
// APIError cases; a body over its limit is an invalid response; everything else (TLS
// failures included) passes unchanged.
std::exception_ptr mapTransportError(std::exception_ptr failure);

// The text as one path segment: path characters stay, "/" and the rest are percent-encoded.
QString pathSegment(const QString &text);
// pathSegment of a record id; throws InvalidIDError for "", "." and "..".
QString idSegment(const QString &id);
// A query value: query characters minus "&", "=", "+", "?" and "#" stay.
QString queryValue(const QString &text);
// Percent-encodes every character outside `allowed` minus `removing`, as its UTF-8 bytes.
QString percentEncode(const QString &text, const QByteArray &allowed, const QByteArray &removing);
// The URL path and query characters besides letters, digits and "-._~".
inline constexpr const char *pathCharacters = "!$&'()*+,;=:@/";
inline constexpr const char *queryCharacters = "!$&'()*+,;=:@/?";

// --- Routes (paths below "workspace/api/"; the token is the last argument)

struct ImageData {
    QByteArray bytes;
    std::optional<QByteArray> contentType;
};
// GET with "Accept: image/*" alone, no body, a 60 s idle time-out.
QCoro::Task<ImageData> imageData(QString path, QString token, CancelToken cancel = {});

QCoro::Task<QList<RoleCard>> fetchRoles(QString token);
// POST "roles" with the card's request body; the answer's "role" object is required.
QCoro::Task<RoleCard> saveRole(RoleCard role, QString token);
QCoro::Task<> deleteRole(QString id, QString token);
QCoro::Task<> promoteRole(QString id, QString token);
QCoro::Task<QList<RoleplaySession>> fetchSessions(QString token);

struct SessionWithMessages {
    RoleplaySession session;
    QList<RoleplayMessage> messages;
};
// The "session" object is required; "messages" reads as a list.
QCoro::Task<SessionWithMessages> fetchSession(QString id, QString token);
QCoro::Task<> deleteSession(QString id, QString token);
// Sends "{}" as the body.
QCoro::Task<> deleteMessage(QString id, QString token);
// "roleplay/portraits" with "roleId" then "sessionId" in the query when given (even empty).
QCoro::Task<QList<RoleplayPortrait>> fetchPortraits(std::optional<QString> roleID, std::optional<QString> sessionID,
                                                    QString token);
QCoro::Task<> deletePortrait(QString id, QString token);
// Relays model output for the service's model request: true for 200 to 299, false for any
// other status (401 too: relay posts never renew the token). Throws mapped transport errors.
QCoro::Task<bool> postModelRelay(QString requestID, JSONObject body, QString token, CancelToken cancel = {});

// The list under `key`: its object elements as records in order; empty when it is no array.
template<typename Record>
QList<Record> records(const JSONObject &answer, const char *key)
{
    QList<Record> list;
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_array())
        return list;
    for (const auto &element : *it)
        if (element.is_object())
            list.append(Record(element));
    return list;
}
// The object under `key`; APIError invalidResponse when it is missing or not an object.
JSONObject requiredObject(const JSONObject &answer, const char *key);

} // namespace halvern::RoleplayAPI
