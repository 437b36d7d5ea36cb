#pragma once

#include "roleplay/RoleplayAffectionStage.h"

#include <QSet>
#include <QString>

#include <optional>

namespace halvern::RoleplayAffectionText {

// A change as the affection toast writes it: "±0", "+5", "-3".
QString deltaText(qint64 delta);
// The progress headline's range: "45 / 100", or "-45 / -100" below zero.
QString rangeText(qint64 value);
// How full the progress bar is: the value's distance from zero out of 100.
double progressFraction(qint64 value);
// The stage after `stage` in the order, always upward; none after beloved.
std::optional<RoleplayAffection::Stage> nextStage(RoleplayAffection::Stage stage);
// The three cold stages get the negative tint on the stage-change line.
bool isColdStage(RoleplayAffection::Stage stage);
// A rise into familiar or warmer unlocks portraits; a fall never does.
bool unlocksPortrait(RoleplayAffection::Stage newStage, qint64 delta);

// The stages that have a stage event, in order: familiar, trusted, close, beloved.
const QList<RoleplayAffection::Stage> &eventStages();

// A stage event's row in the participant sheet: played, reached but not yet played, or locked.
enum class EventState { played, reached, locked };
EventState eventState(RoleplayAffection::Stage stage, const QSet<RoleplayAffection::Stage> &played, qint64 affection);

} // namespace halvern::RoleplayAffectionText
