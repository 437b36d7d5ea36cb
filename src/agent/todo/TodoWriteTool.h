#pragma once

#include "agent/core/AgentTool.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace halvern {

// "todowrite": the model keeps a visible to-do list for its task. Every call sends the whole
// list; the tool keeps nothing, the list lives in the arguments of the latest call, which the
// views parse with items().
class TodoWriteTool : public AgentTool {
public:
    struct Item {
        enum class Status { pending, inProgress, completed, cancelled };

        QString content; // never empty
        Status status = Status::pending;

        friend bool operator==(const Item &, const Item &) = default;
    };

    // "pending", "in_progress", "completed", "cancelled".
    static QString rawValue(Item::Status status);
    // The status with exactly this raw value (case-sensitive).
    static std::optional<Item::Status> statusFromRaw(const QString &raw);
    // Pending and in-progress items are what remains to do.
    static bool isRemaining(Item::Status status);

    // The list a call's arguments carry; nothing when "todos" is missing or is not an array of
    // objects. Elements without a (non-empty) content are left out; an unknown status is pending.
    static std::optional<QList<Item>> items(const AgentToolArguments &arguments);

    AgentToolDefinition definition() const override;
    QCoro::Task<QString> run(AgentToolArguments arguments, AgentToolContext context, CancelToken token) override;
};

inline size_t qHash(const TodoWriteTool::Item &item, size_t seed = 0)
{
    return qHashMulti(seed, item.content, TodoWriteTool::rawValue(item.status));
}

} // namespace halvern
