#include "model/account/AccountService.h"

#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <mutex>

namespace halvern::AccountService {

namespace {

constexpr const char *defaultServiceBaseURL = "https://www.dazirodav.com/";
constexpr const char *addressVariable = "HALVERN_SERVICE_WEB_URL";

} // namespace

QUrl serviceBaseURL()
{
    static const QUrl url = [] {
        installDevelopmentTrust();
        QString text = qEnvironmentVariable(addressVariable, QString::fromLatin1(defaultServiceBaseURL));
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

void installDevelopmentTrust()
{
    static std::once_flag once;
    std::call_once(once, [] {
        addDevelopmentAuthority(qEnvironmentVariableIsSet(addressVariable),
                                qEnvironmentVariable(developmentAuthorityVariable));
    });
}

bool addDevelopmentAuthority(bool addressOverridden, const QString &authorityFile)
{
    if (!addressOverridden || authorityFile.isEmpty())
        return false;
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(authorityFile, QSsl::Pem);
    if (authority.isEmpty()) {
        qCWarning(networkLog).noquote() << "No certificate could be read from the development authority file"
                                        << authorityFile;
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
    qCInfo(networkLog).noquote() << "Trusting the development authority of" << authorityFile;
    return true;
}

// The built-in provider and the skills index reach the same service without asking for its
// address first, so the trust is in place from the application's start.
Q_COREAPP_STARTUP_FUNCTION(installDevelopmentTrust)

} // namespace halvern::AccountService
