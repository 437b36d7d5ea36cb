#include "Await.h"
#include "ServiceFake.h"
#include "TestCertificates.h"
#include "TestRegistry.h"

#include "account/ServiceRequest.h"
#include "model/account/AccountService.h"
#include "providers/APIError.h"
#include "providers/ModelListing.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace halvern;
using namespace halvern::fakes;
using halvern::test::await;

// The authority HALVERN_SERVICE_CA_FILE names is trusted for the service's own address and
// nowhere else: a provider on loopback TLS whose certificate that same authority signed is
// refused, while the service and its built-in provider answer. Nothing in this process is
// trusted by hand; the application's own start-up path reads the variables.
class ServiceTrustTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<ServiceFake> m_service;
    std::unique_ptr<FakeHttpServer> m_provider;

private slots:
    void initTestCase()
    {
        m_certificates = std::make_unique<TestCertificates>(TestCertificates::create(m_folder.path()));
        m_service = std::make_unique<ServiceFake>(m_certificates->server);
        m_provider = std::make_unique<FakeHttpServer>(m_certificates->server);
        m_provider->on("GET", "/v1/models",
                       FakeReply::json({{"object", "list"}, {"data", {{{"id", "gpt-test"}, {"object", "model"}}}}}));
        qputenv("HALVERN_SERVICE_WEB_URL", m_service->baseUrl().toUtf8());
        qputenv("HALVERN_SERVICE_CA_FILE", m_certificates->authorityFile.toUtf8());
    }

    void trustedOnlyAtTheService_data()
    {
        QTest::addColumn<bool>("atService");
        QTest::newRow("the service's built-in provider") << true;
        QTest::newRow("a provider on loopback signed by the same authority") << false;
    }
    void trustedOnlyAtTheService()
    {
        QFETCH(bool, atService);
        m_service->reset();
        // An account route: the first use of the service address installs the trust.
        AccountService::Request status{.path = QStringLiteral("api/status")};
        await(AccountService::request(std::move(status)));

        const int64_t id = m_service->addUser("ada", "pw");
        const QString key = QString::fromStdString(m_service->defaultKeyOf(id));
        const QString base = atService ? m_service->baseUrl() : m_provider->baseUrl();
        const size_t providerRequests = m_provider->requestCount();
        bool refused = false;
        try {
            const auto models = await(AIService::listModels(ProviderKind::openAI, ProviderCategory::chat, base, key));
            QVERIFY(!models.isEmpty());
        } catch (const APIError &error) {
            QVERIFY2(error.which() == APIError::Case::secureConnectionFailed, qPrintable(error.localizedDescription()));
            refused = true;
        }
        QCOMPARE(refused, !atService);
        QCOMPARE(m_provider->requestCount(), providerRequests);

        const QSslCertificate authority = QSslCertificate::fromPath(m_certificates->authorityFile).front();
        QVERIFY(!QSslConfiguration::defaultConfiguration().caCertificates().contains(authority));
    }
};

HALVERN_TEST(ServiceTrustTest)
#include "ServiceTrustTest.moc"
