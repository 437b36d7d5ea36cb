#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace halvern {

// Tab moves the keyboard focus on to the next control, as from any field of a form, where a
// text area would type a tab character (Shift+Tab already goes back). Attached to a text area:
// `FieldTab.movesFocus: true`. It filters the field's keys, so it comes before the field's own
// key handlers and its text.
class FieldTab : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(FieldTab)
    QML_UNCREATABLE("FieldTab is an attached property")
    Q_PROPERTY(bool movesFocus READ movesFocus WRITE setMovesFocus NOTIFY movesFocusChanged)
public:
    explicit FieldTab(QObject *field);
    static FieldTab *qmlAttachedProperties(QObject *field);

    bool movesFocus() const { return m_movesFocus; }
    void setMovesFocus(bool moves);

signals:
    void movesFocusChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickItem *m_field = nullptr;
    bool m_movesFocus = false;
};

} // namespace halvern
