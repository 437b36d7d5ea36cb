#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The part of the window's visible area that lies level with this item, in its own
// coordinates: the rectangle of its nearest clipping ancestor (a list, a scroll view) cut to
// the window. It is read again before every frame, so it follows scrolling and layout changes
// without bindings on every ancestor. A long message draws only the blocks near this span.
class VisibleSpan : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal visibleTop READ visibleTop NOTIFY spanChanged)
    Q_PROPERTY(qreal visibleBottom READ visibleBottom NOTIFY spanChanged)
    // False until the span was first read; outside a window the span is unbounded.
    Q_PROPERTY(bool ready READ ready NOTIFY spanChanged)
public:
    explicit VisibleSpan(QQuickItem *parent = nullptr);

    qreal visibleTop() const { return m_top; }
    qreal visibleBottom() const { return m_bottom; }
    bool ready() const { return m_ready; }

    // Reads the span now (also done before every frame).
    Q_INVOKABLE void refresh();

signals:
    void spanChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;

private:
    void follow(QQuickWindow *window);
    void apply(qreal top, qreal bottom);

    QPointer<QQuickWindow> m_window;
    qreal m_top = 0;
    qreal m_bottom = 0;
    bool m_ready = false;
};

} // namespace halvern
