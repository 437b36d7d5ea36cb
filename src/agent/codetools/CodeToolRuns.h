#pragma once

#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

namespace halvern::CodeTools {

// One call of each file tool: arguments and paths are checked on the calling (main) thread,
// the file work runs on the thread pool, the result text comes back on the calling thread.
// Failures are thrown as the messages the model reads.

QCoro::Task<QString> runRead(nlohmann::json arguments, std::optional<QString> workspace);
QCoro::Task<QString> runList(nlohmann::json arguments, std::optional<QString> workspace);
// A cancel stops the walk (and a runaway expression) within moments; what was found is kept.
QCoro::Task<QString> runGlob(nlohmann::json arguments, std::optional<QString> workspace, CancelToken cancel);
QCoro::Task<QString> runGrep(nlohmann::json arguments, std::optional<QString> workspace, CancelToken cancel);
// A started change is completed even when the turn is cancelled.
QCoro::Task<QString> runWrite(nlohmann::json arguments, std::optional<QString> workspace,
                              std::optional<QUuid> messageID);
QCoro::Task<QString> runEdit(nlohmann::json arguments, std::optional<QString> workspace,
                             std::optional<QUuid> messageID);

} // namespace halvern::CodeTools
