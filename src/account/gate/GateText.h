#pragma once

#include <QString>
#include <QStringList>

namespace halvern::GateText {

// Characters as a reader counts them (user-perceived characters): "é" written as e plus an
// accent, or a flag, counts once.
qsizetype perceivedLength(const QString &text);

// Trimmed of white space and line breaks at both ends (what a pasted field loses).
QString trimmedFully(const QString &text);

// The text of `key` split at every line feed, empty pieces kept: the lines of an information
// popover, where two feeds in a row give an empty line.
QStringList localizedLines(const QString &key);

} // namespace halvern::GateText
