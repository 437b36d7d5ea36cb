#include "settings/providers/ProviderFormRules.h"

#include <QUrl>

namespace halvern::ProviderFormRules {

bool isAcceptedBaseURL(const QString &trimmedBaseURL)
{
    const QUrl url(trimmedBaseURL, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    // QUrl folds the scheme to lower case, so "HTTPS" is accepted like "https".
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    return !url.host().isEmpty();
}

bool newOnState(bool isEnabled, bool isExisting, bool hadKey, const QString &apiKeyField)
{
    if (isEnabled)
        return true;
    return isExisting && !hadKey && !apiKeyField.trimmed().isEmpty();
}

} // namespace halvern::ProviderFormRules
