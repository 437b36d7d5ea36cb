#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class UserDefaults;

// The warning shown while a mode that skips permission prompts is active. Hiding is remembered
// per mode for the whole application ("agent.bypass.bannerHidden", "agent.fullTrust.bannerHidden").
class BypassBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The raw permission mode ("bypass", "fullTrust", ...).
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool isHidden READ isHidden NOTIFY changed)
    Q_PROPERTY(QString textKey READ textKey NOTIFY changed)

public:
    explicit BypassBannerModel(QObject *parent = nullptr);
    void setDefaults(UserDefaults *defaults);

    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    bool isHidden() const;
    QString textKey() const;
    Q_INVOKABLE void hide();

signals:
    void changed();

private:
    bool isFullTrust() const;
    QString flagKey() const;

    UserDefaults *m_defaults = nullptr;
    QString m_mode = QStringLiteral("bypass");
};

} // namespace halvern
