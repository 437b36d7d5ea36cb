#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Keeps what is being read in a ListView where it is while the layout moves rows: the row in the
// middle of the view is the anchor, taken again whenever the view scrolls; when a layout moves it
// (a row below grows, rows above get their real heights) the view follows by as much.
//
// The view is moved in this item's own polish, after the list's layout has placed every row and
// before the frame is drawn. Moving it from the anchor's own position change, in the middle of the
// list's layout, let the list refill while rows further up still had their old positions, so for
// a moment they stood where the layout had left them.
class ReadingAnchor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The ListView whose reading place is kept.
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged)
    // Off while the view follows its end: then nothing is anchored.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QQuickItem *anchor READ anchor NOTIFY anchorChanged)
public:
    explicit ReadingAnchor(QQuickItem *parent = nullptr);

    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);
    bool active() const { return m_active; }
    void setActive(bool active);
    QQuickItem *anchor() const { return m_anchor; }

signals:
    void listChanged();
    void activeChanged();
    void anchorChanged();

protected:
    void updatePolish() override;

private slots:
    void take();

private:
    void setAnchor(QQuickItem *anchor);
    double contentY() const;

    QPointer<QQuickItem> m_list;
    QPointer<QQuickItem> m_anchor;
    QMetaObject::Connection m_listConnection;
    QMetaObject::Connection m_anchorConnection;
    double m_offset = 0;
    bool m_active = false;
    bool m_moving = false;
};

} // namespace halvern
