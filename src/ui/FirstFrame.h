#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace halvern {

// Whether the launch's first frame with content is on screen. What that frame does not show
// (alerts, sheets, overlays, shortcuts, decorations) waits for `passed`, so the first frame is
// built of what it shows and the rest follows a moment later. Where nothing holds it (tests,
// tools, any process but the application) it has always passed.
class FirstFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool passed READ passed NOTIFY passedChanged)
public:
    static FirstFrame *create(QQmlEngine *, QJSEngine *);
    static FirstFrame &shared();

    bool passed() const { return m_passed; }

    // Until `passAfterNextFrame`, what waits for the first frame is not made.
    void hold();
    // Passes once `window` has swapped its next frame: the one showing the content just made.
    Q_INVOKABLE void passAfterNextFrame(QQuickWindow *window);

signals:
    void passedChanged();

private:
    // One for the process (QML takes it through create()).
    FirstFrame() = default;
    void pass();

    bool m_passed = true;
    bool m_waiting = false;
};

} // namespace halvern
