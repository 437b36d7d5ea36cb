// halvern-service-fake: the maker's service on loopback TLS with a demo world, so a person can
// sign in and chat against it by hand. Prints where it listens and how to start the application
// against it, then lists each request until Ctrl+C.

#include "ServiceFake.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <mutex>

using namespace halvern::fakes;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s (no arguments: it listens on a free port of 127.0.0.1)\n", argv[0]);
        return 2;
    }
    // Blocked before any thread starts, so every thread leaves them to sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const QString folder = QDir::temp().filePath(QStringLiteral("halvern-service-fake-%1").arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int status = 0;
    try {
        const TestCertificates certificates = TestCertificates::create(folder);
        ServiceFake fake(certificates.server);
        fake.seedDemoWorld();
        std::mutex printing;
        fake.core().setObserver([&printing](const ServiceLogEntry &entry) {
            std::lock_guard lock(printing);
            std::printf("%4zu %-6s %s -> %d%s\n", entry.request.sequence, entry.request.method.c_str(),
                        entry.request.target.c_str(), entry.status, entry.rule.empty() ? "" : " (rule)");
            std::fflush(stdout);
        });
        const QString ca = QFileInfo(certificates.authorityFile).absoluteFilePath();
        std::printf("HalvernAI service fake\n"
                    "Base URL:             %s\n"
                    "CA certificate (PEM): %s\n"
                    "Demo user:            %s\n"
                    "Demo password:        %s\n"
                    "\nStart the application against it (from the checkout, in another terminal):\n"
                    "  HALVERN_SERVICE_WEB_URL=%s HALVERN_SERVICE_CA_FILE=%s tools/run\n"
                    "\nCtrl+C stops the fake. Requests:\n",
                    qPrintable(fake.baseUrl()), qPrintable(ca), ServiceFake::demoUser, ServiceFake::demoPassword,
                    qPrintable(fake.baseUrl()), qPrintable(ca));
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
        std::printf("Stopping.\n");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "The service fake could not start: %s\n", error.what());
        status = 1;
    }
    QDir(folder).removeRecursively();
    return status;
}
