#pragma once

#include "CodePanelValues.h"

#include "agent/todo/TodoWriteTool.h"

#include <QList>
#include <QString>

#include <optional>

namespace halvern::PanelArithmetic {

// Completed items over the items not cancelled; 0 when none counts.
double todoProgress(const QList<TodoWriteTool::Item> &items);
// The ring's number: the progress in percent, halves rounded away from zero.
int progressPercent(double progress);
// The content of the first item in progress, in list order.
std::optional<QString> currentTodo(const QList<TodoWriteTool::Item> &items);
// The key of the status line under the ring.
QString todoStatusKey(const QList<TodoWriteTool::Item> &items, bool isGenerating);
// (completed, not cancelled): the to-do section's subtitle numbers.
std::pair<int, int> todoCounts(const QList<TodoWriteTool::Item> &items);

// How many of the five blocks are green and how many red; both 0 for no change at all.
std::pair<int, int> statBarBlocks(int added, int removed);
// "+3" and "−2" (the minus sign, never a hyphen).
QString addedText(int added);
QString removedText(int removed);

// The badge of the header: what the agent is doing right now.
enum class Status { waiting, running, idle };
Status status(bool hasPendingRequest, bool isGenerating);
QString statusKey(Status status);

// `path` with the home folder shown as "~", only when it lies below the home folder.
QString abbreviatedPath(const QString &path, const QString &home);
QString lastPathComponent(const QString &path);
// The relative path without its last component; empty for a file at the top.
QString folderPart(const QString &relativePath);

// The note after a command line; empty when its state has none.
QString commandNote(const CodePanelCommand::State &state);
// The output box's text: the first 8,000 user-perceived characters of a non-empty output,
// nothing when there is no output to show.
std::optional<QString> shownOutput(const std::optional<QString> &output);
inline constexpr int kShownOutputGraphemes = 8000;

// The prompt a user message gives the turns after it: its first non-empty line, trimmed of
// spaces and tabs.
QString promptLine(const QString &content);

} // namespace halvern::PanelArithmetic
