#pragma once

#include <QObject>

class QQuickItem;
class QQuickWindow;

namespace halvern {

// The keys every sheet and dialog of the application answers, in one place and whatever holds
// the keyboard focus: Escape cancels the frontmost sheet of the focused window (when its close
// policy allows Escape), Return takes its default action. The default action is the sheet's
// highlighted button (ThemedButton's mark for it), else a dialog's accepting button (OK). Return
// stays with a multi-line text field, and a single-line field's own accept comes first.
// Installed on the application; menus are MenuEscape's.
class PopupKeys : public QObject {
    Q_OBJECT
public:
    static PopupKeys &shared();

    // The item of the frontmost open sheet or dialog of `window` (menus and tool tips aside),
    // or none; the sheet itself is the item's parent.
    static QQuickItem *frontPopup(QQuickWindow *window);
    // The button that Return presses in the sheet shown by `popupItem`, or none.
    static QQuickItem *defaultButton(QQuickItem *popupItem);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PopupKeys();
    static bool hasOpenMenu(QQuickWindow *window);

    bool m_escapeTaken = false;
};

} // namespace halvern
