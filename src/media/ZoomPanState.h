#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// Zoom and pan of the full-screen image: pinches compound from the last finished zoom and stay
// within 1…6, drags move the picture only while it is zoomed in, a pinch that ends at 1 recentres,
// and a double click toggles between 1 (recentred) and 2.5.
class ZoomPanState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(QPointF offset READ offset NOTIFY changed)

public:
    static constexpr double minimumScale = 1.0;
    static constexpr double maximumScale = 6.0;
    static constexpr double doubleClickScale = 2.5;

    explicit ZoomPanState(QObject *parent = nullptr) : QObject(parent) {}

    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    double lastScale() const { return m_lastScale; }
    QPointF lastOffset() const { return m_lastOffset; }

    // `magnification` is the pinch's factor since it began.
    Q_INVOKABLE void pinchChanged(double magnification);
    Q_INVOKABLE void pinchEnded();
    // `translation` is the drag's movement since it began, in points.
    Q_INVOKABLE void dragChanged(QPointF translation);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void doubleClicked();

signals:
    void changed();

private:
    double m_scale = 1;
    double m_lastScale = 1;
    QPointF m_offset;
    QPointF m_lastOffset;
};

} // namespace halvern
