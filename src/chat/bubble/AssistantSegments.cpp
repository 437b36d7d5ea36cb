/*
 * Cuts a flat list of message parts into the segments a reply is shown as, and offers two lookups
 * over the same list. Reasoning and ordinary calls collect in a run, which is flushed as soon as a
 * text part or a call that stands alone arrives. Result parts make no segment and do not end a
 * run.
 */
#include "AssistantSegments.h"

#include "ToolPresentation.h"

#include <algorithm>

namespace halvern {

namespace {

// A run with a tool call becomes one group; a run of reasoning alone shows each part by itself.
void flushRun(QList<MessagePart> &run, QList<AssistantSegment> &into)
{
    if (run.isEmpty())
        return;
    const bool hasCall = std::any_of(run.cbegin(), run.cend(), [](const MessagePart &p) { return p.toolCall() != nullptr; });
    if (hasCall)
        into << AssistantSegment::makeGroup(run);
    else
        for (const MessagePart &part : std::as_const(run))
            into << AssistantSegment::makeSingle(part);
    run.clear();
}

} // namespace

QList<AssistantSegment> assistantSegments(const QList<MessagePart> &parts)
{
    // Reasoning, two ordinary calls and then text give two segments: a group of three parts, and
    // the text.
    QList<AssistantSegment> segments;
    QList<MessagePart> run;
    for (const MessagePart &part : parts) {
        if (const QString *text = part.text()) {
            flushRun(run, segments);
            segments << AssistantSegment::makeText(*text);
        } else if (const ReasoningPart *reasoning = part.reasoning()) {
            // Empty reasoning is dropped without ending the run, so the calls around it stay in
            // one group.
            if (!reasoning->text.isEmpty())
                run << part;
        } else if (const ToolCallPart *call = part.toolCall()) {
            if (toolStandsAlone(call->name)) {
                flushRun(run, segments);
                segments << AssistantSegment::makeSingle(part);
            } else {
                run << part;
            }
        }
    }
    // Parts after the last text or stand-alone call are still waiting in the run and would be lost
    // without this.
    flushRun(run, segments);
    return segments;
}

QHash<QString, ToolResultPart> resultsByCallID(const QList<MessagePart> &parts)
{
    // If two results carry the same call id, the later one replaces the earlier.
    QHash<QString, ToolResultPart> results;
    for (const MessagePart &part : parts)
        if (const ToolResultPart *result = part.toolResult())
            results.insert(result->callID, *result);
    return results;
}

std::optional<QString> lastTodoCallID(const QList<MessagePart> &parts)
{
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        if (const ToolCallPart *call = it->toolCall(); call && call->name == QLatin1String("todowrite"))
            return call->id;
    return std::nullopt;
}

} // namespace halvern
