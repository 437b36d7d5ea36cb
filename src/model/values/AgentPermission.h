#pragma once

#include "model/values/RawEnum.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>

namespace halvern {

// The agent's permission modes; a conversation stores the raw value (manual as no value).
enum class AgentPermissionMode { manual, acceptEdits, plan, bypass, fullTrust };

template<>
struct RawEnumTraits<AgentPermissionMode> {
    static constexpr bool iterable = true;
    static constexpr std::array<std::pair<AgentPermissionMode, const char *>, 5> cases{{
        {AgentPermissionMode::manual, "manual"},
        {AgentPermissionMode::acceptEdits, "acceptEdits"},
        {AgentPermissionMode::plan, "plan"},
        {AgentPermissionMode::bypass, "bypass"},
        {AgentPermissionMode::fullTrust, "fullTrust"},
    }};
};

// True for the modes that let calls run without asking (the views warn about them).
inline bool bypassesPrompts(AgentPermissionMode mode)
{
    return mode == AgentPermissionMode::bypass || mode == AgentPermissionMode::fullTrust;
}

// A saved permission of one conversation: calls of `tool` whose rule key matches `pattern`.
struct PermissionRule {
    QString tool;
    QString pattern;
    friend bool operator==(const PermissionRule &, const PermissionRule &) = default;
};

inline size_t qHash(const PermissionRule &rule, size_t seed = 0)
{
    return qHashMulti(seed, rule.tool, rule.pattern);
}

// JSON array of {"tool", "pattern"}; both keys are required strings. Decoding is all or nothing
// (throws DecodingError); encoding does not fail.
QByteArray encodePermissionRules(const QList<PermissionRule> &rules);
QList<PermissionRule> decodePermissionRules(const QByteArray &data);

} // namespace halvern
