#pragma once

#include "model/values/AgentPermission.h"

#include <QList>
#include <QString>

#include <optional>

namespace halvern {

// Whether a saved rule allows the call of tool `toolName` whose rule key is `key`.
// Tool names compare exactly; patterns are case-insensitive globs in which "*" stands for any
// run of characters (blanks and slashes too) and every other character only for itself.
// The never key is matched by no rule, and a rule with the never key as pattern matches nothing.
bool permissionRuleMatches(const PermissionRule &rule, const QString &toolName, const QString &key);

// The first rule of `rules`, in order, that allows the call.
std::optional<PermissionRule> firstMatchingRule(const QList<PermissionRule> &rules, const QString &toolName,
                                                const QString &key);

} // namespace halvern
