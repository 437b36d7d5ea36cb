#include "settings/general/AppVersion.h"

namespace halvern {

QString versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &buildNumber)
{
    const QString version = shortVersion.value_or(QStringLiteral("1.0"));
    const QString build = buildNumber.value_or(QStringLiteral("1"));
    return QStringLiteral("%1 (%2)").arg(version, build);
}

namespace {
// Defined by the build for this file only; an empty definition counts as missing.
std::optional<QString> compiledIn(const char *value)
{
    const QString text = QString::fromUtf8(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

QString applicationVersionText()
{
    return versionText(compiledIn(HALVERN_SHORT_VERSION), compiledIn(HALVERN_BUILD_NUMBER));
}

} // namespace halvern
