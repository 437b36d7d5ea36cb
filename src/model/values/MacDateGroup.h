#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QTimeZone>

#include <array>
#include <optional>

namespace halvern {

class ConversationRecord;

// The day groups of the chat list and the story list.
enum class MacDateGroup { today = 0, yesterday = 1, week = 2, earlier = 3 };

inline constexpr std::array<MacDateGroup, 4> allMacDateGroups{MacDateGroup::today, MacDateGroup::yesterday,
                                                             MacDateGroup::week, MacDateGroup::earlier};

std::optional<MacDateGroup> macDateGroupFromRaw(int raw);

// The calendar the grouping uses: calendar days in `zone`, counted up to `now`.
struct DayCalendar {
    QTimeZone zone = QTimeZone::systemTimeZone();
    // In UTC: a local date-time converts through mktime at every comparison, and grouping a
    // long list compares each date with it.
    QDateTime now = QDateTime::currentDateTimeUtc();

    // The user's calendar at this moment.
    static DayCalendar current() { return DayCalendar{}; }
    // Whole days from `date` to `now` (negative for a date after now): a day only counts once
    // the same wall-clock time has come round again, so 6 days 23 hours is 6.
    int wholeDaysUntilNow(const QDateTime &date) const;
};

// Today and yesterday are calendar days; then fewer than 7 whole days is `week`.
MacDateGroup groupFor(const QDateTime &date, const DayCalendar &calendar);

using ConversationGroup = QPair<MacDateGroup, QList<ConversationRecord *>>;

// Groups in the order today, yesterday, week, earlier, empty groups left out; each group
// keeps the given order of its conversations.
QList<ConversationGroup> groupedConversations(const QList<ConversationRecord *> &conversations,
                                              const DayCalendar &calendar = DayCalendar::current());

// No messages and an empty system prompt (white space is not empty).
bool isBlankConversation(const ConversationRecord &conversation);

} // namespace halvern
