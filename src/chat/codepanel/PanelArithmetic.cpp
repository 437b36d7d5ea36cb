#include "PanelArithmetic.h"

#include "platform/i18n/Localization.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace halvern::PanelArithmetic {

using Status_ = TodoWriteTool::Item::Status;

std::pair<int, int> todoCounts(const QList<TodoWriteTool::Item> &items)
{
    int completed = 0;
    int counted = 0;
    for (const auto &item : items) {
        if (item.status == Status_::cancelled)
            continue;
        ++counted;
        if (item.status == Status_::completed)
            ++completed;
    }
    return {completed, counted};
}

double todoProgress(const QList<TodoWriteTool::Item> &items)
{
    const auto [completed, counted] = todoCounts(items);
    // Guards the division: an empty or fully cancelled list gives 0 and so never reads as all
    // done.
    return counted == 0 ? 0.0 : double(completed) / double(counted);
}

int progressPercent(double progress)
{
    // One of eight is 12.5 and becomes 13. Rounding can also reach 100 early: 299 of 300 is 99.67,
    // so a test for completion should use the progress itself.
    return int(std::lround(progress * 100.0));
}

std::optional<QString> currentTodo(const QList<TodoWriteTool::Item> &items)
{
    for (const auto &item : items) {
        if (item.status == Status_::inProgress)
            return item.content;
    }
    return std::nullopt;
}

QString todoStatusKey(const QList<TodoWriteTool::Item> &items, bool isGenerating)
{
    // The comparison is exact, since equal counts divide to precisely 1.0. It comes first, so a
    // finished list reads as done even while a reply is still running.
    if (todoProgress(items) >= 1.0)
        return QStringLiteral("codePanel.todos.allDone");
    if (currentTodo(items))
        return isGenerating ? QStringLiteral("codePanel.todos.current") : QStringLiteral("codePanel.todos.paused");
    return QStringLiteral("codePanel.todos.notStarted");
}

std::pair<int, int> statBarBlocks(int added, int removed)
{
    const int total = added + removed;
    if (total <= 0)
        return {0, 0};
    // One added and two removed is 1.67, so two green and three red. The red blocks take the rest,
    // which keeps the sum at five. A small share can vanish: 1 added against 99 removed rounds to
    // no green at all.
    const int greens = int(std::lround(double(added) / double(total) * 5.0));
    return {greens, 5 - greens};
}

QString addedText(int added)
{
    return QLatin1Char('+') + QString::number(added);
}

QString removedText(int removed)
{
    return QChar(0x2212) + QString::number(removed);
}

Status status(bool hasPendingRequest, bool isGenerating)
{
    if (hasPendingRequest)
        return Status::waiting;
    return isGenerating ? Status::running : Status::idle;
}

QString statusKey(Status status)
{
    switch (status) {
    case Status::waiting:
        return QStringLiteral("codePanel.status.waiting");
    case Status::running:
        return QStringLiteral("codePanel.status.running");
    case Status::idle:
        break;
    }
    return QStringLiteral("codePanel.status.idle");
}

QString abbreviatedPath(const QString &path, const QString &home)
{
    // Only a path below the home folder: "/home/ann" must not shorten "/home/anna/x".
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    // With the home "/home/ann", "/home/ann/src" becomes "~/src", while the home folder itself
    // lacks the slash and stays as it is.
    const QString prefix = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return path;
    return QStringLiteral("~/") + path.mid(prefix.size());
}

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Trailing slashes go first, so "src/app/" gives "app" and not an empty name. One character is
    // always left, which keeps "/" as "/".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || trimmed.size() == 1)
        return trimmed;
    return trimmed.mid(slash + 1);
}

QString folderPart(const QString &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    // "src/ui/main.cpp" gives "src/ui". A slash only at the very start counts as no folder.
    return slash <= 0 ? QString() : relativePath.left(slash);
}

QString commandNote(const CodePanelCommand::State &state)
{
    using Kind = CodePanelCommand::State::Kind;
    // A failure has a note only if its exit code is known; the states that break out have none.
    switch (state.kind) {
    case Kind::failed:
        if (state.exitCode)
            return localizedFormat(QStringLiteral("codePanel.command.exit"), {*state.exitCode});
        return {};
    case Kind::waiting:
        return localized(QStringLiteral("agent.tool.status.waiting"));
    case Kind::timedOut:
        return localized(QStringLiteral("codePanel.command.timeout"));
    case Kind::denied:
        return localized(QStringLiteral("agent.tool.status.denied"));
    case Kind::running:
    case Kind::succeeded:
    case Kind::interrupted:
        break;
    }
    return {};
}

std::optional<QString> shownOutput(const std::optional<QString> &output)
{
    if (!output || output->isEmpty())
        return std::nullopt;
    // Cheap exit: fewer code units than the limit can never hold more characters.
    if (output->size() <= kShownOutputGraphemes)
        return *output;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *output);
    // The finder starts at 0 and each step crosses one whole character, so after the last counted
    // step its position is the cut, in code units. An emoji made of several units is never split.
    int count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count == kShownOutputGraphemes)
            return output->left(finder.position());
    }
    // Longer than the limit in code units but not in characters, so nothing is cut.
    return *output;
}

QString promptLine(const QString &content)
{
    static const QString breaks = QStringLiteral("\n\v\f\r\u0085\u2028\u2029");
    qsizetype start = 0;
    // An end of line at the end of the text moves the start past the size, which ends the loop,
    // also for empty content.
    while (start <= content.size()) {
        qsizetype end = start;
        while (end < content.size() && !breaks.contains(content.at(end)))
            ++end;
        // Only a line without any characters is passed over, such as the gap inside "\r\n". A line
        // of spaces alone ends the search and gives an empty string. "\n  Fix it \nmore" gives
        // "Fix it".
        if (end > start) {
            QStringView line = QStringView(content).mid(start, end - start);
            const auto horizontal = [](QChar c) {
                return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
            };
            qsizetype first = 0;
            qsizetype last = line.size();
            while (first < last && horizontal(line.at(first)))
                ++first;
            while (last > first && horizontal(line.at(last - 1)))
                --last;
            return line.mid(first, last - first).toString();
        }
        start = end + 1;
    }
    return {};
}

} // namespace halvern::PanelArithmetic
