#pragma once

#include "MascotSprites.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class MascotTime;

// The mascot picture: plays the clip of a sprite name at 18 frames a second from cached sheet
// cells, in a `size` x `size` box. The 160 x 180 cell is scaled by size / 100, dropped by 8 of
// those units and stands out of the box above and at both sides; mirrored flips it left to right.
// Not animating shows the clip's first frame and runs no timer; nor does it run while the item
// is hidden, in no window, or its window is not the one in front (the picture stays as it is). A frame whose
// sheet is not decoded yet keeps the picture shown until a worker has decoded it; only the very
// first picture waits for its sheet. While another view paces the window's frames (see
// MascotFramePulse), the picture advances with those frames and the timer draws none of its own.
class SpriteMascotView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString mood READ mood WRITE setMood NOTIFY moodChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool animating READ animating WRITE setAnimating NOTIFY animatingChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(qint64 frameNumber READ frameNumber NOTIFY frameChanged)
    Q_PROPERTY(QRectF spriteRect READ spriteRect NOTIFY sizeChanged)

public:
    explicit SpriteMascotView(QQuickItem *parent = nullptr);

    QString mood() const { return m_mood; }
    void setMood(const QString &mood);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    bool animating() const { return m_animating; }
    void setAnimating(bool animating);
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);

    // The frame number at the clock's current time (0 while not animating).
    qint64 frameNumber() const { return m_frameNumber; }
    const MascotClip &clip() const { return m_clip; }
    std::optional<MascotFrame> currentFrame() const { return m_clip.frameAt(m_frameNumber); }
    // The picture shown: the current frame's, or the one before while the current frame's sheet
    // is being decoded; null (drawn transparent) when there is none.
    QImage currentImage() const;
    // Where the cell is drawn, in the item's coordinates.
    QRectF spriteRect() const;
    bool timerActive() const { return m_timer.isActive(); }
    qint64 startMs() const { return m_startMs; }
    // The first showing: the frame clock starts (public so a test can show an item without QML).
    void componentComplete() override;

public slots:
    // One step of the frame clock: works out the frame at the current time and redraws when the
    // picture changed (or when it had none, so a missing sheet is tried again).
    void tick();
    // One step of the frame clock's own timer: a tick, unless pulses carry the picture lately.
    void clockTick();

signals:
    void moodChanged();
    void sizeChanged();
    void animatingChanged();
    void mirroredChanged();
    void frameChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void releaseResources() override;

private:
    void rebuildClip();
    void updateTimer();
    void followWindow(QQuickWindow *window);
    void showPicture();
    // In the frame's sync: the picture the clip reached, into the node drawn.
    void swapPicture();
    void forgetNode();
    // The shown frame's cell at the pixels it covers (null: nothing to draw).
    QImage drawnCell() const;

    MascotTime &m_time;
    QString m_mood;
    qreal m_size = 100;
    bool m_animating = false;
    bool m_mirrored = false;
    MascotClip m_clip;
    qint64 m_startMs = 0;
    qint64 m_frameNumber = 0;
    qint64 m_shownKey = 0;
    // The frame drawn, once one was.
    std::optional<MascotFrame> m_shown;
    // The sheet a worker is decoding for the current frame (empty: none).
    QString m_awaitedSheet;
    QTimer m_timer;
    // When the last pulse came (MascotTime ms).
    qint64 m_lastPulseMs;
    // The node last drawn (owned by the scene graph; forgotten whenever it may be gone), and
    // whether the next frame's sync swaps its picture.
    QSGNode *m_node = nullptr;
    bool m_swapWaiting = false;
    QPointer<QQuickWindow> m_followed;
};

} // namespace halvern
