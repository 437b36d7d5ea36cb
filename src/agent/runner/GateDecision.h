#pragma once

#include "agent/core/AgentToolError.h"
#include "model/values/AgentPermission.h"

#include <functional>

namespace halvern {

// What the permission gate decides for a call that passed the name, argument and plan checks.
enum class GateDecision { allow = 0, ask = 1, deny = 2 };

// The facts about one call that the decision reads.
struct GateFacts {
    AgentPermissionMode mode = AgentPermissionMode::manual;
    AgentToolAccess access = AgentToolAccess::none;
    bool isCodeMode = false;
    bool dangerous = false; // already false in fullTrust
    bool alwaysAsks = false;

    GateFacts() = default;
    GateFacts(AgentPermissionMode mode, AgentToolAccess access, bool isCodeMode, bool dangerous, bool alwaysAsks)
        : mode(mode), access(access), isCodeMode(isCodeMode), dangerous(dangerous), alwaysAsks(alwaysAsks)
    {
    }
};

// The decision by mode, saved rules, danger, always-ask and the turn's media allowance.
// `ruleAllows` is asked only where a saved rule can decide. A media call allowed without
// asking spends one of the turn's four automatic runs from `spendAutoRuns`.
GateDecision decideToolCall(const GateFacts &facts, const std::function<bool()> &ruleAllows, int &spendAutoRuns);

} // namespace halvern
