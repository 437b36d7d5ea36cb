#pragma once

#include "roleplay/RoleplayAPI.h"

namespace halvern::RoleplayPortraitRoutes {

// The portrait routes an album needs beyond the list and the delete of RoleplayAPI: the price
// of a target, a generation and one picture. The token is the last argument.

// POST "roleplay/portraits/quote" with the target body; the quote keys sit at the top level.
QCoro::Task<RoleplayPortraitQuote> quote(RoleplayPortraitTarget target, QString token);
// POST "roleplay/portraits" with the target body (the quote is not sent).
QCoro::Task<RoleplayPortrait> generate(RoleplayPortraitTarget target, QString token);
// GET "roleplay/portraits/" + the id as one path segment.
QCoro::Task<RoleplayPortrait> fetch(QString id, QString token);
// GET "roleplay/portraits/" + the id + "/image".
QCoro::Task<RoleplayAPI::ImageData> image(QString id, QString token);

// The "portrait" of an answer; APIError invalidResponse when it is missing or does not decode.
RoleplayPortrait requiredPortrait(const JSONObject &answer);

} // namespace halvern::RoleplayPortraitRoutes
