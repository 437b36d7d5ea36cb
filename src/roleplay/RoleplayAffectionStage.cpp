/*
 * Converts a stage to its raw text and back through one table indexed by the stage's numeric
 * value, so the table and the enum must keep the same order.
 */
#include "roleplay/RoleplayAffectionStage.h"

namespace halvern::RoleplayAffection {

namespace {
constexpr std::array<const char *, 8> rawValues{"hatred",   "hostile", "dislike", "stranger",
                                                "familiar", "trusted", "close",   "beloved"};
}

QString rawValue(Stage stage)
{
    return QString::fromLatin1(rawValues[size_t(stage)]);
}

std::optional<Stage> stageFromRaw(const QString &text)
{
    for (size_t i = 0; i < rawValues.size(); ++i)
        if (text == QLatin1String(rawValues[i]))
            return Stage(i);
    return std::nullopt;
}

} // namespace halvern::RoleplayAffection
