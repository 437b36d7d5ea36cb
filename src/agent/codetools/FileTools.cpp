/*
 * Presents the six file tools to the agent: their definitions, a short summary of a call, and the
 * step from a call to the functions in CodeTools. The tools for reading and searching pass their
 * arguments straight on. Write and edit first judge the path, once in isDangerousCall against the
 * folder the tool was built for, and again in run when the context names a different folder. Files
 * are resolved against the context's workspace, not the one given at construction.
 */
#include "agent/codetools/FileTools.h"

#include "agent/codetools/CodeToolRuns.h"
#include "agent/codetools/PathConfinement.h"
#include "agent/codetools/ToolFailure.h"
#include "agent/codetools/WriteAndEdit.h"

namespace halvern {

namespace {

// Definitions exactly as the model reads them; the parameter schemas are compact JSON.
const AgentToolDefinition kRead{
    QStringLiteral("read"),
    QStringLiteral("Read a text file in the project. Returns lines prefixed with their line numbers. Use offset/limit "
                   "(1-based line numbers) for large files; at most 2000 lines are returned per call."),
    QStringLiteral(R"json({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"offset":{"type":"integer","description":"First line to read (1-based)"},"limit":{"type":"integer","description":"Number of lines to read (default 2000)"}},"required":["path"]})json")};

// `path` is not in a "required" list, so a call without arguments is valid; the summary then shows
// ".".
const AgentToolDefinition kList{
    QStringLiteral("list"),
    QStringLiteral("List the entries of a directory in the project (directories end with /). Omit path for the "
                   "project root."),
    QStringLiteral(R"json({"type":"object","properties":{"path":{"type":"string","description":"Directory relative to the project folder"}}})json")};

// The property names must match the keys that runGlob reads, `pattern` and `path`. The limit in
// the description is plain text, so it has to be updated by hand when the real one changes.
const AgentToolDefinition kGlob{
    QStringLiteral("glob"),
    QStringLiteral("Find files by name pattern, e.g. \"**/*.swift\" or \"src/**/test_*.py\". Returns paths relative "
                   "to the project, most recently modified first (max 300). Skips .git, node_modules, build output."),
    QStringLiteral(R"json({"type":"object","properties":{"pattern":{"type":"string","description":"Glob pattern (* within a folder, ** across folders)"},"path":{"type":"string","description":"Directory to search in (default: project root)"}},"required":["pattern"]})json")};

// `include` and `ignore_case` are optional; runGrep takes an absent `ignore_case` as false.
const AgentToolDefinition kGrep{
    QStringLiteral("grep"),
    QStringLiteral("Search file contents with a regular expression. Returns \"path:line: text\" (max 200 matches). "
                   "Use include to limit file names, e.g. \"*.swift\"."),
    QStringLiteral(R"json({"type":"object","properties":{"pattern":{"type":"string","description":"Regular expression"},"path":{"type":"string","description":"Directory to search in (default: project root)"},"include":{"type":"string","description":"File name glob, e.g. *.ts"},"ignore_case":{"type":"boolean"}},"required":["pattern"]})json")};

// Both properties are required, and runWrite fails when `content` is absent. An empty string
// counts as present and is passed on as the new content.
const AgentToolDefinition kWrite{
    QStringLiteral("write"),
    QStringLiteral("Create a file or overwrite it entirely with new content. Prefer `edit` for changing part of an "
                   "existing file. Read a file before overwriting it. Returns a diff of the change."),
    QStringLiteral(R"json({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"content":{"type":"string","description":"The complete new file content"}},"required":["path","content"]})json")};

// `replace_all` may be left out and then counts as false. runEdit checks old_string and new_string
// again, so the schema is not the only guard.
const AgentToolDefinition kEdit{
    QStringLiteral("edit"),
    QStringLiteral("Replace exact text in a file. old_string must match the file exactly (including indentation) and "
                   "be unique, unless replace_all is true. Read the file first. Returns a diff of the change."),
    QStringLiteral(R"json({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"old_string":{"type":"string","description":"Exact text to replace"},"new_string":{"type":"string","description":"Replacement text"},"replace_all":{"type":"boolean","description":"Replace every occurrence"}},"required":["path","old_string","new_string"]})json")};

bool isDangerousPath(const AgentToolArguments &arguments, const std::optional<QString> &workspace)
{
    // A missing path is judged as an empty string here; the call itself reports the missing
    // argument later, if it does.
    return CodeTools::isSensitiveTarget(stringArgument(arguments, "path").value_or(QString()), workspace);
}

// A link can make a harmless-looking path change ".git" and the like. When the gate could not
// follow links (the tool was built for another project folder, or none), such a call is refused
// with the real path, which the gate then puts to the user as dangerous.
void refuseHiddenProtectedTarget(const AgentToolArguments &arguments, const AgentToolContext &context,
                                 const std::optional<QString> &builtFor)
{
    // When both folders are equal, isDangerousCall has already judged the path against the right
    // one. A tool built without a folder differs from any context that has one, so its calls are
    // checked.
    if (!context.workspace || builtFor == context.workspace)
        return;
    const QString raw = stringArgument(arguments, "path").value_or(QString());
    // A path that is protected as written was already visible to the gate as such, so it is not
    // refused a second time here.
    if (CodeTools::isSensitivePath(raw))
        return;
    // For example, `notes/config` looks harmless, but if `notes` is a link to `.git`, the resolved
    // path lies inside `.git`. The message names that path, so a repeated call carries it openly.
    const QString resolved = CodeTools::resolvePath(raw, context.workspace);
    const QString shown = CodeTools::displayPath(resolved, context.workspace);
    if (CodeTools::isSensitivePath(shown))
        CodeTools::fail(raw.trimmed() + QStringLiteral(" leads to ") + shown
                        + QStringLiteral(" through a symbolic link. Use that path instead."));
}

} // namespace

AgentToolDefinition ReadFileTool::definition() const
{
    return kRead;
}

std::optional<QString> ReadFileTool::summary(const AgentToolArguments &arguments) const
{
    // Without a path the summary is empty, which leaves the wording to the caller.
    return stringArgument(arguments, "path");
}

QCoro::Task<QString> ReadFileTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken)
{
    // This is a plain function that returns the task of runRead. That is sound because runRead
    // takes its parameters by value, so nothing refers to this function's locals after the return.
    // The cancel token is unnamed because a read is not interrupted.
    return CodeTools::runRead(std::move(arguments), context.workspace);
}

AgentToolDefinition ListFilesTool::definition() const
{
    return kList;
}

std::optional<QString> ListFilesTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "path").value_or(QStringLiteral("."));
}

QCoro::Task<QString> ListFilesTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken)
{
    return CodeTools::runList(std::move(arguments), context.workspace);
}

AgentToolDefinition GlobTool::definition() const
{
    return kGlob;
}

std::optional<QString> GlobTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "pattern");
}

QCoro::Task<QString> GlobTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken token)
{
    // The token is passed on here and in grep, because a walk over many files can take long enough
    // to be worth stopping.
    return CodeTools::runGlob(std::move(arguments), context.workspace, token);
}

AgentToolDefinition GrepTool::definition() const
{
    return kGrep;
}

std::optional<QString> GrepTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "pattern");
}

QCoro::Task<QString> GrepTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken token)
{
    return CodeTools::runGrep(std::move(arguments), context.workspace, token);
}

AgentToolDefinition WriteFileTool::definition() const
{
    return kWrite;
}

std::optional<QString> WriteFileTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "path");
}

bool WriteFileTool::isDangerousCall(const AgentToolArguments &arguments) const
{
    // This question comes with arguments but no context, so the folder given at construction is
    // the only one available.
    return isDangerousPath(arguments, m_workspace);
}

QCoro::Task<QString> WriteFileTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken)
{
    // The check has to come first: it may throw before any file is touched, and it needs
    // `arguments` before they are moved from on the next line. As this function is a coroutine,
    // the exception reaches the caller through the awaited task.
    refuseHiddenProtectedTarget(arguments, context, m_workspace);
    // responseMessageID names the reply that the change belongs to and goes down to writeFile with
    // the text.
    QString result = co_await CodeTools::runWrite(std::move(arguments), context.workspace, context.responseMessageID);
    co_return result;
}

AgentToolDefinition EditFileTool::definition() const
{
    return kEdit;
}

std::optional<QString> EditFileTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "path");
}

bool EditFileTool::isDangerousCall(const AgentToolArguments &arguments) const
{
    return isDangerousPath(arguments, m_workspace);
}

QCoro::Task<QString> EditFileTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken)
{
    // An edit also reads the file, so checking here keeps a hidden protected target from being
    // loaded as well as from being written.
    refuseHiddenProtectedTarget(arguments, context, m_workspace);
    QString result = co_await CodeTools::runEdit(std::move(arguments), context.workspace, context.responseMessageID);
    co_return result;
}

QList<AgentToolPtr> makeFileTools(const std::optional<QString> &workspace)
{
    // Only write and edit receive the folder, because only they judge paths before running. When
    // the project folder changes, a list built anew lets isDangerousCall judge against the right
    // folder; with an old list, the check in run takes over.
    return {std::make_shared<ReadFileTool>(), std::make_shared<ListFilesTool>(), std::make_shared<GlobTool>(),
            std::make_shared<GrepTool>(),     std::make_shared<WriteFileTool>(workspace),
            std::make_shared<EditFileTool>(workspace)};
}

} // namespace halvern
