#include "model/account/AccountService.h"

#include <QString>

namespace halvern::AccountService {

namespace {

constexpr const char *defaultServiceBaseURL = "https://www.dazirodav.com/";

} // namespace

QUrl serviceBaseURL()
{
    static const QUrl url = [] {
        QString text = qEnvironmentVariable("HALVERN_SERVICE_WEB_URL", QString::fromLatin1(defaultServiceBaseURL));
        // Without the trailing slash a relative route would replace the last path segment.
        if (!text.endsWith(QLatin1Char('/')))
            text.append(QLatin1Char('/'));
        return QUrl(text);
    }();
    return url;
}

QUrl apiKeyPageURL()
{
    static const QUrl url = serviceBaseURL().resolved(QUrl(QStringLiteral("console/token")));
    return url;
}

} // namespace halvern::AccountService
