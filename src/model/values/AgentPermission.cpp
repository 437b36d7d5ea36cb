/*
 * Converts a list of permission rules to JSON text and back in list order, leaving shape checks to
 * the json helpers, whose first failure ends the decoding.
 */
#include "model/values/AgentPermission.h"

#include "model/values/DecodingError.h"

namespace halvern {

QByteArray encodePermissionRules(const QList<PermissionRule> &rules)
{
    // Starting from array() makes an empty list come out as "[]"; a default-constructed value
    // would come out as "null".
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const PermissionRule &rule : rules) {
        nlohmann::ordered_json object;
        object["tool"] = json::toStd(rule.tool);
        object["pattern"] = json::toStd(rule.pattern);
        array.push_back(std::move(object));
    }
    return json::dump(array);
}

QList<PermissionRule> decodePermissionRules(const QByteArray &data)
{
    const nlohmann::json root = json::parse(data);
    json::requireArray(root);
    QList<PermissionRule> rules;
    rules.reserve(qsizetype(root.size()));
    for (size_t i = 0; i < root.size(); ++i) {
        // The index ends up in the error text: a third rule without a pattern is reported at
        // [2].pattern.
        const QString where = QStringLiteral("[%1]").arg(i);
        const auto &object = json::requireObject(root[i], where);
        rules.append({json::requireString(object, "tool", where), json::requireString(object, "pattern", where)});
    }
    return rules;
}

} // namespace halvern
