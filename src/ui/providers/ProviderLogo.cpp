#include "ui/providers/ProviderLogo.h"

namespace halvern {

namespace {
const QString appLogo = QStringLiteral("MarowenLogo");
// The public API domains of the two vendors recognised by host.
const QString deepSeekDomain = QStringLiteral("deepseek.com");
const QString doubaoDomain = QStringLiteral("volces.com");
} // namespace

QString ProviderLogo::assetFor(const QString &baseURL, ProviderKind kind)
{
    const QUrl url(baseURL);
    const QString host = url.isValid() ? url.host().toLower() : QString();
    // Plain suffix tests, made before the kind is looked at.
    if (!host.isEmpty() && host.endsWith(deepSeekDomain))
        return QStringLiteral("LogoDeepSeek");
    if (!host.isEmpty() && host.endsWith(doubaoDomain))
        return QStringLiteral("Lobe_doubao");
    switch (kind) {
    case ProviderKind::openAI: return QStringLiteral("LogoOpenAI");
    case ProviderKind::anthropic: return QStringLiteral("LogoClaude");
    case ProviderKind::custom: break;
    }
    return appLogo;
}

ProviderLogo ProviderLogo::choose(const std::optional<QString> &iconURL, const QString &baseURL, ProviderKind kind)
{
    if (iconURL) {
        const QString trimmed = iconURL->trimmed();
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!trimmed.isEmpty() && url.isValid()) {
            // Only web addresses are fetched; any other address (a relative path, a local file,
            // a resource) cannot load, which shows the application's logo as a failed load does.
            const QString scheme = url.scheme().toLower();
            if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
                return {url, appLogo};
            return {QUrl(), appLogo};
        }
    }
    return {QUrl(), assetFor(baseURL, kind)};
}

QUrl ProviderLogo::assetSource(const QString &asset)
{
    return QUrl(QStringLiteral("qrc:/providers/%1.svg").arg(asset));
}

} // namespace halvern
