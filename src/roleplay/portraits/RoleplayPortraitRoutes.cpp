/*
 * Talks to the server about single portraits: pricing a target, generating it, reading its state
 * and fetching its image. Each call is a coroutine that builds path, method and body, awaits
 * RoleplayAPI and decodes the answer. Parameters are taken by value so that the coroutine owns
 * them while it is suspended, and errors surface where the caller awaits the task.
 */
#include "roleplay/portraits/RoleplayPortraitRoutes.h"

#include "providers/APIError.h"

namespace halvern::RoleplayPortraitRoutes {

// Every request names its arguments before co_await: g++ 12 destroys temporaries inside a
// co_await expression twice.

RoleplayPortrait requiredPortrait(const JSONObject &answer)
{
    // There are two ways to fail: the "portrait" object is missing, which requiredObject reports,
    // or it is there but does not decode, which is reported below. Callers therefore never receive
    // a half-filled portrait.
    const JSONObject object = RoleplayAPI::requiredObject(answer, "portrait");
    std::optional<RoleplayPortrait> portrait = RoleplayPortrait::fromJSON(object);
    if (!portrait)
        throw APIError(APIError::Case::invalidResponse);
    return *portrait;
}

QCoro::Task<RoleplayPortraitQuote> quote(RoleplayPortraitTarget target, QString token)
{
    QString path = QStringLiteral("roleplay/portraits/quote");
    QByteArray method("POST");
    // The body is the same target JSON that generate sends, so a price and a generation describe
    // the same picture as long as the caller passes an equal target.
    std::optional<JSONObject> body = target.json();
    QCoro::Task<JSONObject> call = RoleplayAPI::request(std::move(path), std::move(method), std::move(body),
                                                        std::move(token));
    const JSONObject answer = co_await std::move(call);
    co_return RoleplayPortraitQuote::fromJSON(answer);
}

QCoro::Task<RoleplayPortrait> generate(RoleplayPortraitTarget target, QString token)
{
    QString path = QStringLiteral("roleplay/portraits");
    QByteArray method("POST");
    std::optional<JSONObject> body = target.json();
    QCoro::Task<JSONObject> call = RoleplayAPI::request(std::move(path), std::move(method), std::move(body),
                                                        std::move(token));
    const JSONObject answer = co_await std::move(call);
    co_return requiredPortrait(answer);
}

QCoro::Task<RoleplayPortrait> fetch(QString id, QString token)
{
    // The id goes through idSegment so that it stays a single path segment and cannot add levels
    // to the route.
    QString path = QStringLiteral("roleplay/portraits/") + RoleplayAPI::idSegment(id);
    QByteArray method("GET");
    // An empty optional stands for a request without a body.
    std::optional<JSONObject> noBody;
    QCoro::Task<JSONObject> call = RoleplayAPI::request(std::move(path), std::move(method), std::move(noBody),
                                                        std::move(token));
    const JSONObject answer = co_await std::move(call);
    co_return requiredPortrait(answer);
}

QCoro::Task<RoleplayAPI::ImageData> image(QString id, QString token)
{
    QString path = QStringLiteral("roleplay/portraits/") + RoleplayAPI::idSegment(id) + QStringLiteral("/image");
    // This route answers with image data, not JSON, so it goes through imageData and skips
    // requiredPortrait.
    QCoro::Task<RoleplayAPI::ImageData> call = RoleplayAPI::imageData(std::move(path), std::move(token));
    co_return co_await std::move(call);
}

} // namespace halvern::RoleplayPortraitRoutes
