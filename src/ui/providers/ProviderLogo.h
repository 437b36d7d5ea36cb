#pragma once

#include "model/values/StoredEnums.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace halvern {

// Which logo a provider's tile shows: its own icon address when one is set, else the image of
// its vendor (by the base URL's host) or wire protocol, else the application's logo.
struct ProviderLogo {
    // The icon address to load; empty when the tile shows `asset` directly.
    QUrl iconURL;
    // "MarowenLogo", "LogoOpenAI", "LogoClaude", "LogoDeepSeek" or "Lobe_doubao": shown when
    // there is no icon address, and when loading it fails ("MarowenLogo" then).
    QString asset;

    static ProviderLogo choose(const std::optional<QString> &iconURL, const QString &baseURL, ProviderKind kind);
    // The asset by the base URL's host (vendor suffix tests first) or by the kind.
    static QString assetFor(const QString &baseURL, ProviderKind kind);
    // The resource URL of an asset, for QML images.
    static QUrl assetSource(const QString &asset);
};

} // namespace halvern
