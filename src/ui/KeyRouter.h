#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace halvern {

// Escape and Return for every window of the application, wherever the keyboard focus is, in
// one place. Escape closes the open menus of the focused window (a menu opened by the mouse
// does not always hold the focus) and tells the window's views, so a waiting question can take
// it as its answer as well; with no menu open it cancels the frontmost sheet or dialog when its
// close policy allows Escape. Either way no shortcut runs for that Escape. Return presses a
// sheet's button (see sheetReturnButton); with a menu open it is the menu's. One event filter,
// installed on the application.
class KeyRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static KeyRouter *create(QQmlEngine *, QJSEngine *);
    static KeyRouter &shared();

signals:
    // Escape closed the menus of `window`.
    void menusEscaped(QObject *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyRouter();
    bool escape(QEvent *event);
    bool pressReturn(QObject *watched);

    // The key press that follows a taken Escape is swallowed as well.
    bool m_escapeTaken = false;
};

} // namespace halvern
