#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace halvern {

// Whether mascots may move: reduced motion (from the desktop's animation setting where there is
// one, else off) and whether the application is active. Both can be set by tests.
class MascotMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool motionAllowed READ motionAllowed NOTIFY changed)
    // The text-size scale of the desktop relative to the standard size (1 on this desktop).
    Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY changed)
    // The text size is one of the accessibility sizes (never on this desktop unless set).
    Q_PROPERTY(bool accessibilityTextSize READ accessibilityTextSize WRITE setAccessibilityTextSize NOTIFY changed)
public:
    static MascotMotion &shared();
    static MascotMotion *create(QQmlEngine *, QJSEngine *);

    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool value);
    bool active() const { return m_active; }
    void setActive(bool value);
    bool motionAllowed() const { return !m_reducedMotion && m_active; }
    qreal textScale() const { return m_textScale; }
    void setTextScale(qreal value);
    bool accessibilityTextSize() const { return m_accessibilityTextSize; }
    void setAccessibilityTextSize(bool value);

    // Reads the desktop's animation switch (GNOME's "enable-animations") in the background.
    void readDesktopSetting();

signals:
    void changed();

private:
    MascotMotion();
    bool m_reducedMotion = false;
    bool m_active = true;
    bool m_injected = false;
    qreal m_textScale = 1.0;
    bool m_accessibilityTextSize = false;
};

} // namespace halvern
