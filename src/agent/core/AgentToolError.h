#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

#include <cstdint>

namespace halvern {

// How risky a tool's calls are, as the permission gate sees them.
enum class AgentToolAccess : std::uint8_t {
    none = 0,    // reads only
    network = 1, // reaches the network
    edit = 2,    // changes files
    execute = 3, // runs programs or changes settings
    media = 4,   // starts a media generation
};

// The rule key no saved permission rule ever matches: U+0001 followed by "never".
// "Always" saves no rule for a call with this key.
inline const QString &neverRuleKey()
{
    static const QString key = QChar(0x0001) + QStringLiteral("never");
    return key;
}

// An ordinary tool failure; the message is written for the model and shown unchanged.
class AgentToolError : public LocalizedError {
public:
    explicit AgentToolError(QString message) : message(std::move(message)) {}
    QString localizedDescription() const override { return message; }

    QString message;
};

} // namespace halvern
