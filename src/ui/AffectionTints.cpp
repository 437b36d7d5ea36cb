/*
 * Builds each tint once, on first use, and picks by sign: -1 gives the negative tint, 0 and 1 the
 * other.
 */
#include "ui/AffectionTints.h"

namespace halvern {

QColor affectionTint()
{
    static const QColor tint = QColor::fromRgbF(0.878f, 0.271f, 0.482f, 1.0f);
    return tint;
}

QColor affectionNegativeTint()
{
    static const QColor tint = QColor::fromRgbF(0.431f, 0.373f, 0.569f, 1.0f);
    return tint;
}

QColor affectionTintOf(qint64 number)
{
    return number < 0 ? affectionNegativeTint() : affectionTint();
}

} // namespace halvern
