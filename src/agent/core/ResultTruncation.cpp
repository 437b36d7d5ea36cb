#include "agent/core/ResultTruncation.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace halvern {

ToolResultPart truncatedToolResult(ToolResultPart result)
{
    const QString &output = result.output;
    // A character is at least one UTF-16 unit, so a short text needs no grapheme walk.
    if (output.size() <= toolOutputLimit)
        return result;
    std::vector<qsizetype> starts; // start of every grapheme, then the end
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, output);
    starts.push_back(0);
    while (finder.toNextBoundary() != -1)
        starts.push_back(finder.position());
    const qsizetype characters = qsizetype(starts.size()) - 1;
    if (characters <= toolOutputLimit)
        return result;
    const qsizetype keep = toolOutputLimit / 2;
    const QString head = output.left(starts[size_t(keep)]);
    const QString tail = output.mid(starts[size_t(characters - keep)]);
    result.output = head + QStringLiteral("\n[truncated: ") + QString::number(characters - toolOutputLimit)
        + QStringLiteral(" characters in the middle]\n") + tail;
    return result;
}

} // namespace halvern
