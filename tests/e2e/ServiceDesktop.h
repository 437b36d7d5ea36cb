#pragma once

#include "RealWindow.h"
#include "ServiceFake.h"
#include "TestCertificates.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace halvern::test {

// What the real-window tests that meet the maker's service run in: a private desktop, a folder
// for homes and probes, and the service's stand-in over TLS with certificates of its own.
struct ServiceDesktop {
    XDesktop desktop;
    QTemporaryDir folder;
    std::unique_ptr<fakes::TestCertificates> certificates;
    std::unique_ptr<fakes::ServiceFake> fake;

    // Starts the desktop at `width` × `height` and the stand-in; what failed, or nothing.
    QString start(int width, int height);
    // What points an application at the stand-in, as KEY=VALUE pairs.
    QStringList serviceEnvironment() const;
};

} // namespace halvern::test
