/*
 * Exercises the password sign-in, registration and verification-code functions against a fake
 * service, checking both what the caller gets back and what the fake recorded. One fixture is
 * started for the class and reset before each test and each data row. parseAnswer and
 * credentialBodies call the parser and the body builder directly, while the other tests send
 * requests and wait for them through await. Expected failures pass through accountErrorOf, which
 * hands the error back as an optional, so a test can check its kind.
 */
#include "AccountTestSupport.h"
#include "TestRegistry.h"

#include "account/SignIn.h"

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::AccountService;
using halvern::test::accountErrorOf;
using halvern::test::await;
using Kind = AccountError::Kind;

// Makes the optional known to Qt's meta-type system, through which addColumn and QFETCH handle
// column types. It has to stand at global scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(std::optional<qint64>)

// Password sign-in, the sign-in answer, registration bodies, the e-mail question and the code.
class SignInTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    // Valid from initTestCase on, as it dereferences the fixture started there.
    ServiceFake &fake() { return *m_service->fake; }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    // Qt Test calls init before each data row as well. signInRefusals depends on that: both of its
    // rows add a user named "alice".
    void init() { fake().reset(); }

    void parseAnswer_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("twoFactor");
        QTest::addColumn<QString>("username");
        QTest::addColumn<std::optional<qint64>>("userID");
        QTest::addColumn<bool>("cancelled");
        // A row value must have exactly the type of its column, so the missing ID is a typed empty
        // optional and not std::nullopt.
        const std::optional<qint64> none;
        // A token that is absent, empty or not text is reported as a demand for the second factor,
        // even when a user object comes with it. In these three rows the last three columns are
        // not compared.
        QTest::newRow("empty data") << QByteArray("{}") << true << "" << none << false;
        QTest::newRow("empty token") << QByteArray(R"({"access_token":""})") << true << "" << none << false;
        QTest::newRow("token not text") << QByteArray(R"({"access_token":12,"user":{"id":1}})") << true << "" << none << false;
        // From here on the token is usable, so sign-in succeeds. "typed" is the name handed to the
        // parser, and it stands in wherever the answer gives no usable name, including an empty
        // one.
        QTest::newRow("no user") << QByteArray(R"({"access_token":"t"})") << false << "typed" << none << false;
        QTest::newRow("empty name, id") << QByteArray(R"({"access_token":"t","user":{"username":"","id":7}})") << false << "typed" << std::optional<qint64>(7) << false;
        // The text "7" is not converted: an ID has to be a JSON number, and otherwise there is
        // none, without failing the sign-in.
        QTest::newRow("string id") << QByteArray(R"({"access_token":"t","user":{"username":"bob","id":"7"}})") << false << "bob" << none << false;
        // The fraction is cut toward zero, so -2.9 becomes -2; rounding down would give -3.
        QTest::newRow("fractional id") << QByteArray(R"({"access_token":"t","user":{"id":-2.9}})") << false << "typed" << std::optional<qint64>(-2) << false;
        QTest::newRow("id too large") << QByteArray(R"({"access_token":"t","user":{"id":1e300}})") << false << "typed" << none << false;
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a qint64. A plain cast
        // would turn it into -1, so the row expects no ID.
        QTest::newRow("id past 64 bits") << QByteArray(R"({"access_token":"t","user":{"id":18446744073709551615}})") << false << "typed" << none << false;
        QTest::newRow("empty user") << QByteArray(R"({"access_token":"t","user":{}})") << false << "typed" << none << false;
        QTest::newRow("user not object") << QByteArray(R"({"access_token":"t","user":"bob"})") << false << "typed" << none << false;
        QTest::newRow("cancelled") << QByteArray(R"({"access_token":"t","deletion_cancelled":true})") << false << "typed" << none << true;
        // The flag counts when it is the JSON boolean true; the text "true" reads as false.
        QTest::newRow("cancelled as text") << QByteArray(R"({"access_token":"t","deletion_cancelled":"true"})") << false << "typed" << none << false;
    }
    void parseAnswer()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, twoFactor);
        QFETCH(QString, username);
        QFETCH(std::optional<qint64>, userID);
        QFETCH(bool, cancelled);
        SignInAnswer answer;
        // The answer is declared outside the lambda so that it can still be examined once the call
        // has returned.
        const auto error = accountErrorOf([&] { answer = parseSignInAnswer(nlohmann::json::parse(data.toStdString()), QStringLiteral("typed")); });
        // Works in both directions: an error in a row with a good token fails here, and so does a
        // missing error in a row without one.
        QCOMPARE(error.has_value(), twoFactor);
        if (twoFactor) {
            QCOMPARE(error->kind(), Kind::twoFactorRequired);
            return;
        }
        QCOMPARE(answer.username, username);
        QCOMPARE(answer.userID, userID);
        QCOMPARE(answer.deletionCancelled, cancelled);
        QVERIFY(!answer.accessToken.isEmpty());
    }

    void credentialBodies_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("json");
        // The name loses its surrounding whitespace but the password keeps its own, since spaces
        // can be part of a password.
        QTest::newRow("login") << " alice\n" << " pass " << "" << "" << QByteArray(R"({"password":" pass ","username":"alice"})");
        // An e-mail or code that is blank after trimming leaves its key out altogether, rather
        // than sending an empty string.
        QTest::newRow("register, blank e-mail and code") << "bob" << "pw" << "  " << "\t" << QByteArray(R"({"password":"pw","username":"bob"})");
        QTest::newRow("register with both") << "bob" << "pw" << " b@x.org " << " 123456\n"
                                            << QByteArray(R"({"email":"b@x.org","password":"pw","username":"bob","verification_code":"123456"})");
    }
    void credentialBodies()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, email);
        QFETCH(QString, code);
        QFETCH(QByteArray, json);
        // nlohmann::json keeps object keys sorted, so the dump is alphabetical whatever order the
        // body iterates in. The expected texts are written in that order.
        nlohmann::json object = nlohmann::json::object();
        const StringBody body = credentialsBody(username, password, email, code);
        for (auto it = body.cbegin(); it != body.cend(); ++it)
            object[it.key().toStdString()] = it.value().toStdString();
        QCOMPARE(QByteArray::fromStdString(object.dump()), json);
    }

    void passwordSignIn()
    {
        // The stored password has spaces at both ends, so this sign-in works only if they arrive
        // untouched.
        const int64_t id = fake().addUser("alice", " spaced pw ");
        const SignInAnswer answer = await(authenticate(QStringLiteral("api/user/login"),
                                                       credentialsBody(QStringLiteral("  alice "), QStringLiteral(" spaced pw "))));
        QCOMPARE(answer.username, QStringLiteral("alice"));
        QCOMPARE(answer.userID, std::optional<qint64>(id));
        QVERIFY(!answer.deletionCancelled);
        QVERIFY(fake().account().isTokenValid(answer.accessToken.toStdString()));
        // back() takes the latest login request, the one just awaited.
        const ServiceRequest sent = fake().core().requests("POST", "api/user/login").back().request;
        // Compared as JSON values, so key order does not matter. The name went in as "  alice "
        // and arrives trimmed.
        QCOMPARE(*sent.json, nlohmann::json({{"username", "alice"}, {"password", " spaced pw "}}));
        QVERIFY(!sent.header("Authorization"));
    }

    void signInRefusals_data()
    {
        QTest::addColumn<bool>("twoFactorUser");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("wrong password") << false << "wrong" << Kind::message;
        // The password is right here, so the refusal comes from the second factor alone.
        QTest::newRow("second factor") << true << "pw-123456" << Kind::twoFactorRequired;
    }
    void signInRefusals()
    {
        QFETCH(bool, twoFactorUser);
        QFETCH(QString, password);
        QFETCH(Kind, kind);
        const int64_t id = fake().addUser("alice", "pw-123456");
        fake().account().updateUser(id, [&](ServiceUser &u) { u.twoFactor = twoFactorUser; });
        const auto error = accountErrorOf([&] {
            await(authenticate(QStringLiteral("api/user/login"), credentialsBody(QStringLiteral("alice"), password)));
        });
        // QVERIFY leaves the test function when it fails, so the dereferences below are not
        // reached with an empty optional.
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        if (kind == Kind::message)
            QVERIFY(error->localizedDescription().contains(QStringLiteral("password")));
    }

    // Follows the whole path: ask whether verification is on, have a code sent, register with it,
    // then sign in with the same credentials.
    void registrationThenSignIn()
    {
        fake().account().setStatusKey("email_verification", true);
        QVERIFY(await(isEmailVerificationEnabled()));
        await(sendVerificationCode(QStringLiteral("new+user@example.org")));
        // The code is read straight from the fake, as no mail is involved. at() throws if nothing
        // was stored under this address, which also shows that the plus sign survived.
        const std::string code = fake().account().verificationCodes().at("new+user@example.org");
        await(request({.path = QStringLiteral("api/user/register"),
                       .body = credentialsBody(QStringLiteral("newbie"), QStringLiteral("long-password"),
                                               QStringLiteral("new+user@example.org"), QString::fromStdString(code))}));
        const SignInAnswer answer = await(authenticate(QStringLiteral("api/user/login"),
                                                       credentialsBody(QStringLiteral("newbie"), QStringLiteral("long-password"))));
        QCOMPARE(answer.username, QStringLiteral("newbie"));
        // Repeats the same registration, code included. The test checks that it is refused with a
        // message, not which of the reused values caused it.
        const auto duplicate = accountErrorOf([&] {
            await(request({.path = QStringLiteral("api/user/register"),
                           .body = credentialsBody(QStringLiteral("newbie"), QStringLiteral("long-password"),
                                                   QStringLiteral("new+user@example.org"), QString::fromStdString(code))}));
        });
        QVERIFY(duplicate);
        QCOMPARE(duplicate->kind(), Kind::message);
    }

    void emailVerificationQuestion_data()
    {
        QTest::addColumn<QByteArray>("value"); // JSON, or empty to leave the key out
        QTest::addColumn<int>("failure");      // 0 none, 1 refusal 500, 2 dropped connection, 3 data not an object
        QTest::addColumn<bool>("enabled");
        // The JSON boolean false is the one value here that turns verification off. A missing key,
        // the text "false", the number 0 and the three failures all count as on.
        QTest::newRow("false") << QByteArray("false") << 0 << false;
        QTest::newRow("true") << QByteArray("true") << 0 << true;
        QTest::newRow("missing") << QByteArray() << 0 << true;
        QTest::newRow("string false") << QByteArray("\"false\"") << 0 << true;
        QTest::newRow("zero") << QByteArray("0") << 0 << true;
        // The status itself still says false in the three failure rows, so the expected true can
        // only come from the failure.
        QTest::newRow("status refused") << QByteArray("false") << 1 << true;
        QTest::newRow("connection dropped") << QByteArray("false") << 2 << true;
        QTest::newRow("data not an object") << QByteArray("false") << 3 << true;
    }
    void emailVerificationQuestion()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, failure);
        QFETCH(bool, enabled);
        // Starts from the fake's own status and changes a single key, leaving the others as they
        // were.
        nlohmann::json status = fake().account().status();
        status.erase("email_verification");
        // An empty value must skip the parser, which throws on empty input.
        if (!value.isEmpty())
            status["email_verification"] = nlohmann::json::parse(value.toStdString());
        fake().account().setStatus(status);
        if (failure == 1)
            fake().core().addRule(ServiceRule::on("GET", "api/status").answer(ServiceReplies::refusal(500, "down")));
        else if (failure == 2)
            fake().core().addRule(ServiceRule::on("GET", "api/status").answer(FakeReply::text("").dropped()));
        else if (failure == 3)
            fake().core().addRule(ServiceRule::on("GET", "api/status").answer(ServiceReplies::envelope(nlohmann::json::array())));
        QCOMPARE(await(isEmailVerificationEnabled()), enabled);
    }

    void verificationAddressArrivesAsTyped_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("query");
        // A bare plus in a query is commonly decoded as a space, so it has to travel as %2B.
        QTest::newRow("plus") << "a+b@example.org" << QByteArray("email=a%2Bb%40example.org");
        QTest::newRow("separators") << "x&y=z@example.org" << QByteArray("email=x%26y%3Dz%40example.org");
        // The umlaut is encoded as its two UTF-8 bytes, C3 B6, and the space as %20 rather than a
        // plus.
        QTest::newRow("space and umlaut") << "jö r@example.org" << QByteArray("email=j%C3%B6%20r%40example.org");
        QTest::newRow("hash and question mark") << "a#b?c@example.org" << QByteArray("email=a%23b%3Fc%40example.org");
    }
    void verificationAddressArrivesAsTyped()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, query);
        await(sendVerificationCode(address));
        const ServiceRequest sent = fake().core().requests("GET", "api/verification").back().request;
        // The raw target pins the exact encoding; the decoded item below shows that the service
        // reads back the address as typed.
        QCOMPARE(QByteArray::fromStdString(sent.target), "/api/verification?" + query);
        QCOMPARE(sent.queryItem("email"), address.toStdString());
        QCOMPARE(fake().account().verificationCodes().count(address.toStdString()), size_t(1));
    }

    void verificationRefused()
    {
        const auto error = accountErrorOf([] { await(sendVerificationCode(QStringLiteral("no-at-sign"))); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::message);
        QCOMPARE(error->localizedDescription(), QStringLiteral("Invalid e-mail address"));
    }
};

HALVERN_TEST(SignInTest)
#include "SignInTest.moc"
