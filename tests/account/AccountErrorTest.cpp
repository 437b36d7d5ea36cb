#include "AccountTestSupport.h"
#include "TestCertificates.h"
#include "TestRegistry.h"

#include "model/account/AccountService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace halvern;
using Kind = AccountError::Kind;

// The account error's texts, and the development authority that lets the application trust a
// service fake.
class AccountErrorTest : public QObject {
    Q_OBJECT

private slots:
    void descriptions_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("key");
        QTest::newRow("two-factor") << Kind::twoFactorRequired << "account.error.twoFactor";
        QTest::newRow("no key") << Kind::noDefaultKey << "account.error.noKey";
        QTest::newRow("expired") << Kind::sessionExpired << "account.expired.message";
        QTest::newRow("generating") << Kind::generating << "account.error.generating";
    }
    void descriptions()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, key);
        const AccountError error(kind);
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("en"));
        const QString english = error.localizedDescription();
        QCOMPARE(english, localized(key));
        QVERIFY(english != key);
        // Read at each use: the same error follows a change of language.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("de"));
        QVERIFY(error.localizedDescription() != english);
        QCOMPARE(error.localizedDescription(), localized(key));
        UserDefaults::standard().remove(QStringLiteral("app_language"));
    }

    void textsStayAsGiven()
    {
        QCOMPARE(AccountError::message(QStringLiteral("HTTP 502")).localizedDescription(), QStringLiteral("HTTP 502"));
        QCOMPARE(AccountError::unauthorized(QStringLiteral("expired")).localizedDescription(), QStringLiteral("expired"));
        QVERIFY(!(AccountError::message(QStringLiteral("x")) == AccountError::unauthorized(QStringLiteral("x"))));
    }

    void developmentAuthority()
    {
        QTemporaryDir folder;
        const auto certificates = fakes::TestCertificates::create(folder.path());
        const QSslCertificate authority = QSslCertificate::fromPath(certificates.authorityFile).front();
        auto trusted = [&] { return QSslConfiguration::defaultConfiguration().caCertificates().contains(authority); };
        QVERIFY(!trusted());
        // Read only when the address is overridden.
        QVERIFY(!AccountService::addDevelopmentAuthority(false, certificates.authorityFile));
        QVERIFY(!trusted());
        QVERIFY(!AccountService::addDevelopmentAuthority(true, QString()));
        QVERIFY(!AccountService::addDevelopmentAuthority(true, folder.filePath(QStringLiteral("server.ext"))));
        QVERIFY(!trusted());
        QVERIFY(AccountService::addDevelopmentAuthority(true, certificates.authorityFile));
        QVERIFY(trusted());
    }
};

HALVERN_TEST(AccountErrorTest)
#include "AccountErrorTest.moc"
