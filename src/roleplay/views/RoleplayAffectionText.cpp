/*
 * Turns affection values and stages into the short texts, fractions and yes/no answers the
 * affection views show. The functions are independent and keep no state; stage comparisons rest on
 * the integer order of the Stage values, and event thresholds come from
 * RoleplayAffection::lowerBound.
 */
#include "RoleplayAffectionText.h"

#include "roleplay/RoleplayAffection.h"

#include <cstdlib>

namespace halvern::RoleplayAffectionText {

using RoleplayAffection::Stage;

QString deltaText(qint64 delta)
{
    if (delta == 0)
        return QStringLiteral("±0");
    return delta > 0 ? QStringLiteral("+%1").arg(delta) : QString::number(delta);
}

QString rangeText(qint64 value)
{
    return QStringLiteral("%1 / %2").arg(value).arg(value < 0 ? -100 : 100);
}

double progressFraction(qint64 value)
{
    // -45 gives 0.45, and a value beyond ±100 stays at a full bar of 1.0.
    return std::min<double>(100.0, double(std::llabs(value))) / 100.0;
}

std::optional<Stage> nextStage(Stage stage)
{
    if (stage == Stage::beloved)
        return std::nullopt;
    return Stage(int(stage) + 1);
}

bool isColdStage(Stage stage)
{
    return stage == Stage::hatred || stage == Stage::hostile || stage == Stage::dislike;
}

bool unlocksPortrait(Stage newStage, qint64 delta)
{
    return int(newStage) >= int(Stage::familiar) && delta > 0;
}

const QList<Stage> &eventStages()
{
    static const QList<Stage> stages{Stage::familiar, Stage::trusted, Stage::close, Stage::beloved};
    return stages;
}

EventState eventState(Stage stage, const QSet<Stage> &played, qint64 affection)
{
    // Played wins over the threshold, so an event stays played after affection has dropped below
    // its stage.
    if (played.contains(stage))
        return EventState::played;
    return affection < RoleplayAffection::lowerBound(stage) ? EventState::locked : EventState::reached;
}

} // namespace halvern::RoleplayAffectionText
