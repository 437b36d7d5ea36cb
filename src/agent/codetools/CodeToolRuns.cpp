/*
 * Turns the parsed arguments of one tool call into file work and a result text. Each function
 * reads its arguments and resolves its path first, so a bad call ends through fail() before work
 * is queued. It then hands a lambda holding copies of what it needs to inBackground and awaits the
 * outcome. Glob and grep also carry a cancel flag into the worker, while write and edit take no
 * cancel token and end in writeFile, whose diff becomes part of the answer.
 */
#include "agent/codetools/CodeToolRuns.h"

#include "agent/codetools/PathConfinement.h"
#include "agent/codetools/ReadAndList.h"
#include "agent/codetools/Search.h"
#include "agent/codetools/ToolArguments.h"
#include "agent/codetools/ToolFailure.h"
#include "agent/codetools/WriteAndEdit.h"
#include "platform/async/InBackground.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <memory>

namespace halvern::CodeTools {

namespace {


// A flag the pool thread polls, raised when `cancel` fires.
class CancelBridge {
public:
    explicit CancelBridge(const CancelToken &cancel) : m_flag(std::make_shared<std::atomic<bool>>(false))
    {
        // The callback holds its own reference to the flag instead of going through `this`, so
        // raising the flag does not depend on the bridge's address or lifetime.
        auto flag = m_flag;
        cancel.onCancel(&m_guard, [flag] { flag->store(true); });
    }
    std::shared_ptr<std::atomic<bool>> flag() const { return m_flag; }

private:
    QObject m_guard;
    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace

// Parameters are taken by value here and in the functions below because the coroutine frame must
// own them: the caller's own objects may be gone by the time the task resumes.
QCoro::Task<QString> runRead(nlohmann::json arguments, std::optional<QString> workspace)
{
    const std::optional<QString> pathArgument = textArgument(arguments, "path");
    const QString path = resolvePath(pathArgument, workspace);
    const QString shown = pathArgument.value_or(QString());
    // A missing, zero or negative offset becomes 1, the first line. A missing limit becomes
    // kMaxReadLines and a limit of 0 becomes 1, so the reader gets a limit between 1 and
    // kMaxReadLines.
    const qint64 offset = std::max<qint64>(1, integerArgument(arguments, "offset").value_or(1));
    const qint64 limit = std::clamp<qint64>(integerArgument(arguments, "limit").value_or(kMaxReadLines), 1, kMaxReadLines);
    auto work = [=] { return readNumberedLines(path, shown, offset, limit); };
    auto task = inBackground(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<QString> runList(nlohmann::json arguments, std::optional<QString> workspace)
{
    const QString path = resolvePath(textArgument(arguments, "path"), workspace);
    const QString shown = displayPath(path, workspace);
    auto work = [=] { return listDirectory(path, shown); };
    auto task = inBackground(std::move(work));
    QString result = co_await task;
    co_return result;
}

QCoro::Task<QString> runGlob(nlohmann::json arguments, std::optional<QString> workspace, CancelToken cancel)
{
    const std::optional<QString> pattern = textArgument(arguments, "pattern");
    if (!pattern || pattern->isEmpty())
        fail(QStringLiteral("Missing pattern."));
    const QString folder = resolvePath(textArgument(arguments, "path"), workspace);
    // The bridge must stay in the frame across the co_await below, since its guard object belongs
    // to the registered callback. The lambda copies the shared pointer, so the raw pointer from
    // flag.get() stays valid for as long as the worker runs.
    CancelBridge bridge(cancel);
    const auto flag = bridge.flag();
    const QString glob = *pattern;
    auto work = [=] { return collectGlobMatches(folder, glob, workspace, flag.get()); };
    auto task = inBackground(std::move(work));
    std::vector<GlobMatch> matches = co_await task;
    co_return formatGlobResult(std::move(matches));
}

QCoro::Task<QString> runGrep(nlohmann::json arguments, std::optional<QString> workspace, CancelToken cancel)
{
    const std::optional<QString> pattern = textArgument(arguments, "pattern");
    if (!pattern || pattern->isEmpty())
        fail(QStringLiteral("Missing pattern."));
    const bool ignoreCase = flagArgument(arguments, "ignore_case").value_or(false);
    // The pattern is compiled before the task is queued, and the worker uses the finished
    // expression through its copied handle.
    const auto expression = compileGrepPattern(*pattern, ignoreCase);
    const QString folder = resolvePath(textArgument(arguments, "path"), workspace);
    const std::optional<QString> include = textArgument(arguments, "include");
    CancelBridge bridge(cancel);
    const auto flag = bridge.flag();
    auto work = [=] { return collectGrepMatches(folder, *expression, include, workspace, flag.get()); };
    auto task = inBackground(std::move(work));
    QStringList matches = co_await task;
    co_return formatGrepResult(matches);
}

QCoro::Task<QString> runWrite(nlohmann::json arguments, std::optional<QString> workspace,
                              std::optional<QUuid> messageID)
{
    const QString path = resolvePath(textArgument(arguments, "path"), workspace);
    const std::optional<QString> content = textArgument(arguments, "content");
    if (!content)
        fail(QStringLiteral("Missing content."));
    const QString text = *content;
    // The lambda owns copies of the text and the path, so the worker never reaches into the
    // coroutine's frame.
    auto work = [=] { return writeFile(text, path, workspace, messageID); };
    auto task = inBackground(std::move(work));
    const QString diff = co_await task;
    co_return QStringLiteral("Wrote ") + displayPath(path, workspace) + QStringLiteral(".\n--- diff ---\n") + diff;
}

QCoro::Task<QString> runEdit(nlohmann::json arguments, std::optional<QString> workspace,
                             std::optional<QUuid> messageID)
{
    const std::optional<QString> pathArgument = textArgument(arguments, "path");
    const QString path = resolvePath(pathArgument, workspace);
    const std::optional<QString> oldString = textArgument(arguments, "old_string");
    const std::optional<QString> newString = textArgument(arguments, "new_string");
    // An empty new_string is allowed and deletes the matched text. An empty old_string is refused,
    // because it names no place in the file.
    if (!oldString || oldString->isEmpty() || !newString)
        fail(QStringLiteral("Missing old_string or new_string."));
    const QString shown = pathArgument.value_or(QString());
    const bool replaceAll = flagArgument(arguments, "replace_all").value_or(false);
    const QString oldText = *oldString;
    const QString newText = *newString;
    auto work = [=] { return loadForEdit(path, shown, oldText, newText, replaceAll); };
    auto task = inBackground(std::move(work));
    const EditResult edit = co_await task;
    const QString updated = edit.updated;
    // The second step starts once loadForEdit has succeeded. If that step throws, the exception
    // leaves at the co_await above and nothing is written.
    auto writeWork = [=] { return writeFile(updated, path, workspace, messageID); };
    auto writeTask = inBackground(std::move(writeWork));
    const QString diff = co_await writeTask;
    // The count found by loadForEdit is reported for replace_all, so three replaced matches give
    // 3. Without replace_all the answer says 1.
    const int replacements = replaceAll ? edit.count : 1;
    co_return QStringLiteral("Edited ") + displayPath(path, workspace) + QStringLiteral(" (")
        + QString::number(replacements) + QStringLiteral(" replacement).\n--- diff ---\n") + diff;
}

} // namespace halvern::CodeTools
