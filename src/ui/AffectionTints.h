#pragma once

#include <QColor>

namespace halvern {

// The two colours of the affection system, shared by the story views, the character editor
// and the portrait views.
QColor affectionTint();
QColor affectionNegativeTint();
// The tint of a value or a change: the negative tint below zero; zero counts as positive.
QColor affectionTintOf(qint64 number);

} // namespace halvern
