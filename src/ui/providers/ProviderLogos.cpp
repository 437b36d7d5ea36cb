/*
 * Gives QML the logo addresses of a provider object by passing its icon address, base URL and kind
 * to ProviderLogo::choose.
 */
#include "ui/providers/ProviderLogos.h"

#include "model/records/ProviderRecord.h"
#include "ui/providers/ProviderLogo.h"

namespace halvern {

namespace {
ProviderLogo choice(QObject *object)
{
    const auto *provider = qobject_cast<ProviderRecord *>(object);
    // Null, or an object of another class, gets the application's logo and no icon address.
    if (!provider)
        return {QUrl(), QStringLiteral("MarowenLogo")};
    return ProviderLogo::choose(provider->iconURL(), provider->baseURL(), provider->kind());
}
} // namespace

QUrl ProviderLogos::iconURL(QObject *provider) const
{
    return choice(provider).iconURL;
}

QUrl ProviderLogos::logo(QObject *provider) const
{
    return ProviderLogo::assetSource(choice(provider).asset);
}

QUrl ProviderLogos::fallback() const
{
    return ProviderLogo::assetSource(QStringLiteral("MarowenLogo"));
}

} // namespace halvern
