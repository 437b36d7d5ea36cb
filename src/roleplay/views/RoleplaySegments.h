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

// How an action reads on screen: always between full-width parentheses.
QString shownAction(const QString &text);

} // namespace RoleplaySegments
} // namespace halvern
