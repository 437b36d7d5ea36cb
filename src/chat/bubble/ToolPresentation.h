#pragma once

#include "model/values/MessagePart.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace halvern {

// How a tool call is named and counted wherever the chat shows one: every view takes its title,
// icon, one-line summary and group category from here, keyed by the call's function name.

QString toolTitle(const QString &name);
// A platform symbol name from the icon table.
QString toolIcon(const QString &name);
// The key of the localised "%lld …" text that counts calls of this kind in a group's summary.
QString toolGroupCategory(const QString &name);
// Calls of these tools are shown on their own, never inside a group.
bool toolStandsAlone(const QString &name);

// The title, then " · " and the first string argument among description (when not empty),
// path, pattern, url and command. Not cut: the views limit it to one line.
QString toolCallSummary(const QString &name, const QString &input);
// The counts per category in order of first appearance, joined by the localised separator,
// then the failed text when `failedCount` > 0. Writes and edits count once per file.
QString toolGroupSummary(const QList<ToolCallPart> &calls, int failedCount);

// How a line of a unified diff is coloured: file headers and hunk lines quiet, additions green
// and removals red on a faint background of their colour, every other line plain. Inside a hunk
// only the first character counts, so a removed "--x" line is red and an added "++x" green.
enum class DiffLineStyle { primary, secondary, added, removed };
DiffLineStyle diffLineStyle(const QString &line, bool inHunk = false);
// The style of every line of a diff; hunks start at the first "@@" line.
QList<DiffLineStyle> diffLineStyles(const QStringList &lines);
// "primary", "secondary", "added" or "removed", for views.
QString diffLineStyleName(DiffLineStyle style);

} // namespace halvern
