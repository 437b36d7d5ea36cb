/*
 * Classifies a code point by its Unicode general category alone.
 */
#include "agent/core/UnicodeClasses.h"

#include <QChar>

namespace halvern {

bool isAlphanumericScalar(char32_t c)
{
    // Marks let combining accents count, and Number_Other admits characters such as "½"; an
    // underscore is punctuation and gives false.
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace halvern
