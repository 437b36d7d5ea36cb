/*
 * Turns an APIError into the text shown to the user. The cases that carry a message show it alone
 * or inside a localized format; the others look up a fixed key.
 */
#include "providers/APIError.h"

#include "platform/i18n/Localization.h"

namespace halvern {

QString APIError::errorDescription() const
{
    const auto text = [](const char *key) { return localized(QString::fromLatin1(key)); };
    switch (m_case) {
    case Case::provider:
    case Case::taskFailed:
        return m_message;
    // For httpError(404, "Not found") the format receives 404 and "Not found" as its two
    // arguments, in that order.
    case Case::httpError:
        // One pass: a message that itself holds a specifier is never expanded.
        return localizedFormat(QStringLiteral("api.error.httpFormat"), {QVariant(qlonglong(m_statusCode)), m_message});
    case Case::invalidBaseURL: return text("api.error.invalidBaseURL");
    case Case::missingAPIKey: return text("api.error.missingAPIKey");
    case Case::missingModel: return text("api.error.missingModel");
    case Case::providerDisabled: return text("api.error.providerDisabled");
    case Case::invalidResponse: return text("api.error.invalidResponse");
    case Case::noGeneratedMedia: return text("api.error.noMedia");
    case Case::unsupportedVideoProvider: return text("api.error.unsupportedVideo");
    case Case::timeout: return text("api.error.timeout");
    case Case::noModels: return text("api.error.noModels");
    case Case::offline: return text("api.error.offline");
    case Case::cannotReachServer: return text("api.error.cannotReachServer");
    case Case::secureConnectionFailed: return text("api.error.secureConnection");
    }
    // Reached only if m_case holds a value outside the enumerators; without it the function could
    // end without returning a string.
    return text("api.error.invalidResponse");
}

} // namespace halvern
