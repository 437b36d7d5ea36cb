#pragma once

#include "agent/core/PermissionCenter.h"
#include "model/values/MessagePart.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace halvern {

// --- Permission bar ---

// The heading: the request's own title text, else the generic title with the tool name.
QString permissionBarTitle(const PermissionRequest &request);
// "always" is offered only where the engine would save the rule: not for the never key and not
// for the separate confirmation of a dangerous call.
bool permissionAlwaysOffered(const PermissionRequest &request);
QString permissionAlwaysHelp(const PermissionRequest &request);
// The detail with control, format and bidirectional characters replaced by visible escapes
// (line feeds kept), so a hidden right-to-left override or escape cannot disguise a command.
QString visibleControlCharacters(const QString &text);
// The detail as the closed bar shows it: beyond three lines, or too long for three lines, the
// middle is replaced by "…", so the end of a long command (often the part that matters) stays
// in sight.
constexpr qsizetype permissionDetailLines = 3;
constexpr qsizetype permissionDetailChars = 240;
QString middleCutDetail(const QString &text);

// --- Tool call card ---

enum class ToolCallStatus { running, waiting, done, error, denied, interrupted };
QString toolCallStatusName(ToolCallStatus status);

ToolCallStatus toolCallStatus(const ToolCallPart &call, const std::optional<ToolResultPart> &result,
                              const QUuid &conversationID, bool isGenerating, const PermissionCenter &permissions);
// A short text from the call's arguments, or nothing for tools without one.
std::optional<QString> toolCallSubtitle(const ToolCallPart &call);
// The arguments pretty-printed with sorted keys and unescaped slashes; else the raw input; else "{}".
QString toolCallInputText(const QString &input);

constexpr qsizetype toolOutputLimit = 4000;
// The first 4000 characters (grapheme clusters) and "\n…" when the output is longer.
QString cutToolOutput(const QString &output);

// What the expanded card shows, the first that applies.
enum class ToolCallDetails { todo, diff, command, input };
inline const QString diffMarker = QStringLiteral("--- diff ---\n");
ToolCallDetails toolCallDetails(const ToolCallPart &call, const std::optional<ToolResultPart> &result);
// The text after the first diff marker (empty when there is none).
QString toolCallDiff(const QString &output);

// --- Tool call group ---

// While generating, the last call without a result; nothing otherwise.
std::optional<ToolCallPart> runningToolCall(const QList<ToolCallPart> &calls,
                                            const QHash<QString, ToolResultPart> &results, bool isGenerating);
// Calls whose result failed; denied and interrupted calls are not failures.
int failedToolCallCount(const QList<ToolCallPart> &calls, const QHash<QString, ToolResultPart> &results);
// Whether the broker waits for the user's answer on exactly this call.
bool isWaitingForPermission(const ToolCallPart &call, const QUuid &conversationID, const PermissionCenter &permissions);

} // namespace halvern
