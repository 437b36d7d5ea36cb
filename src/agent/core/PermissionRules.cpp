#include "agent/core/PermissionRules.h"

#include "agent/core/AgentToolError.h"
#include "agent/core/IcuRegex.h"

namespace halvern {

bool permissionRuleMatches(const PermissionRule &rule, const QString &toolName, const QString &key)
{
    if (rule.tool != toolName)
        return false;
    if (rule.pattern == neverRuleKey() || key == neverRuleKey())
        return false;
    QString pattern = rule.pattern;
    // For the shell, "git*" means the word git and its arguments, never "gitk".
    if (toolName == QLatin1String("shell") && pattern.size() > 1 && pattern.endsWith(QLatin1Char('*'))
        && !pattern.endsWith(QLatin1String(" *"))) {
        pattern.chop(1);
        pattern += QStringLiteral(" *");
    }
    // Every other character is escaped; each star becomes ".*"; anchored at both ends.
    const QStringList pieces = pattern.toLower().split(QLatin1Char('*'));
    QStringList escaped;
    for (const QString &piece : pieces)
        escaped.append(IcuRegex::escape(piece));
    const QString expression = QLatin1Char('^') + escaped.join(QStringLiteral(".*")) + QLatin1Char('$');
    // A key that makes the expression backtrack past its budget is not allowed by the rule: the
    // call is put to the user.
    return IcuRegex(expression).search(key.toLower()) == IcuRegex::Search::found;
}

std::optional<PermissionRule> firstMatchingRule(const QList<PermissionRule> &rules, const QString &toolName,
                                                const QString &key)
{
    for (const PermissionRule &rule : rules) {
        if (permissionRuleMatches(rule, toolName, key))
            return rule;
    }
    return std::nullopt;
}

} // namespace halvern
