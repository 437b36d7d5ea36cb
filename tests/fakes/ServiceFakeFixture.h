#pragma once

#include "Await.h"
#include "ServiceFake.h"
#include "TestCertificates.h"

#include "platform/net/HttpClient.h"

#include <QTemporaryDir>

#include <memory>

namespace halvern::test {

// One service fake per test class, trusted by this process only, with plain HTTP calls to it.
// Header-only: suites that include it link halvern_platform and the test support.
class ServiceFakeFixture {
public:
    ServiceFakeFixture()
    {
        const auto certificates = fakes::TestCertificates::create(m_folder.path());
        certificates.trustInThisProcess();
        fake = std::make_unique<fakes::ServiceFake>(certificates.server);
    }

    HttpResponse call(const QByteArray &method, const QString &route, const HttpHeaders &headers = {},
                      const QByteArray &body = {})
    {
        HttpRequest request(method, fake->url(route));
        request.headers = headers;
        request.body = body;
        request.idleTimeout = std::chrono::seconds(10);
        return await(Http::fetch(std::move(request)));
    }

    static nlohmann::json json(const HttpResponse &response) { return response.json().value_or(nlohmann::json()); }

    // The refresh cookie's value in an answer's Set-Cookie fields; empty when none is set.
    static QByteArray refreshCookie(const HttpResponse &response)
    {
        for (const QByteArray &field : response.headers.values("Set-Cookie"))
            if (field.startsWith("new_api_refresh="))
                return field.mid(16, field.indexOf(';') - 16);
        return {};
    }

private:
    QTemporaryDir m_folder; // first: the fake is stopped before its certificates go

public:
    std::unique_ptr<fakes::ServiceFake> fake;
};

} // namespace halvern::test
