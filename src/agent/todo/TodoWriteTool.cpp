/*
 * Turns a to-do list sent as JSON into typed items and echoes it back as text with a count of what
 * remains. items() checks the shape and builds the list; run() formats it and turns an unusable
 * list into an error. Status names go through rawValue() and statusFromRaw(), which share one
 * spelling.
 */
#include "agent/todo/TodoWriteTool.h"

#include <QStringList>

namespace halvern {

QString TodoWriteTool::rawValue(Item::Status status)
{
    switch (status) {
    case Item::Status::pending:
        return QStringLiteral("pending");
    case Item::Status::inProgress:
        return QStringLiteral("in_progress");
    case Item::Status::completed:
        return QStringLiteral("completed");
    case Item::Status::cancelled:
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("pending");
}

std::optional<TodoWriteTool::Item::Status> TodoWriteTool::statusFromRaw(const QString &raw)
{
    // Comparing against rawValue() keeps the spelling in one place. A new status must be added to
    // this list as well, or its name would not be recognised and items() would read it as pending.
    for (const Item::Status status : { Item::Status::pending, Item::Status::inProgress, Item::Status::completed,
                                       Item::Status::cancelled }) {
        if (raw == rawValue(status))
            return status;
    }
    return std::nullopt;
}

bool TodoWriteTool::isRemaining(Item::Status status)
{
    return status == Item::Status::pending || status == Item::Status::inProgress;
}

std::optional<QList<TodoWriteTool::Item>> TodoWriteTool::items(const AgentToolArguments &arguments)
{
    if (!arguments.is_object())
        return std::nullopt;
    const auto todos = arguments.find("todos");
    if (todos == arguments.end() || !todos->is_array())
        return std::nullopt;
    // One element that is not an object makes the whole list unusable.
    for (const auto &element : *todos) {
        if (!element.is_object())
            return std::nullopt;
    }
    // An empty array gets this far and gives an empty list, which run() accepts and reports as 0
    // items.
    QList<Item> result;
    for (const auto &element : *todos) {
        const auto content = element.find("content");
        // The type is tested before get_ref(), which throws on a value that is not a string. An
        // empty string is skipped, but one made of blanks is kept.
        if (content == element.end() || !content->is_string() || content->get_ref<const std::string &>().empty())
            continue;
        Item item;
        item.content = QString::fromStdString(content->get<std::string>());
        const auto status = element.find("status");
        // A missing or non-string status leaves the default of pending.
        if (status != element.end() && status->is_string())
            item.status = statusFromRaw(QString::fromStdString(status->get<std::string>())).value_or(Item::Status::pending);
        result.append(item);
    }
    return result;
}

AgentToolDefinition TodoWriteTool::definition() const
{
    return {
        QStringLiteral("todowrite"),
        QStringLiteral("Create or update the to-do list for the current task. Always send the complete list (it "
                       "replaces the previous one). Use it for multi-step work: mark exactly one item in_progress "
                       "while working on it and mark items completed as soon as they are done."),
        QStringLiteral(R"json({"type":"object","properties":{"todos":{"type":"array","description":"The full, updated to-do list","items":{"type":"object","properties":{"content":{"type":"string","description":"Short description of the task"},"status":{"type":"string","enum":["pending","in_progress","completed","cancelled"]}},"required":["content","status"]}}},"required":["todos"]})json"),
    };
}

QCoro::Task<QString> TodoWriteTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    const std::optional<QList<Item>> list = items(arguments);
    if (!list)
        throw AgentToolError(QStringLiteral("Missing \"todos\" array."));
    qsizetype remaining = 0;
    QStringList lines;
    for (const Item &item : *list) {
        if (isRemaining(item.status))
            ++remaining;
        lines.append(QLatin1Char('[') + rawValue(item.status) + QLatin1String("] ") + item.content);
    }
    // The counts are filled in before the items are joined on, so a "%1" inside an item stays as
    // it is. A completed "a" and an in-progress "b" give "2 items, 1 remaining", then "[completed]
    // a" and "[in_progress] b".
    const QString text = QStringLiteral("To-do list updated (%1 items, %2 remaining):\n").arg(list->size()).arg(remaining)
        + lines.join(QLatin1Char('\n'));
    co_return text;
}

} // namespace halvern
