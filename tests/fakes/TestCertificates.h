#pragma once

#include "FakeHttpServer.h"

#include <QString>

namespace halvern::fakes {

// A certificate authority made for one test run, and a server certificate for 127.0.0.1 and
// localhost signed by it, written as PEM files into a folder of the test. Made with the openssl
// command, so no key material lives in the repository.
struct TestCertificates {
    QString authorityFile; // the authority's certificate
    FakeTlsIdentity server;

    // Throws std::runtime_error when openssl is missing or fails.
    static TestCertificates create(const QString &folder);

    // Adds the authority to the TLS configuration that new requests of this process start from,
    // so the HTTPS fakes are trusted here and nowhere else.
    void trustInThisProcess() const;
};

} // namespace halvern::fakes
