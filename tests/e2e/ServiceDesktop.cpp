#include "ServiceDesktop.h"

namespace halvern::test {

QString ServiceDesktop::start(int width, int height)
{
    const QString failure = desktop.start(width, height);
    if (!failure.isEmpty())
        return failure;
    certificates = std::make_unique<fakes::TestCertificates>(fakes::TestCertificates::create(folder.path()));
    fake = std::make_unique<fakes::ServiceFake>(certificates->server);
    return {};
}

// Needs a start() that returned an empty string; before that both pointers are null.
QStringList ServiceDesktop::serviceEnvironment() const
{
    return {"HALVERN_SERVICE_WEB_URL=" + fake->baseUrl(), "HALVERN_SERVICE_CA_FILE=" + certificates->authorityFile};
}

} // namespace halvern::test
