/*
 * Runs listModels against a local fake HTTP server and checks the path and headers it sends, the
 * ids it returns and the APIError it ends in. Replies of the wrong shape are told apart from
 * well-formed ones that leave no model for the category, and an HTTP error status keeps its code
 * and the provider's message. Unusable keys and base URLs are tried with no server at all, as they
 * have to be refused up front.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "ProviderTestSupport.h"
#include "TestRegistry.h"

#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/ModelListing.h"

#include <QTest>

using namespace halvern;
using namespace halvern::AIService;
using namespace halvern::fakes;
using namespace halvern::test;

class ModelListingTest : public QObject {
    Q_OBJECT
private slots:
    void listsTheCategorysModels_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // ids in order, or the error
        // Seven entries shrink to two: the second m9 is a duplicate, the embedding and dall-e-3
        // are not chat models, and the last two have no text id. The rest is ordered by name,
        // Model 9 before Model 10, which gives "m9,m10".
        QTest::newRow("sorted, unique, filtered")
            << R"({"data":[{"id":"m10","name":"Model 10"},{"id":"m9","name":"Model 9"},{"id":"m9","name":"dup"},
                  {"id":"text-embedding-3"},{"id":"dall-e-3"},{"name":"no id"},{"id":5}]})"
            << "m9,m10";
        QTest::newRow("empty data") << R"({"data":[]})" << "no models";
        QTest::newRow("all filtered") << R"({"data":[{"id":"whisper-1"}]})" << "no models";
        // From here on the shape is wrong, which is a different error from an empty result: data
        // must be an array of objects inside a top-level object. An object without a usable id is
        // merely skipped, but a bare string in data spoils the whole reply.
        QTest::newRow("no data") << R"({"models":[]})" << "invalid";
        QTest::newRow("data not an array") << R"({"data":{"id":"a"}})" << "invalid";
        QTest::newRow("data of strings") << R"({"data":["a"]})" << "invalid";
        QTest::newRow("array at top") << R"([{"id":"a"}])" << "invalid";
        QTest::newRow("not json") << "<html>" << "invalid";
    }
    void listsTheCategorysModels()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        FakeHttpServer server;
        server.on("GET", "/v1/models", FakeReply::text(body.toStdString(), 200, "application/json"));
        QString result;
        try {
            // The base ends in a slash, yet the request must still arrive at /v1/models without a
            // doubled one, or the route above would not match.
            auto listing = listModels(ProviderKind::openAI, ProviderCategory::chat, server.baseUrl() + "/v1/", "k");
            QStringList ids;
            for (const ModelOption &m : await(listing))
                ids << m.id;
            result = ids.join(u',');
        } catch (const APIError &e) {
            // Errors are folded into short words so that one column can hold either ids or a
            // failure. Any other error shows its description, which then appears in the failed
            // comparison.
            if (e.which() == APIError::Case::invalidResponse)
                result = QStringLiteral("invalid");
            else if (e.which() == APIError::Case::provider
                     && e.message() == localizedFormat("api.error.noModelsForCategory", {localized("category.chat")})
                     && e.message().contains(localized("category.chat")))
                result = QStringLiteral("no models");
            else
                result = e.errorDescription();
        }
        QCOMPARE(result, expected);
        // Every row gets as far as sending a request, the invalid replies too, so the headers can
        // be checked for all of them.
        QCOMPARE(server.lastRequest()->header("Authorization").value_or(""), std::string("Bearer k"));
        QCOMPARE(server.lastRequest()->header("Accept").value_or(""), std::string("application/json"));
    }

    void refusesBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expected");
        // A key of nothing but white space counts as no key, and that is the error reported even
        // though the base is empty as well.
        QTest::newRow("blank key") << "" << " \t\n" << int(APIError::Case::missingAPIKey);
        // CR LF ends a header line in HTTP, so a key with one inside cannot be sent as a header
        // value. It is reported as a missing key, not trimmed or cut.
        QTest::newRow("line break inside the key") << "https://h" << "a\r\nX-Evil: 1" << int(APIError::Case::missingAPIKey);
        // A base needs a scheme, and ftp is not an accepted one. The cases are cast to int to
        // match the column's type.
        QTest::newRow("no scheme") << "host/v1" << "k" << int(APIError::Case::invalidBaseURL);
        QTest::newRow("ftp") << "ftp://host" << "k" << int(APIError::Case::invalidBaseURL);
    }
    void refusesBeforeAnyRequest()
    {
        QFETCH(QString, base);
        QFETCH(QString, key);
        QFETCH(int, expected);
        const auto error = thrownBy<APIError>([&] {
            // Created inside the lambda so that an error counts whether it is thrown by the call
            // itself or by the await.
            auto listing = listModels(ProviderKind::anthropic, ProviderCategory::image, base, key);
            await(listing);
        });
        QVERIFY(error);
        QCOMPARE(int(error->which()), expected);
    }

    void passesHttpErrorsOn()
    {
        FakeHttpServer server;
        // The base below has no /v1, but the route does: listModels has to add it for this
        // provider kind. The error text is expected to come out of the nested error.message, not
        // as the raw body.
        server.on("GET", "/v1/models",
                  FakeReply::json({{"type", "error"}, {"error", {{"type", "auth"}, {"message", "invalid x-api-key"}}}}, 401));
        const auto error = thrownBy<APIError>([&] {
            auto listing = listModels(ProviderKind::anthropic, ProviderCategory::chat, server.baseUrl(), "k");
            await(listing);
        });
        QVERIFY(error);
        QCOMPARE(*error, APIError::httpError(401, "invalid x-api-key"));
        // This kind sends the key in x-api-key together with a version header, where the openAI
        // kind above uses a Bearer token.
        QCOMPARE(server.lastRequest()->header("x-api-key").value_or(""), std::string("k"));
        QCOMPARE(server.lastRequest()->header("anthropic-version").value_or(""), std::string("2023-06-01"));
    }
};

HALVERN_TEST(ModelListingTest)
#include "ModelListingTest.moc"
