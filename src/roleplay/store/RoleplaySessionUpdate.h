#pragma once

#include "roleplay/JSONValue.h"
#include "roleplay/RoleplaySession.h"

#include <QCoroTask>
#include <QPointer>

namespace halvern {

class RoleplayStore;
class RoleplayStory;

// Sends one change of a story's record (PATCH with `fields`, through the account's authorized
// request). On success the story, while it still exists, and the library hold the record the
// service returned, which is also the result; a reply without a "session" object fails.
QCoro::Task<RoleplaySession> updateStorySession(RoleplayStore &store, QPointer<RoleplayStory> story,
                                                QString sessionID, JSONObject fields);

} // namespace halvern
