#include "platform/desktop/UrlOpener.h"

#include <QDebug>
#include <QProcess>

namespace halvern {

namespace {

UrlOpener::Opener &installed()
{
    static UrlOpener::Opener opener;
    return opener;
}

bool openWithXdg(const QUrl &url)
{
    // Only web addresses: a file or custom-scheme URL handed to the desktop could run something.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    // The address is one argument, never parsed by a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace

bool UrlOpener::open(const QUrl &url)
{
    const bool opened = installed() ? installed()(url) : openWithXdg(url);
    if (!opened)
        qWarning("Could not open a web address");
    return opened;
}

void UrlOpener::install(Opener opener)
{
    installed() = std::move(opener);
}

} // namespace halvern
