#include "model/account/AccountService.h"

#include "platform/log/Log.h"
#include "platform/net/OriginTrust.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSslCertificate>
#include <QString>

namespace halvern::AccountService {

namespace {

constexpr const char *defaultServiceBaseURL = "https://www.dazirodav.com/";
constexpr const char *addressVariable = "HALVERN_SERVICE_WEB_URL";

// The address the environment or the default names, as serviceBaseURL() keeps it.
QUrl configuredAddress()
{
    QString text = qEnvironmentVariable(addressVariable, QString::fromLatin1(defaultServiceBaseURL));
    // Without the trailing slash a relative route would replace the last path segment.
    if (!text.endsWith(QLatin1Char('/')))
        text.append(QLatin1Char('/'));
    return QUrl(text);
}

} // namespace

QUrl serviceBaseURL()
{
    static const QUrl url = [] {
        installDevelopmentTrust();
        return configuredAddress();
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
    static QMutex mutex;
    static bool done = false;
    QMutexLocker locker(&mutex);
    // Before both variables are there (a process that sets them after its start) there is
    // nothing to read yet; once they are, the file is read once, whatever it holds.
    if (done || !qEnvironmentVariableIsSet(addressVariable) || !qEnvironmentVariableIsSet(developmentAuthorityVariable))
        return;
    done = true;
    addDevelopmentAuthority(configuredAddress(), qEnvironmentVariable(developmentAuthorityVariable));
}

bool addDevelopmentAuthority(const QUrl &overriddenAddress, const QString &authorityFile)
{
    if (overriddenAddress.isEmpty() || authorityFile.isEmpty())
        return false;
    if (overriddenAddress.scheme() != QLatin1String("https") || overriddenAddress.host().isEmpty()) {
        qCWarning(networkLog).noquote() << "The development authority serves an https service address only, not"
                                        << overriddenAddress.toDisplayString(QUrl::RemoveUserInfo);
        return false;
    }
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(authorityFile, QSsl::Pem);
    if (authority.isEmpty()) {
        qCWarning(networkLog).noquote() << "No certificate could be read from the development authority file"
                                        << authorityFile;
        return false;
    }
    OriginTrust::add(overriddenAddress, authority);
    qCInfo(networkLog).noquote() << "Trusting the development authority of" << authorityFile << "for"
                                 << overriddenAddress.host() + QLatin1Char(':') + QString::number(overriddenAddress.port(443));
    return true;
}

// The built-in provider and the skills index reach the same service without asking for its
// address first, so the trust is in place from the application's start.
Q_COREAPP_STARTUP_FUNCTION(installDevelopmentTrust)

} // namespace halvern::AccountService
