#pragma once

#include "FloatingLayerGeometry.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class MascotTime;
class UserDefaults;

// The floating mascot's place and drag: the stored fractions (preferences), the geometry in the
// current container and the drag in progress. A drop writes the settled fractions and the drop's
// time, which makes the talking mascot ignore the click that ends it.
class FloatingMascotLayerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal containerWidth READ containerWidth WRITE setContainerWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal containerHeight READ containerHeight WRITE setContainerHeight NOTIFY geometryChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY geometryChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY preferencesChanged)
    Q_PROPERTY(qreal freeX READ freeX NOTIFY preferencesChanged)
    Q_PROPERTY(qreal dockY READ dockY NOTIFY preferencesChanged)
    Q_PROPERTY(bool leading READ leading NOTIFY geometryChanged)
    // The mascot's top-left corner in the container, with the live drag added.
    Q_PROPERTY(QPointF position READ position NOTIFY geometryChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY geometryChanged)
public:
    static inline const QString visibleKey = QStringLiteral("mascot.floating.visible");
    static inline const QString freeXKey = QStringLiteral("mascot.floating.freeX");
    static inline const QString dockYKey = QStringLiteral("mascot.floating.dockY");

    explicit FloatingMascotLayerModel(QObject *parent = nullptr);

    qreal containerWidth() const { return m_width; }
    void setContainerWidth(qreal w);
    qreal containerHeight() const { return m_height; }
    void setContainerHeight(qreal h);
    qreal size() const { return m_size; }
    void setSize(qreal s);

    bool visible() const;
    qreal freeX() const;
    qreal dockY() const;
    FloatingLayerGeometry geometry() const;
    bool leading() const { return geometry().leading; }
    QPointF position() const;
    bool dragging() const { return m_dragging; }
    QPointF drag() const { return m_drag; }

    // A drag moved by `translation` (from its start); `dragEnded` settles it.
    Q_INVOKABLE void dragMoved(qreal dx, qreal dy);
    Q_INVOKABLE void dragEnded(qreal dx, qreal dy);

signals:
    void geometryChanged();
    void preferencesChanged();

private:
    UserDefaults &m_defaults;
    MascotTime &m_time;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_size = 52;
    QPointF m_drag;
    bool m_dragging = false;
};

} // namespace halvern
