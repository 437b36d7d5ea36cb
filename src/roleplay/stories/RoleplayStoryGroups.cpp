/*
 * Turns a flat list of story sessions into dated sections and narrows such a list by a search
 * text. The functions share no state and change nothing in place: filtered runs matches on each
 * session and keeps the incoming order, groupedStories sorts and buckets what it is given, and
 * headerKey names a section. Filtering before grouping lets a section emptied by the search
 * disappear along with its heading.
 */
#include "RoleplayStoryGroups.h"

#include "model/search/TextFolding.h"

#include <algorithm>

namespace halvern::RoleplayStoryGroups {

qint64 updateSeconds(const RoleplaySession &session)
{
    // A session with neither key gets 0, so it sorts behind any positive time and is dated 1
    // January 1970.
    if (const std::optional<qint64> seconds = jsonInt("updated_at", session.raw))
        return *seconds;
    return jsonInt("updatedAt", session.raw).value_or(0);
}

QList<RoleplayStoryGroup> groupedStories(const QList<RoleplaySession> &sessions, const DayCalendar &calendar)
{
    QList<QPair<qint64, RoleplaySession>> sorted;
    sorted.reserve(sessions.size());
    for (const RoleplaySession &session : sessions)
        sorted.append({updateSeconds(session), session});
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // Indexed by the enum's numeric value, so there must be a slot for each value groupFor can
    // return.
    std::array<QList<RoleplaySession>, 4> buckets;
    for (const auto &[seconds, session] : sorted) {
        const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        // Appending in sorted order leaves each bucket newest first without a second sort.
        buckets[size_t(groupFor(date, calendar))].append(session);
    }
    QList<RoleplayStoryGroup> groups;
    for (RoleplayDateGroup group : allMacDateGroups)
        if (!buckets[size_t(group)].isEmpty())
            groups.append({group, buckets[size_t(group)]});
    return groups;
}

QString headerKey(RoleplayDateGroup group)
{
    switch (group) {
    case RoleplayDateGroup::today: return QStringLiteral("roleplay.group.today");
    case RoleplayDateGroup::yesterday: return QStringLiteral("roleplay.group.yesterday");
    case RoleplayDateGroup::week: return QStringLiteral("roleplay.group.week");
    case RoleplayDateGroup::earlier: return QStringLiteral("roleplay.group.earlier");
    }
    return {};
}

bool matches(const RoleplaySession &session, const QString &searchText)
{
    const QString needle = searchText.trimmed();
    if (needle.isEmpty())
        return true;
    // Folded once here and reused for the title and the names.
    const std::string folded = foldText(needle);
    if (foldedContains(session.title().toStdString(), folded))
        return true;
    const JSONValue participants = jsonArray("participants", session.roleplayConfig());
    // The entries are raw JSON, so each type is checked first: get<std::string>() throws on a
    // value that is not a string.
    return std::any_of(participants.cbegin(), participants.cend(), [&folded](const JSONValue &participant) {
        return participant.is_object() && participant.contains("name") && participant["name"].is_string()
               && foldedContains(participant["name"].get<std::string>(), folded);
    });
}

QList<RoleplaySession> filtered(const QList<RoleplaySession> &sessions, const QString &searchText)
{
    QList<RoleplaySession> kept;
    for (const RoleplaySession &session : sessions)
        if (matches(session, searchText))
            kept.append(session);
    return kept;
}

} // namespace halvern::RoleplayStoryGroups
