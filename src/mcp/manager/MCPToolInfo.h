#pragma once

#include <QString>
#include <QtGlobal>

namespace halvern {

// One tool as a server lists it: its own name, its description and its input schema as JSON text.
struct MCPToolInfo {
    QString name;
    QString description;
    QString inputSchemaJSON;

    bool operator==(const MCPToolInfo &other) const = default;
};

inline size_t qHash(const MCPToolInfo &info, size_t seed = 0)
{
    return qHashMulti(seed, info.name, info.description, info.inputSchemaJSON);
}

} // namespace halvern
