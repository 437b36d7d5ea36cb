#include "model/values/MacDateGroup.h"

#include "model/records/ConversationRecord.h"

namespace halvern {

std::optional<MacDateGroup> macDateGroupFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return MacDateGroup(raw);
}

int DayCalendar::wholeDaysUntilNow(const QDateTime &date) const
{
    const QDateTime start = date.toTimeZone(zone);
    const QDateTime end = now.toTimeZone(zone);
    int days = int(start.date().daysTo(end.date()));
    // Step back while the start moved by that many calendar days overshoots the end, the way
    // a calendar counts whole days across a daylight-saving change.
    if (days > 0 && start.addDays(days) > end)
        --days;
    else if (days < 0 && start.addDays(days) < end)
        ++days;
    return days;
}

MacDateGroup groupFor(const QDateTime &date, const DayCalendar &calendar)
{
    // Moving dates into the zone is most of the cost of grouping a long list. A date more than
    // nine days back needs none: a change of offset lengthens a day by at most one day, so it
    // is neither today nor yesterday and at least 7 whole days ago in every zone.
    constexpr qint64 nineDays = 9 * 24 * 3600 * qint64(1000);
    if (date.isValid() && date.msecsTo(calendar.now) > nineDays)
        return MacDateGroup::earlier;
    const QDate day = date.toTimeZone(calendar.zone).date();
    const QDate today = calendar.now.toTimeZone(calendar.zone).date();
    if (day == today)
        return MacDateGroup::today;
    if (day == today.addDays(-1))
        return MacDateGroup::yesterday;
    if (!date.isValid())
        return MacDateGroup::earlier;
    return calendar.wholeDaysUntilNow(date) < 7 ? MacDateGroup::week : MacDateGroup::earlier;
}

QList<ConversationGroup> groupedConversations(const QList<ConversationRecord *> &conversations,
                                              const DayCalendar &calendar)
{
    std::array<QList<ConversationRecord *>, 4> buckets;
    for (ConversationRecord *conversation : conversations)
        buckets[size_t(groupFor(conversation->updatedAt(), calendar))].append(conversation);
    QList<ConversationGroup> groups;
    for (MacDateGroup group : allMacDateGroups)
        if (!buckets[size_t(group)].isEmpty())
            groups.append({group, buckets[size_t(group)]});
    return groups;
}

bool isBlankConversation(const ConversationRecord &conversation)
{
    return conversation.systemPrompt().isEmpty() && !conversation.hasMessages();
}

} // namespace halvern
