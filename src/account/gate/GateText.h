#pragma once

#include <QString>

namespace halvern::GateText {

// Characters as a reader counts them (user-perceived characters): "é" written as e plus an
// accent, or a flag, counts once.
qsizetype perceivedLength(const QString &text);

// Trimmed of white space and line breaks at both ends (what a pasted field loses).
QString trimmedFully(const QString &text);

} // namespace halvern::GateText
