#include "roleplay/store/RoleplayStore.h"

#include "account/AccountSession.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/store/RoleplayServiceCall.h"

namespace halvern {

// Every request below is built as a named local before it is awaited: g++ 12 destroys
// temporaries inside a co_await expression twice.

namespace {

using Request = std::function<QCoro::Task<JSONObject>(QString)>;

QString sessionPath(const QString &sessionID)
{
    return QStringLiteral("sessions/") + RoleplayAPI::idSegment(sessionID);
}

// A character the story made for itself, which goes when the story goes.
bool isTemporaryFor(const RoleCard &role, const QString &sessionID)
{
    return role.isTemporary() && !role.originSessionID().isEmpty() && role.originSessionID() == sessionID;
}

} // namespace

QCoro::Task<RoleplaySession> RoleplayStore::createStory(QString title, QString model, JSONObject config)
{
    JSONObject body = JSONObject::object();
    body["kind"] = "roleplay";
    setString(title, "title", body);
    setString(model, "model", body);
    body["roleplayConfig"] = config;
    const Request create = roleplayServiceCall(QStringLiteral("sessions"), "POST", std::move(body));
    QCoro::Task<JSONObject> creating = m_account.authorizedRequest<JSONObject>(create);
    const JSONObject answer = co_await std::move(creating);
    const RoleplaySession session(RoleplayAPI::requiredObject(answer, "session"));

    const QList<RoleplayParticipant> characters = RoleplaySession::characterParticipants(config);
    if (characters.size() >= 2) {
        // A group story's opening scene is written by the service when the chat screen first
        // opens it.
        pendingOpenings.insert(session.id());
    } else {
        for (const RoleplayParticipant &character : characters) {
            const QString opening = RoleCard(character.raw).openingMessage();
            if (opening.isEmpty())
                continue;
            JSONObject line = JSONObject::object();
            line["role"] = "assistant";
            setString(opening, "content", line);
            setString(character.id(), "participantId", line);
            try {
                const Request post = roleplayServiceCall(sessionPath(session.id()) + QStringLiteral("/messages"), "POST",
                                                 std::move(line));
                QCoro::Task<JSONObject> posting = m_account.authorizedRequest<JSONObject>(post);
                co_await std::move(posting);
            } catch (...) {
                // The story stands without its opening line; the user can still start it.
            }
        }
    }
    upsertSession(session, true);
    co_return session;
}

QCoro::Task<> RoleplayStore::renameSession(QString sessionID, QString title)
{
    JSONObject body = JSONObject::object();
    setString(title, "title", body);
    const Request rename = roleplayServiceCall(sessionPath(sessionID), "PATCH", std::move(body));
    QCoro::Task<JSONObject> renaming = m_account.authorizedRequest<JSONObject>(rename);
    const JSONObject answer = co_await std::move(renaming);
    const RoleplaySession session(RoleplayAPI::requiredObject(answer, "session"));
    upsertSession(session, false);
    if (RoleplayStory *story = m_stories.value(sessionID))
        story->setSession(session);
}

QCoro::Task<> RoleplayStore::deleteSession(QString sessionID)
{
    // The turn stops before the story goes, and stays stopped when the deletion fails.
    if (RoleplayStory *story = m_stories.value(sessionID); story && story->task())
        story->task()->cancel();
    const auto remove =
        withoutResult([sessionID](QString token) { return RoleplayAPI::deleteSession(sessionID, std::move(token)); });
    QCoro::Task<bool> removing = m_account.authorizedRequest<bool>(remove);
    co_await std::move(removing);

    QList<RoleplaySession> sessions = m_sessions;
    sessions.removeIf([&sessionID](const RoleplaySession &session) { return session.id() == sessionID; });
    setSessions(sessions);
    // Like one the library let go of: a turn stopped above ends without a reload, a recovery
    // or a cost poll, and the object goes once nothing runs on it.
    if (RoleplayStory *story = m_stories.take(sessionID))
        story->retire();
    const auto temporary = [&sessionID](const RoleCard &role) { return isTemporaryFor(role, sessionID); };
    if (std::any_of(m_roles.cbegin(), m_roles.cend(), temporary)) {
        QList<RoleCard> roles = m_roles;
        roles.removeIf(temporary);
        setRoles(roles);
    }
}

} // namespace halvern
