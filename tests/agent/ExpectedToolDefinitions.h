#pragma once

#include "agent/core/AgentToolError.h"

#include <QList>
#include <QString>

namespace halvern::test {

// A tool's definition as the model must receive it, byte for byte, and its access class.
struct ExpectedToolDefinition {
    QString name;
    QString description;
    QString parameters;
    AgentToolAccess access;
};

// Every tool the reply's tool set can offer (the shell named as zsh, GitHub at github.com).
QList<ExpectedToolDefinition> expectedToolDefinitions();

} // namespace halvern::test
