#include "roleplay/store/RoleplaySessionUpdate.h"

#include "account/AccountSession.h"
#include "roleplay/store/RoleplayServiceCall.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

namespace halvern {

QCoro::Task<RoleplaySession> updateStorySession(RoleplayStore &store, QPointer<RoleplayStory> story,
                                                QString sessionID, JSONObject fields)
{
    const QString path = QStringLiteral("sessions/") + RoleplayAPI::idSegment(sessionID);
    const std::function<QCoro::Task<JSONObject>(QString)> patch = roleplayServiceCall(path, "PATCH", std::move(fields));
    // A story that takes no more work (let go of, or its session ended) has nothing saved for it;
    // one already gone cannot tell which account's session it was of, so nothing is sent.
    if (!story)
        throw Cancelled();
    const auto call = story->guarded(patch);
    QCoro::Task<JSONObject> sending = store.account().authorizedRequest<JSONObject>(call);
    const JSONObject answer = co_await std::move(sending);
    const RoleplaySession updated(RoleplayAPI::requiredObject(answer, "session"));
    // A closed sheet's save still reaches the story and the library.
    if (story)
        story->setSession(updated);
    store.upsertSession(updated, false);
    co_return updated;
}

} // namespace halvern
