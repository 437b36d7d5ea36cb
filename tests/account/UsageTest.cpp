/*
 * Checks how numbers, quota display settings, usage figures and profiles are read from the
 * service's JSON, mostly with values of the wrong type or out of range. checkedNumbers calls the
 * readers directly; the other tests fetch through the fake, either from its own account data or
 * from a rule that replaces the answer of a route. The fake is reset before each row, so such a
 * rule is set up again wherever it is needed.
 */
#include "AccountTestSupport.h"
#include "TestRegistry.h"

#include "account/Usage.h"
#include "model/account/JsonNumber.h"

using namespace halvern;
using namespace halvern::fakes;
using namespace halvern::AccountService;
using halvern::test::accountErrorOf;
using halvern::test::await;

// Lets the tables hold an expected number or none; Qt's meta-type system has to know the type
// before it is used as a column.
Q_DECLARE_METATYPE(std::optional<qint64>)

// The quota display from the status, the user's figures and profile, and the number reader
// behind them.
class UsageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ServiceFakeFixture> m_service;
    ServiceFake &fake() { return *m_service->fake; }

    // Answers "api/user/self" with `data` for the next call.
    void answerSelf(const QByteArray &data)
    {
        // The rule serves a single request, so a test that fetches twice has to call this twice.
        fake().core().addRule(ServiceRule::on("GET", "api/user/self")
                                  .once()
                                  .answer(ServiceReplies::envelope(nlohmann::json::parse(data.toStdString()))));
    }

private slots:
    void initTestCase() { m_service = test::startServiceFake(); }
    void init() { fake().reset(); }

    void checkedNumbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<qint64>>("value");
        const std::optional<qint64> none;
        QTest::newRow("integer") << QByteArray("42") << std::optional<qint64>(42);
        QTest::newRow("negative") << QByteArray("-7") << std::optional<qint64>(-7);
        // Fractions are cut toward zero on both sides: 12.9 gives 12 and -2.9 gives -2, not -3.
        QTest::newRow("fraction") << QByteArray("12.9") << std::optional<qint64>(12);
        QTest::newRow("negative fraction") << QByteArray("-2.9") << std::optional<qint64>(-2);
        // Must come back exactly. Reading it through a double would round it up to 2^63, which no
        // longer fits.
        QTest::newRow("largest") << QByteArray("9223372036854775807") << std::optional<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << std::optional<qint64>(std::numeric_limits<qint64>::min());
        // One more than the largest qint64. The parser still takes it as an unsigned integer, so
        // the reader has to check the range itself.
        QTest::newRow("past 64 bits") << QByteArray("9223372036854775808") << none;
        QTest::newRow("huge float") << QByteArray("1e300") << none;
        QTest::newRow("huge negative float") << QByteArray("-1e300") << none;
        // The largest qint64 rounds to this same value when converted to a double, so a comparison
        // with "not greater than the maximum" would let 2^63 through.
        QTest::newRow("2^63 as float") << QByteArray("9.223372036854775808e18") << none;
        QTest::newRow("digits as text") << QByteArray("\"12\"") << none;
        // A boolean is no number to this reader, although the usage figures further down accept
        // one.
        QTest::newRow("boolean") << QByteArray("true") << none;
        QTest::newRow("null") << QByteArray("null") << none;
        QTest::newRow("object") << QByteArray("{}") << none;
    }
    void checkedNumbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<qint64>, value);
        const nlohmann::json parsed = nlohmann::json::parse(json.toStdString());
        QCOMPARE(checkedInteger(parsed), value);
        const nlohmann::json data{{"n", parsed}};
        // integerMember keeps "no number" apart from a value, while intValue turns it into 0.
        // After intValue a real 0 and an unusable member look the same.
        QCOMPARE(integerMember("n", data), value);
        QCOMPARE(intValue("n", data), value.value_or(0));
        QCOMPARE(intValue("missing", data), 0);
    }

    void quotaDisplay_data()
    {
        QTest::addColumn<QByteArray>("status"); // data of api/status, or empty for a failing route
        QTest::addColumn<bool>("isCoin");
        QTest::addColumn<double>("coinRate");
        QTest::addColumn<double>("quotaPerUnit");
        QTest::newRow("coins") << QByteArray(R"({"quota_display_type":"COIN","en_coin_rate":50,"quota_per_unit":1000})") << true << 50.0 << 1000.0;
        // With the other keys left out, the rate falls back to 100 and the units to 500000. The
        // rows below show the same defaults.
        QTest::newRow("USD") << QByteArray(R"({"quota_display_type":"USD"})") << false << 100.0 << 500000.0;
        // The type is matched with its case: "usd" is not recognised and the display stays in
        // coins, just as with a missing type or one that is not text.
        QTest::newRow("usd in lower case") << QByteArray(R"({"quota_display_type":"usd"})") << true << 100.0 << 500000.0;
        QTest::newRow("TOKENS") << QByteArray(R"({"quota_display_type":"TOKENS"})") << false << 100.0 << 500000.0;
        QTest::newRow("CNY") << QByteArray(R"({"quota_display_type":"CNY"})") << false << 100.0 << 500000.0;
        QTest::newRow("CUSTOM") << QByteArray(R"({"quota_display_type":"CUSTOM"})") << false << 100.0 << 500000.0;
        QTest::newRow("type not text") << QByteArray(R"({"quota_display_type":1})") << true << 100.0 << 500000.0;
        // A rate of zero or less is replaced by the default, so the display does not end up with a
        // rate that is not positive.
        QTest::newRow("rate zero") << QByteArray(R"({"en_coin_rate":0})") << true << 100.0 << 500000.0;
        QTest::newRow("rate negative") << QByteArray(R"({"en_coin_rate":-5})") << true << 100.0 << 500000.0;
        QTest::newRow("rate as text") << QByteArray(R"({"en_coin_rate":"30"})") << true << 100.0 << 500000.0;
        // These two are kept as floating-point numbers, so 7.5 and 2.5 arrive with their
        // fractions.
        QTest::newRow("fractional rate") << QByteArray(R"({"en_coin_rate":7.5,"quota_per_unit":2.5})") << true << 7.5 << 2.5;
        QTest::newRow("empty") << QByteArray("{}") << true << 100.0 << 500000.0;
        // A failing status gives the defaults rather than an error; an error thrown by the fetch
        // would fail this row.
        QTest::newRow("status fails") << QByteArray() << true << 100.0 << 500000.0;
    }
    void quotaDisplay()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, isCoin);
        QFETCH(double, coinRate);
        QFETCH(double, quotaPerUnit);
        if (status.isEmpty())
            fake().core().addRule(ServiceRule::on("GET", "api/status").answer(ServiceReplies::html(502, "Bad gateway")));
        else
            fake().account().setStatus(nlohmann::json::parse(status.toStdString()));
        const QuotaDisplay display = await(fetchQuotaDisplay());
        QCOMPARE(display.isCoin, isCoin);
        QCOMPARE(display.coinRate, coinRate);
        QCOMPARE(display.quotaPerUnit, quotaPerUnit);
    }

    void usageFromTheService()
    {
        // Starts with a quota of 987654321. Charging 1000 leaves 987653321, adds 1000 to the used
        // quota and counts one request, which are the figures expected below.
        const int64_t id = fake().addUser("alice", "pw-123456", 987654321);
        fake().account().charge(id, 1000);
        const std::string token = fake().account().issueToken(id);
        const Usage usage = await(fetchUsage(QString::fromStdString(token)));
        QCOMPARE(usage, (Usage{987653321, 1000, 1, QStringLiteral("alice@example.com")}));
        // Has to come before the profile is fetched, since that adds a request of its own to the
        // end of the log.
        QCOMPARE(fake().core().log().back().request.bearer(), token);
        const Profile profile = await(fetchProfile(QString::fromStdString(token)));
        QCOMPARE(profile, (Profile{id, QStringLiteral("alice")}));
    }

    // How each figure of the usage is read from "api/user/self": a JSON number with its fraction
    // dropped, a boolean as 1 or 0; anything else, or a number past 64 bits, reads as 0.
    void usageFigures_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("figure");
        QTest::newRow("integer") << QByteArray("42") << qint64(42);
        QTest::newRow("negative") << QByteArray("-7") << qint64(-7);
        QTest::newRow("fraction") << QByteArray("12.9") << qint64(12);
        QTest::newRow("negative fraction") << QByteArray("-2.9") << qint64(-2);
        // Here true counts as 1, whereas checkedInteger gives no number for a boolean.
        QTest::newRow("true") << QByteArray("true") << qint64(1);
        QTest::newRow("false") << QByteArray("false") << qint64(0);
        QTest::newRow("digits as text") << QByteArray("\"12\"") << qint64(0);
        QTest::newRow("text true") << QByteArray("\"true\"") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("array") << QByteArray("[1]") << qint64(0);
        QTest::newRow("object") << QByteArray("{}") << qint64(0);
        QTest::newRow("past 64 bits") << QByteArray("1e300") << qint64(0);
        QTest::newRow("missing") << QByteArray() << qint64(0);
    }
    void usageFigures()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, figure);
        nlohmann::json data = nlohmann::json::object();
        // The same value goes into all three keys, so one row covers each figure. An empty value
        // leaves the object without them.
        if (!value.isEmpty())
            for (const char *key : {"quota", "used_quota", "request_count"})
                data[key] = nlohmann::json::parse(value.toStdString());
        fake().core().addRule(ServiceRule::on("GET", "api/user/self").once().answer(ServiceReplies::envelope(data)));
        // The rule answers whatever the token is, so this needs neither a user nor a valid token.
        const Usage usage = await(fetchUsage(QStringLiteral("any")));
        QCOMPARE(usage.quota, figure);
        QCOMPARE(usage.usedQuota, figure);
        QCOMPARE(usage.requestCount, figure);
    }

    void figuresOfWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("hasEmail");
        QTest::addColumn<std::optional<qint64>>("userID");
        QTest::addColumn<QString>("username");
        // The text "12" gives 0 while 12.9 gives 12. An empty e-mail counts as none, the text ID
        // is dropped, and a name that is not text reads as empty.
        QTest::newRow("text and fraction") << QByteArray(R"({"quota":"12","used_quota":12.9,"email":"","id":"3","username":5})")
                                           << qint64(0) << qint64(12) << false << std::optional<qint64>() << "";
        // 1e19 lies above the qint64 limit of about 9.22e18, so the ID is missing, while a figure
        // out of range reads as 0. An e-mail given as a number counts as none.
        QTest::newRow("out of range") << QByteArray(R"({"quota":1e300,"used_quota":-1e300,"email":7,"id":1e19,"username":"x"})")
                                      << qint64(0) << qint64(0) << false << std::optional<qint64>() << "x";
        QTest::newRow("nothing") << QByteArray("{}") << qint64(0) << qint64(0) << false << std::optional<qint64>() << "";
    }
    void figuresOfWrongTypes()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, quota);
        QFETCH(qint64, used);
        QFETCH(bool, hasEmail);
        QFETCH(std::optional<qint64>, userID);
        QFETCH(QString, username);
        answerSelf(data);
        const Usage usage = await(fetchUsage(QStringLiteral("any")));
        QCOMPARE(usage.quota, quota);
        QCOMPARE(usage.usedQuota, used);
        QCOMPARE(usage.requestCount, 0);
        QCOMPARE(usage.email.has_value(), hasEmail);
        // fetchUsage has used up the first rule, so the profile request needs its own. Without it
        // the fake would check the token "any".
        answerSelf(data);
        const Profile profile = await(fetchProfile(QStringLiteral("any")));
        QCOMPARE(profile.userID, userID);
        QCOMPARE(profile.username, username);
    }

    void badTokenIsUnauthorized()
    {
        // Two lambdas have two different types, and a braced list needs a single one, hence the
        // std::function wrappers.
        for (auto run : {std::function<void()>([] { await(fetchUsage(QStringLiteral("stale"))); }),
                         std::function<void()>([] { await(fetchProfile(QStringLiteral("stale"))); })}) {
            const auto error = accountErrorOf(run);
            QVERIFY(error);
            // A token the service does not know has a kind of its own, so callers can tell it from
            // a refusal that just carries a message.
            QCOMPARE(error->kind(), AccountError::Kind::unauthorized);
        }
    }
};

HALVERN_TEST(UsageTest)
#include "UsageTest.moc"
