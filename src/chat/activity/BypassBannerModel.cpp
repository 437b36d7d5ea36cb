/*
 * Derives a banner's text key and hidden flag from the current mode, reading the flag from the
 * preferences each time instead of storing it. A new mode, a change of the matching preference or
 * another preferences object emits the one changed signal, on which QML reads all three properties
 * again.
 */
#include "BypassBannerModel.h"

#include "platform/defaults/UserDefaults.h"

namespace halvern {

BypassBannerModel::BypassBannerModel(QObject *parent) : QObject(parent)
{
    setDefaults(&UserDefaults::standard());
}

void BypassBannerModel::setDefaults(UserDefaults *defaults)
{
    if (m_defaults)
        disconnect(m_defaults, nullptr, this, nullptr);
    m_defaults = defaults;
    // Another window hiding the banner hides it here too.
    connect(m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        // The key is worked out when the notice arrives, so setMode needs no new connection.
        if (key == flagKey())
            emit changed();
    });
    emit changed();
}

void BypassBannerModel::setMode(const QString &mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit changed();
}

bool BypassBannerModel::isFullTrust() const
{
    return m_mode == QLatin1String("fullTrust");
}

QString BypassBannerModel::flagKey() const
{
    // Every mode other than fullTrust shares the bypass key.
    return isFullTrust() ? QStringLiteral("agent.fullTrust.bannerHidden") : QStringLiteral("agent.bypass.bannerHidden");
}

bool BypassBannerModel::isHidden() const
{
    return m_defaults->boolOr(flagKey(), false);
}

QString BypassBannerModel::textKey() const
{
    return isFullTrust() ? QStringLiteral("agent.fullTrust.banner") : QStringLiteral("agent.bypass.banner");
}

void BypassBannerModel::hide()
{
    // The preference's change notice updates this banner and every other one.
    m_defaults->setBool(flagKey(), true);
}

} // namespace halvern
