#pragma once

#include "model/values/MessagePart.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace halvern {

// One piece of an assistant reply as the chat draws it: a text, one part on its own (a lone
// tool call or reasoning that is next to no grouped call), or a run of tool calls with the
// reasoning between them.
struct AssistantSegment {
    enum class Kind { text, single, group };

    Kind kind = Kind::text;
    QString text;             // text
    QList<MessagePart> parts; // single: exactly one; group: at least one tool call

    static AssistantSegment makeText(const QString &text) { return {Kind::text, text, {}}; }
    static AssistantSegment makeSingle(const MessagePart &part) { return {Kind::single, {}, {part}}; }
    static AssistantSegment makeGroup(const QList<MessagePart> &parts) { return {Kind::group, {}, parts}; }

    friend bool operator==(const AssistantSegment &, const AssistantSegment &) = default;
};

// The reply's parts cut into segments, in display order. Results are not segments: a call
// finds its result by id.
QList<AssistantSegment> assistantSegments(const QList<MessagePart> &parts);

// Every result under its call id; a later result for the same id replaces an earlier one.
QHash<QString, ToolResultPart> resultsByCallID(const QList<MessagePart> &parts);

// The id of the newest to-do call, whose card is the one shown open.
std::optional<QString> lastTodoCallID(const QList<MessagePart> &parts);

} // namespace halvern
