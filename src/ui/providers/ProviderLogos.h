#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The logo choice of a provider record for QML tiles outside the provider list (the chat
// screen's model button): ProviderLogos.iconURL(provider), ProviderLogos.logo(provider).
class ProviderLogos : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // The icon address to load, or an empty URL.
    Q_INVOKABLE QUrl iconURL(QObject *provider) const;
    // The asset shown without an icon address.
    Q_INVOKABLE QUrl logo(QObject *provider) const;
    // The asset shown when an icon address fails to load.
    Q_INVOKABLE QUrl fallback() const;
};

} // namespace halvern
