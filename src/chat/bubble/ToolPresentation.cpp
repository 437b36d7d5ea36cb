/*
 * Turns tool names and their JSON input into what the chat shows: titles, icons, one-line
 * summaries and counts for a group of calls. Lookups go through one fixed table, and names not in
 * it get general fallbacks, so an unknown tool can still be displayed. Group summaries combine the
 * table's categories with arguments read from the calls. Separately, the diff functions give each
 * line of a diff its display style, carrying the position in the diff from line to line.
 */
#include "ToolPresentation.h"

#include "mcp/tools/MCPAgentTool.h"
#include "platform/i18n/Localization.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace halvern {

namespace {

// The category serves twice: calls are counted under it, and it is the localization key of the
// text that receives the count.
struct ToolRow {
    const char *titleKey; // null: "agent.tool." + name
    const char *icon;
    const char *category;
    bool standsAlone;
};

const QString mcpPrefix = QStringLiteral("mcp__");
const QString toolsCategory = QStringLiteral("agent.group.tools");

// The tools the agent engine knows by name. Names compare exactly.
const QHash<QString, ToolRow> &toolTable()
{
    // Built on the first call and never changed afterwards, so the pointers rowOf() hands out stay
    // valid.
    static const QHash<QString, ToolRow> table{
        {QStringLiteral("webfetch"), {"agent.tool.webfetch", "globe", "agent.group.web", false}},
        {QStringLiteral("todowrite"), {"agent.tool.todowrite", "checklist", "agent.group.tools", true}},
        {QStringLiteral("skill"), {"agent.tool.skill", "book.closed", "agent.group.skills", false}},
        {QStringLiteral("list_media_models"), {"agent.tool.listMediaModels", "square.grid.2x2", "agent.group.tools", false}},
        {QStringLiteral("generate_image"), {"agent.tool.generateImage", "photo", "agent.group.tools", true}},
        {QStringLiteral("generate_video"), {"agent.tool.generateVideo", "video", "agent.group.tools", true}},
        {QStringLiteral("corvina-list-characters"), {"agent.tool.roleplayList", "person.2.crop.square.stack", "agent.group.tools", false}},
        {QStringLiteral("corvina-create-characters"), {"agent.tool.roleplayCreate", "theatermasks", "agent.group.tools", false}},
        {QStringLiteral("corvina-delete-characters"), {"agent.tool.roleplayDelete", "person.crop.circle.badge.minus", "agent.group.tools", false}},
        {QStringLiteral("read"), {nullptr, "doc.text", "agent.group.reads", false}},
        {QStringLiteral("list"), {nullptr, "folder", "agent.group.searches", false}},
        {QStringLiteral("glob"), {nullptr, "doc.text.magnifyingglass", "agent.group.searches", false}},
        {QStringLiteral("grep"), {nullptr, "magnifyingglass", "agent.group.searches", false}},
        {QStringLiteral("write"), {nullptr, "square.and.pencil", "agent.group.edits", false}},
        {QStringLiteral("edit"), {nullptr, "pencil.line", "agent.group.edits", false}},
        {QStringLiteral("shell"), {nullptr, "terminal", "agent.group.commands", false}},
        {QStringLiteral("task"), {nullptr, "person.2", "agent.group.tasks", false}},
        {QStringLiteral("mcp_add"), {nullptr, "puzzlepiece.extension", "agent.group.tools", false}},
        {QStringLiteral("mcp_remove"), {nullptr, "puzzlepiece.extension", "agent.group.tools", false}},
        {QStringLiteral("skill_install"), {nullptr, "book.closed", "agent.group.tools", false}},
        {QStringLiteral("skill_remove"), {nullptr, "book.closed", "agent.group.tools", false}},
    };
    return table;
}

const ToolRow *rowOf(const QString &name)
{
    const auto it = toolTable().constFind(name);
    return it == toolTable().cend() ? nullptr : &it.value();
}

// A missing key and a value that is not a string are treated alike, so callers need no type checks
// of their own.
std::optional<QString> stringArgumentOf(const nlohmann::json &args, const char *key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Input that yields no value, or valid JSON such as [1] that is not an object, becomes an empty
// object. Lookups then find nothing and the caller falls back.
nlohmann::json argumentsOf(const QString &input)
{
    auto args = ToolCallPart::decodeArguments(input);
    return args && args->is_object() ? *args : nlohmann::json::object();
}

std::optional<QString> summaryDetail(const nlohmann::json &args)
{
    if (const auto description = stringArgumentOf(args, "description"); description && !description->isEmpty())
        return description;
    for (const char *key : {"path", "pattern", "url", "command"})
        if (auto value = stringArgumentOf(args, key))
            return value;
    return std::nullopt;
}

} // namespace

QString toolTitle(const QString &name)
{
    // A row without a title key builds it from the name, so "grep" looks up "agent.tool.grep". A
    // new row with a null key therefore needs a localized entry of that form.
    if (const ToolRow *row = rowOf(name))
        return localized(row->titleKey ? QString::fromLatin1(row->titleKey) : QStringLiteral("agent.tool.") + name);
    // The raw name is the last resort, when no MCP display title can be made from it.
    return MCPAgentTool::displayTitle(name).value_or(name);
}

QString toolIcon(const QString &name)
{
    if (const ToolRow *row = rowOf(name))
        return QString::fromLatin1(row->icon);
    // Reached just for names outside the table; "mcp_add" has its own row and, with a single
    // underscore, would not match this prefix.
    if (name.startsWith(mcpPrefix))
        return QStringLiteral("puzzlepiece.extension");
    return QStringLiteral("wrench.and.screwdriver");
}

QString toolGroupCategory(const QString &name)
{
    const ToolRow *row = rowOf(name);
    // Unlisted tools, those from MCP servers included, are counted with the general tools.
    return row ? QString::fromLatin1(row->category) : toolsCategory;
}

bool toolStandsAlone(const QString &name)
{
    const ToolRow *row = rowOf(name);
    return row && row->standsAlone;
}

QString toolCallSummary(const QString &name, const QString &input)
{
    const QString title = toolTitle(name);
    const auto detail = summaryDetail(argumentsOf(input));
    return detail ? title + QStringLiteral(" \u00B7 ") + *detail : title;
}

// Counts the calls per category and joins the counts in order of first appearance, which the
// separate list keeps because QHash has no order. A read, a write of a.cpp, an edit of a.cpp and a
// grep give one read, one edit and one search. With no calls the joined part is empty.
QString toolGroupSummary(const QList<ToolCallPart> &calls, int failedCount)
{
    QStringList order;
    QHash<QString, qint64> counts;
    QSet<QString> editedFiles;
    for (const ToolCallPart &call : calls) {
        if (call.name == QLatin1String("write") || call.name == QLatin1String("edit")) {
            // A file edited several times is one edited file; a call without a path counts alone.
            const QString file = stringArgumentOf(argumentsOf(call.input), "path").value_or(call.id);
            if (editedFiles.contains(file))
                continue;
            editedFiles.insert(file);
        }
        const QString category = toolGroupCategory(call.name);
        // Has to come before the increment, whose operator[] inserts the category and would make
        // it look already listed.
        if (!counts.contains(category))
            order << category;
        ++counts[category];
    }
    const QString language = currentLanguageCode();
    QStringList texts;
    for (const QString &category : std::as_const(order))
        texts << formatString(localized(category), {counts.value(category)}, language);
    QString summary = texts.join(localized(QStringLiteral("agent.group.separator")));
    // The failure text is appended without the separator, so any space or punctuation before it
    // has to come from the localized string. The count is the caller's and is not checked against
    // the calls.
    if (failedCount > 0)
        summary += formatString(localized(QStringLiteral("agent.group.failed")), {qint64(failedCount)}, language);
    return summary;
}

DiffLineStyle diffLineStyle(const QString &line, bool inHunk)
{
    if (line.startsWith(QLatin1String("@@")))
        return DiffLineStyle::secondary;
    // Before the first hunk "+++ b/x" is a file header. Inside a hunk the same start is content:
    // "+++i;" is the added line "++i;", and is left to the checks below.
    if (!inHunk && (line.startsWith(QLatin1String("+++")) || line.startsWith(QLatin1String("---"))))
        return DiffLineStyle::secondary;
    if (line.startsWith(QLatin1Char('+')))
        return DiffLineStyle::added;
    if (line.startsWith(QLatin1Char('-')))
        return DiffLineStyle::removed;
    return DiffLineStyle::primary;
}

QList<DiffLineStyle> diffLineStyles(const QStringList &lines)
{
    QList<DiffLineStyle> styles;
    styles.reserve(lines.size());
    bool inHunk = false;
    for (const QString &line : lines) {
        // Updated before the line is styled, and kept for the rest of the list once set. The lines
        // "--- a", "+++ b", "@@ -1 +1 @@", "-x", "+y" give secondary three times, then removed and
        // added.
        inHunk = inHunk || line.startsWith(QLatin1String("@@"));
        styles << diffLineStyle(line, inHunk);
    }
    return styles;
}

QString diffLineStyleName(DiffLineStyle style)
{
    // There is no default case, so compilers can warn when a new style is missing here; primary
    // leaves the switch for the shared return below.
    switch (style) {
    case DiffLineStyle::secondary:
        return QStringLiteral("secondary");
    case DiffLineStyle::added:
        return QStringLiteral("added");
    case DiffLineStyle::removed:
        return QStringLiteral("removed");
    case DiffLineStyle::primary:
        break;
    }
    return QStringLiteral("primary");
}

} // namespace halvern
