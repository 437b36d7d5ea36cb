#pragma once

#include <QList>
#include <QString>

class QRegularExpression;

namespace halvern {

// One piece of a character's line: spoken dialogue, or a stage direction such as "(smiles)".
struct RoleplaySegment {
    bool isAction = false;
    // Without its delimiters and the blanks around it.
    QString text;

    friend bool operator==(const RoleplaySegment &, const RoleplaySegment &) = default;
};

namespace RoleplaySegments {

// The one action pattern of the process, compiled on first use; null when it did not compile,
// which switches detection off for the rest of the run.
const QRegularExpression *actionPattern();

// The line split into dialogue and actions in source order; never empty. Without detection the
// whole text is one dialogue segment; a text whose every piece trims away comes back whole.
QList<RoleplaySegment> segments(const QString &text, bool detectActions);

// The same with an explicit pattern, so that a pattern that failed to compile can be tested.
QList<RoleplaySegment> segments(const QString &text, bool detectActions, const QRegularExpression *pattern);

// A line's segments as far as its text is known. Text appended to the line can change only what
// follows the settled entries, so a growing line is scanned again from `settledEnd` alone.
struct Scan {
    // Without the whole-text fallback of `segments`.
    QList<RoleplaySegment> list;
    // Leading entries of `list` that no appended text can change, and where they end in the text.
    qsizetype settledCount = 0;
    qsizetype settledEnd = 0;
};

// Drops what follows the settled entries and scans `text` from there. `text` must begin with the
// text of the scan's last call (a fresh scan for any other text).
void continueScan(Scan &scan, const QString &text, const QRegularExpression &pattern);

// How an action reads on screen: always between full-width parentheses.
QString shownAction(const QString &text);

} // namespace RoleplaySegments
} // namespace halvern
