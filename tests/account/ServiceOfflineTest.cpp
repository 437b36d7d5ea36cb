/*
 * Points the service address at a local port with no listener and checks how account calls fail.
 * The system picks a free port for a probe server, which is closed again before the address goes
 * into the environment, ahead of the first account call.
 */
#include "AccountTestSupport.h"
#include "TestRegistry.h"

#include "account/SignIn.h"
#include "account/Usage.h"

#include <QTcpServer>

using namespace halvern;
using namespace halvern::AccountService;
using halvern::test::accountErrorOf;
using halvern::test::await;

// A service address where nothing listens: every call fails as a transport failure, the status
// questions fall back to their fixed answers.
class ServiceOfflineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("HALVERN_SERVICE_WEB_URL", QStringLiteral("https://127.0.0.1:%1").arg(port).toUtf8());
    }

    void closedPort()
    {
        const auto error = accountErrorOf([] { await(request({.path = QStringLiteral("api/user/self"), .token = QStringLiteral("t")})); });
        QVERIFY(error);
        QCOMPARE(error->kind(), AccountError::Kind::message);
        QVERIFY(!error->localizedDescription().isEmpty());
        // "HTTP" and a status is the fallback text for an answer without a message; here no answer
        // came, so the text must describe the connection failure instead.
        QVERIFY(!error->localizedDescription().contains(QStringLiteral("HTTP")));
        // These two calls do not pass the failure on: verification counts as enabled and the quota
        // display is the standard one.
        QCOMPARE(await(isEmailVerificationEnabled()), true);
        QCOMPARE(await(fetchQuotaDisplay()), QuotaDisplay::standard());
        const auto signIn = accountErrorOf([] {
            await(authenticate(QStringLiteral("api/user/login"), credentialsBody(QStringLiteral("a"), QStringLiteral("b"))));
        });
        QVERIFY(signIn);
        QCOMPARE(signIn->kind(), AccountError::Kind::message);
    }
};

HALVERN_TEST(ServiceOfflineTest)
#include "ServiceOfflineTest.moc"
