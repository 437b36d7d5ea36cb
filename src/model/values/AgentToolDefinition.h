#pragma once

#include <QHashFunctions>
#include <QString>

namespace halvern {

// What a model step offers about one tool: the name the model calls, the description it reads
// and the JSON-schema object of the arguments, as text.
struct AgentToolDefinition {
    QString name;
    QString description;
    QString parametersJSON;
    friend bool operator==(const AgentToolDefinition &, const AgentToolDefinition &) = default;
};

inline size_t qHash(const AgentToolDefinition &definition, size_t seed = 0)
{
    return qHashMulti(seed, definition.name, definition.description, definition.parametersJSON);
}

} // namespace halvern
