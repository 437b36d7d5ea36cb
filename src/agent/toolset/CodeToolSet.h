#pragma once

#include "agent/core/AgentTool.h"

#include <QList>
#include <QString>

#include <optional>

namespace halvern {

// The code tools of a turn in their fixed order: read, list, glob, grep, write, edit, shell.
// Built fresh on each call; `workspace` is the turn's project folder.
QList<AgentToolPtr> makeCodeTools(const std::optional<QString> &workspace = std::nullopt);

} // namespace halvern
