#pragma once

#include "model/values/MacDateGroup.h"
#include "roleplay/RoleplaySession.h"

#include <QList>
#include <QPair>

namespace halvern {

// The sidebar's date headings of the story list: the chat list's day groups.
using RoleplayDateGroup = MacDateGroup;
using RoleplayStoryGroup = QPair<RoleplayDateGroup, QList<RoleplaySession>>;

namespace RoleplayStoryGroups {

// "updated_at", else "updatedAt", as whole seconds since 1970; 0 when neither is a number.
qint64 updateSeconds(const RoleplaySession &session);
// Newest first by update time (stable: equal times keep their order), then grouped by the chat
// list's date rule; groups in the order today, yesterday, week, earlier, empty ones left out.
QList<RoleplayStoryGroup> groupedStories(const QList<RoleplaySession> &sessions,
                                         const DayCalendar &calendar = DayCalendar::current());
// The heading text key of a group.
QString headerKey(RoleplayDateGroup group);
// The story search: the trimmed text against the title and the participants' names, folded
// for case and accents. A blank text keeps every story.
bool matches(const RoleplaySession &session, const QString &searchText);
QList<RoleplaySession> filtered(const QList<RoleplaySession> &sessions, const QString &searchText);

} // namespace RoleplayStoryGroups

} // namespace halvern
