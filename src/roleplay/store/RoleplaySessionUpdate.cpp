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
    const auto patch = roleplayServiceCall(path, "PATCH", std::move(fields));
    QCoro::Task<JSONObject> sending = store.account().authorizedRequest<JSONObject>(patch);
    const JSONObject answer = co_await std::move(sending);
    const RoleplaySession updated(RoleplayAPI::requiredObject(answer, "session"));
    // A closed sheet's save still reaches the story and the library.
    if (story)
        story->setSession(updated);
    store.upsertSession(updated, false);
    co_return updated;
}

} // namespace halvern
