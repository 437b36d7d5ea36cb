/*
 * Turns an error's kind into text for display: two kinds return the text they carry, the others
 * look theirs up in the localisation on each call.
 */
#include "model/account/AccountError.h"

#include "platform/i18n/Localization.h"

namespace halvern {

QString AccountError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::message:
    case Kind::unauthorized:
        return m_text;
    case Kind::twoFactorRequired:
        return localized(QStringLiteral("account.error.twoFactor"));
    case Kind::noDefaultKey:
        return localized(QStringLiteral("account.error.noKey"));
    case Kind::sessionExpired:
        return localized(QStringLiteral("account.expired.message"));
    case Kind::generating:
        return localized(QStringLiteral("account.error.generating"));
    }
    // Reached only for a value outside the enumeration.
    return m_text;
}

} // namespace halvern
