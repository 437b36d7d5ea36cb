#include "ScriptedAuthorizer.h"
#include "SessionTestSupport.h"
#include "TestRegistry.h"

#include "account/signin/AppleSignIn.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

namespace {

QString outcomeOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const AppleSignIn::Cancelled &) {
        return QStringLiteral("cancelled");
    } catch (const AccountError &error) {
        return error.localizedDescription() == localized(QStringLiteral("account.apple.failed")) ? QStringLiteral("failed")
                                                                                                : error.localizedDescription();
    } catch (const AppleSignIn::AuthorizationError &error) {
        return QStringLiteral("platform %1").arg(error.code());
    }
    return QStringLiteral("ok");
}

} // namespace

// Apple sign-in behind its authorizer: the nonce and its hash, the credential rules, the
// exchange body and whole sign-ins against the fake with a scripted authorizer.
class AppleSignInTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    std::unique_ptr<test::AdoptingWorld> m_world;
    std::shared_ptr<test::ScriptedAuthorizer> m_authorizer;
    ServiceFake &fake() { return *m_service->fake; }

    QString signInOutcome()
    {
        return outcomeOf([this] {
            AppleSignIn::Credential credential = await(AppleSignIn::signIn());
            await(m_world->session().signInWithApple(std::move(credential)));
        });
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init()
    {
        m_world = std::make_unique<test::AdoptingWorld>(fake());
        m_authorizer = std::make_shared<test::ScriptedAuthorizer>();
        AppleSignIn::installAuthorizer(m_authorizer);
    }
    void cleanup()
    {
        AppleSignIn::installAuthorizer(nullptr);
        m_world.reset();
    }

    void nonces()
    {
        const QString alphabet = QString::fromLatin1(AppleSignIn::nonceAlphabet);
        QCOMPARE(alphabet.size(), 64);
        QVERIFY(!alphabet.contains(u'W'));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString nonce = AppleSignIn::randomNonce(32);
            QCOMPARE(nonce.size(), 32);
            for (const QChar c : nonce)
                QVERIFY(alphabet.contains(c));
            seen.insert(nonce);
        }
        QCOMPARE(seen.size(), 50);
        QCOMPARE(AppleSignIn::randomNonce(0), QString());
    }

    void hashAndRequest()
    {
        QCOMPARE(AppleSignIn::sha256Hex("abc"), QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        AppleSignIn::Request request;
        AppleSignIn::configure(request, "raw-nonce");
        QCOMPARE(request.requestedScopes, QStringList({"fullName", "email"}));
        QCOMPARE(request.nonce, AppleSignIn::sha256Hex("raw-nonce"));
    }

    void credentials_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "" << "ok";
        QTest::newRow("user cancelled (1001)") << "cancel" << "cancelled";
        QTest::newRow("other platform error") << "error" << "platform 1004";
        QTest::newRow("token not UTF-8") << "badToken" << "failed";
        QTest::newRow("code missing") << "noCode" << "failed";
        QTest::newRow("not an Apple ID credential") << "password" << "failed";
    }
    // A failure of the credential sends nothing to the service.
    void credentials()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        auto &authorization = std::get<AppleSignIn::Authorization>(m_authorizer->outcome);
        if (change == "cancel")
            m_authorizer->outcome = AppleSignIn::AuthorizationError(AppleSignIn::canceledCode, "cancelled");
        else if (change == "error")
            m_authorizer->outcome = AppleSignIn::AuthorizationError(1004, "failed");
        else if (change == "badToken")
            authorization.identityToken = QByteArray("\xff\xfe token", 8);
        else if (change == "noCode")
            authorization.authorizationCode.reset();
        else if (change == "password")
            authorization.isAppleIDCredential = false;
        QCOMPARE(signInOutcome(), expected);
        QCOMPARE(fake().oauth().appleBodies().empty(), expected != "ok");
        QCOMPARE(m_world->store().isSignedIn(), expected == "ok");
    }

    // Without e-mail and name the body has exactly four keys; the nonce sent is the raw one whose
    // hash the request carried, and the fake checks it against its claim.
    void bodyAndNonce()
    {
        fake().oauth().setAppleNonceClaim(""); // checked below by hand
        QCOMPARE(signInOutcome(), QString("ok"));
        const auto bodies = fake().oauth().appleBodies();
        QCOMPARE(bodies.size(), size_t(1));
        QStringList keys;
        for (const auto &[key, value] : bodies.front().items())
            keys << QString::fromStdString(key);
        keys.sort();
        QCOMPARE(keys, QStringList({"authorization_code", "identity_token", "nonce", "user"}));
        const QString raw = QString::fromStdString(bodies.front()["nonce"].get<std::string>());
        QCOMPARE(raw.size(), 32);
        QCOMPARE(m_authorizer->requests.size(), 1);
        QCOMPARE(m_authorizer->requests.front().nonce, AppleSignIn::sha256Hex(raw));
        QCOMPARE(m_world->store().usernameText(), QString("social-user"));
    }

    void nameAndEmail_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("fullName"); // empty: no "full_name"
        QTest::newRow("both parts") << "Ada" << "Lovelace" << "Ada Lovelace";
        QTest::newRow("given only") << "Ada" << "" << "Ada";
        QTest::newRow("formats to nothing") << " " << "" << "";
    }
    void nameAndEmail()
    {
        QFETCH(QString, given);
        QFETCH(QString, family);
        QFETCH(QString, fullName);
        auto &authorization = std::get<AppleSignIn::Authorization>(m_authorizer->outcome);
        authorization.email = "ada@example.com";
        authorization.fullName = AppleSignIn::NameComponents{.givenName = given, .familyName = family};
        QCOMPARE(signInOutcome(), QString("ok"));
        const nlohmann::json body = fake().oauth().appleBodies().front();
        QCOMPARE(body.value("email", ""), std::string("ada@example.com"));
        QCOMPARE(body.contains("full_name"), !fullName.isEmpty());
        if (!fullName.isEmpty())
            QCOMPARE(QString::fromStdString(body["full_name"].get<std::string>()), fullName);
    }

    // The service checks the nonce claim: a claim of another nonce is refused with its text.
    void nonceClaimChecked()
    {
        fake().oauth().setAppleNonceClaim(AppleSignIn::sha256Hex("some other nonce").toStdString());
        const QString outcome = signInOutcome();
        QVERIFY(outcome != "ok");
        QVERIFY(!m_world->store().isSignedIn());
    }

    // An answer without a name reads the profile; with a name it does not.
    void profileRead_data()
    {
        QTest::addColumn<bool>("withoutName");
        QTest::newRow("name in answer") << false;
        QTest::newRow("no name in answer") << true;
    }
    void profileRead()
    {
        QFETCH(bool, withoutName);
        fake().oauth().setAnswerWithoutName(withoutName);
        QCOMPARE(signInOutcome(), QString("ok"));
        QCOMPARE(m_world->store().usernameText(), QString("social-user"));
        // Adopting the session reads the profile once for the key. A nameless answer adds the name
        // read, and the answer made from it carries no id, so the adoption reads it once more.
        QCOMPARE(fake().core().requests("GET", "api/user/self").size(), size_t(withoutName ? 3 : 1));
    }

    // No authorizer on this system: Apple sign-in is not offered, and calling it fails plainly.
    void unavailable()
    {
        AppleSignIn::installAuthorizer(nullptr);
        QVERIFY(!AppleSignIn::isAvailable());
        QCOMPARE(outcomeOf([] { await(AppleSignIn::signIn()); }), QString("failed"));
    }
};

HALVERN_TEST(AppleSignInTest)
#include "AppleSignInTest.moc"
