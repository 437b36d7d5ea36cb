/*
 * Checks the texts and equality of an account error, then which addresses accept an extra
 * certificate authority. The data-driven test builds an error from a kind and compares its
 * description with the localized text in English and in German, steering the language through the
 * shared user defaults. The trust test adds an authority for one service address and asks for the
 * TLS configuration of several URLs. Its order matters, because the refusals are checked before
 * the one call that succeeds.
 */
#include "AccountTestSupport.h"
#include "TestCertificates.h"
#include "TestRegistry.h"

#include "model/account/AccountService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/net/OriginTrust.h"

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
    // One row for a kind whose text comes from the localization table. Kinds that carry their own
    // text are checked in textsStayAsGiven.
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
        // If the lookup handed back the key for a missing text, the comparison above would still
        // pass, so a real text is demanded here.
        QVERIFY(english != key);
        // Read at each use: the same error follows a change of language.
        UserDefaults::standard().setString(QStringLiteral("app_language"), QStringLiteral("de"));
        QVERIFY(error.localizedDescription() != english);
        QCOMPARE(error.localizedDescription(), localized(key));
        // The defaults are shared by the process, so the language has to go before the next row or
        // test reads it.
        UserDefaults::standard().remove(QStringLiteral("app_language"));
    }

    void textsStayAsGiven()
    {
        QCOMPARE(AccountError::message(QStringLiteral("HTTP 502")).localizedDescription(), QStringLiteral("HTTP 502"));
        QCOMPARE(AccountError::unauthorized(QStringLiteral("expired")).localizedDescription(), QStringLiteral("expired"));
        // Both errors carry the text "x", so only the kind can tell them apart; equality must not
        // compare texts alone.
        QVERIFY(!(AccountError::message(QStringLiteral("x")) == AccountError::unauthorized(QStringLiteral("x"))));
    }

    // The development authority is trusted for the overridden service address alone: never in
    // the configuration every request starts from, never for another port of the same host.
    void developmentAuthority()
    {
        QTemporaryDir folder;
        const auto certificates = fakes::TestCertificates::create(folder.path());
        const QSslCertificate authority = QSslCertificate::fromPath(certificates.authorityFile).front();
        const QUrl service(QStringLiteral("https://127.0.0.1:4431/"));
        // An empty result from configurationFor counts as no trust, so the same helper serves
        // addresses with and without a configuration of their own.
        auto trustedAt = [&](const QString &url) {
            const auto configuration = OriginTrust::configurationFor(QUrl(url), QSslConfiguration::defaultConfiguration());
            return configuration && configuration->caCertificates().contains(authority);
        };
        auto trustedEverywhere = [&] { return QSslConfiguration::defaultConfiguration().caCertificates().contains(authority); };
        // The baseline: without it, the later success could not be credited to
        // addDevelopmentAuthority.
        QVERIFY(!trustedAt(service.toString()));
        // Read only when the address is overridden, and only for https.
        QVERIFY(!AccountService::addDevelopmentAuthority(QUrl(), certificates.authorityFile));
        // The certificate file is good here and in the empty-address call above, so the address
        // alone causes the refusal.
        QVERIFY(!AccountService::addDevelopmentAuthority(QUrl(QStringLiteral("http://127.0.0.1:4431/")),
                                                         certificates.authorityFile));
        QVERIFY(!AccountService::addDevelopmentAuthority(service, QString()));
        QVERIFY(!AccountService::addDevelopmentAuthority(service, folder.filePath(QStringLiteral("server.ext"))));
        // The refused calls must leave nothing behind, even for the address that is accepted next.
        QVERIFY(!trustedAt(service.toString()));
        QVERIFY(AccountService::addDevelopmentAuthority(service, certificates.authorityFile));
        // The path plays no part: the authority was added for the root address, and api/status on
        // the same host and port gets it too.
        QVERIFY(trustedAt(QStringLiteral("https://127.0.0.1:4431/api/status")));
        QVERIFY(!trustedAt(QStringLiteral("https://127.0.0.1:4432/v1/models")));
        QVERIFY(!trustedAt(QStringLiteral("https://localhost:4431/")));
        QVERIFY(!trustedEverywhere());
    }
};

HALVERN_TEST(AccountErrorTest)
#include "AccountErrorTest.moc"
