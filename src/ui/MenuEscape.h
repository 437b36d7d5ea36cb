#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

namespace halvern {

// Escape in a window with open menus closes every one of them, wherever the keyboard focus
// is (a menu opened by the mouse does not always hold it), and tells the window's views, so a
// waiting question can take Escape as its answer as well. Installed on the application.
class MenuEscape : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static MenuEscape *create(QQmlEngine *, QJSEngine *);
    static MenuEscape &shared();

    // Closes the open menus of `window`; whether there were any.
    static bool closeMenus(QQuickWindow *window);

signals:
    // Escape closed the menus of `window`.
    void menusEscaped(QObject *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MenuEscape();
};

} // namespace halvern
