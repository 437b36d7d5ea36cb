/*
 * Turns the facts about one tool call into allow, ask or deny. A base answer comes from access
 * class, mode and saved rules; the later steps only tighten an allow into an ask and leave a deny
 * alone. The media allowance is checked last, so a call that will prompt anyway spends nothing
 * from the caller's counter.
 */
#include "agent/runner/GateDecision.h"

namespace halvern {

namespace {

// Media calls that run without asking in one turn; every further one asks.
constexpr int mediaAutoRunAllowance = 4;

GateDecision baseDecision(const GateFacts &facts, const std::function<bool()> &ruleAllows)
{
    if (facts.access == AgentToolAccess::none || (facts.access == AgentToolAccess::network && !facts.isCodeMode))
        return GateDecision::allow;
    const auto manual = [&] { return ruleAllows && ruleAllows() ? GateDecision::allow : GateDecision::ask; };
    switch (facts.mode) {
    case AgentPermissionMode::bypass:
    case AgentPermissionMode::fullTrust:
        return GateDecision::allow;
    case AgentPermissionMode::plan:
        if (facts.access == AgentToolAccess::edit || facts.access == AgentToolAccess::execute)
            return GateDecision::deny;
        return manual();
    case AgentPermissionMode::acceptEdits:
        if (facts.access == AgentToolAccess::edit)
            return GateDecision::allow;
        return manual();
    case AgentPermissionMode::manual:
        break;
    }
    return manual();
}

} // namespace

GateDecision decideToolCall(const GateFacts &facts, const std::function<bool()> &ruleAllows, int &spendAutoRuns)
{
    GateDecision decision = baseDecision(facts, ruleAllows);
    // Comes after the rules, so neither a saved rule nor bypass lets a dangerous call run unasked.
    if (facts.dangerous && decision != GateDecision::deny)
        decision = GateDecision::ask;
    if (facts.alwaysAsks && facts.mode != AgentPermissionMode::fullTrust && decision == GateDecision::allow)
        decision = GateDecision::ask;
    if (facts.access == AgentToolAccess::media && decision == GateDecision::allow) {
        // At 3 the call runs and leaves the counter at 4; the next one asks.
        if (spendAutoRuns < mediaAutoRunAllowance)
            ++spendAutoRuns;
        else
            decision = GateDecision::ask;
    }
    return decision;
}

} // namespace halvern
