/*
 * Checks the pure functions that turn a provider's base URL and kind into a request. endpointURL
 * joins the base with an API path or throws APIError, and modelListRequest adds the headers for
 * the provider kind. The host rules then decide from the same base text whether a thinking switch
 * is used and whether reasoning is echoed. Nothing is sent over the network, so the hosts in the
 * tables need not exist.
 */
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "providers/APIError.h"
#include "providers/Endpoints.h"
#include "providers/OpenAIDialect.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::test;

class EndpointTest : public QObject {
    Q_OBJECT
private slots:
    void joinsBaseAndPath_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare host") << "https://host" << "v1/models" << "https://host/v1/models";
        QTest::newRow("slashes trimmed") << "https://host/" << "/v1/messages/" << "https://host/v1/messages";
        // The base already ends in a version, so the path's own "v1" is dropped instead of giving
        // /v1/v1/.
        QTest::newRow("v1 base") << "https://host/v1" << "v1/chat/completions" << "https://host/v1/chat/completions";
        // When the versions differ, the one in the base wins: v4 stays and the path's v1 goes.
        QTest::newRow("v4 base") << "https://host/openai/v4/" << "v1/models" << "https://host/openai/v4/models";
        QTest::newRow("v2 base") << "https://host/v2" << "v1/models" << "https://host/v2/models";
        QTest::newRow("api/v3 base") << "https://host/api/v3" << "v1/chat/completions"
                                     << "https://host/api/v3/chat/completions";
        // Here the path repeats the whole "api/v3" ending of the base, and both segments must be
        // dropped, not just the version.
        QTest::newRow("api/v3 path") << "https://host/api/v3" << "api/v3/models" << "https://host/api/v3/models";
        QTest::newRow("proxy prefix") << "https://host/proxy" << "v1/models" << "https://host/proxy/v1/models";
        // The version match is case-sensitive, so "V1" is taken as an ordinary prefix and the path
        // keeps its "v1".
        QTest::newRow("upper-case V1 kept") << "https://host/V1" << "v1/models" << "https://host/V1/v1/models";
        // The path goes in before the query; appending it to the base as plain text would put it
        // after "tenant=a".
        QTest::newRow("port and query") << "https://host:8443/v1?tenant=a" << "v1/models"
                                        << "https://host:8443/v1/models?tenant=a";
        QTest::newRow("spaces around") << "  https://host/v1 \n" << "v1/models" << "https://host/v1/models";
        // The scheme is accepted in any case and comes out in lower case, as QUrl normalizes it.
        QTest::newRow("upper-case scheme") << "HTTP://host" << "health" << "http://host/health";
        QTest::newRow("vx is no version") << "https://host/vx" << "v1/models" << "https://host/vx/v1/models";
    }
    void joinsBaseAndPath()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(endpointURL(base, path).toString(), expected);
    }

    void refusesUnusableBases_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("no scheme") << "host/v1";
        QTest::newRow("ftp") << "ftp://host";
        QTest::newRow("no host") << "https://";
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        // A file URL must be refused like any scheme other than http and https, or a base URL
        // could point at local files.
        QTest::newRow("file") << "file:///etc/passwd";
    }
    void refusesUnusableBases()
    {
        QFETCH(QString, base);
        // The path is a valid one, so the error can come from the base alone.
        const auto error = thrownBy<APIError>([&] { endpointURL(base, QStringLiteral("v1/models")); });
        QVERIFY(error);
        QCOMPARE(error->which(), APIError::Case::invalidBaseURL);
    }

    void modelListRequestCarriesTheKindsAuth_data()
    {
        QTest::addColumn<ProviderKind>("kind");
        QTest::addColumn<QByteArrayList>("expected"); // name=value lines
        // The key " k1 " is sent with its spaces, since trimming is not done at this level. In the
        // Bearer rows this gives two spaces, one from the prefix and one from the key.
        QTest::newRow("anthropic") << ProviderKind::anthropic
                                   << QByteArrayList{"Accept=application/json", "x-api-key= k1 ",
                                                     "anthropic-version=2023-06-01"};
        QTest::newRow("openAI") << ProviderKind::openAI
                                << QByteArrayList{"Accept=application/json", "Authorization=Bearer  k1 "};
        QTest::newRow("custom") << ProviderKind::custom
                                << QByteArrayList{"Accept=application/json", "Authorization=Bearer  k1 "};
    }
    void modelListRequestCarriesTheKindsAuth()
    {
        QFETCH(ProviderKind, kind);
        QFETCH(QByteArrayList, expected);
        const HttpRequest request = modelListRequest(QUrl("https://host/v1/models"), kind, QStringLiteral(" k1 "));
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.idleTimeout, std::chrono::milliseconds(45000));
        QByteArrayList lines;
        for (const auto &field : request.headers.fields())
            lines << field.first + '=' + field.second;
        // Comparing whole lists also fixes the header order and fails on an extra header, such as
        // Authorization in the anthropic row.
        QCOMPARE(lines, expected);
    }

    // Whole labels only: a look-alike host never counts as the provider's domain.
    void hostRulesMatchWholeLabels_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("thinkingSwitch");
        QTest::addColumn<bool>("echoes");
        QTest::newRow("deepseek") << "https://api.deepseek.com/v1" << true << true;
        // The bare domain counts as well as its subdomains, and case does not matter.
        QTest::newRow("deepseek apex, upper case") << "https://DeepSeek.com" << true << true;
        QTest::newRow("volcano ark") << "https://ark.cn-beijing.volces.com/api/v3" << true << true;
        // The text ends in "deepseek.com", but the label is "notdeepseek", so a plain suffix test
        // would wrongly match.
        QTest::newRow("look-alike deepseek") << "https://notdeepseek.com" << false << true;
        // The name stands at the front, but the host belongs to another domain; matching must work
        // from the right-hand end.
        QTest::newRow("deepseek as a prefix") << "https://deepseek.com.evil.net" << false << true;
        QTest::newRow("openai") << "https://api.openai.com/v1" << false << false;
        // A false match here would turn echoing off for a host that needs the default.
        QTest::newRow("look-alike openai") << "https://myopenai.com" << false << true;
        QTest::newRow("other") << "http://127.0.0.1:8080" << false << true;
        QTest::newRow("unparsable") << "::not a url::" << false << true;
        // endpointURL throws for this base, but the host rules answer with their defaults, so they
        // can be asked before a base has been validated.
        QTest::newRow("no host") << "host/v1" << false << true;
    }
    void hostRulesMatchWholeLabels()
    {
        QFETCH(QString, base);
        QFETCH(bool, thinkingSwitch);
        QFETCH(bool, echoes);
        QCOMPARE(usesThinkingSwitch(base), thinkingSwitch);
        QCOMPARE(echoesReasoning(base), echoes);
    }
};

HALVERN_TEST(EndpointTest)
#include "EndpointTest.moc"
