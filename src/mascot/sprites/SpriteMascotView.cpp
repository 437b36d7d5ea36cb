#include "SpriteMascotView.h"

#include "MascotCells.h"
#include "MascotFramePulse.h"
#include "mascot/core/MascotTime.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>

namespace halvern {

namespace {

// Holds the picture node and the textures of the cells this item has shown, so a cell is
// uploaded once per item and each frame only swaps a texture.
class SpriteNode : public QSGNode {
public:
    explicit SpriteNode(QQuickWindow *window) : image(window->createImageNode())
    {
        image->setOwnsTexture(false);
        appendChildNode(image);
    }
    ~SpriteNode() override { qDeleteAll(textures); }

    QSGTexture *texture(QQuickWindow *window, const QImage &cell)
    {
        auto it = textures.constFind(cell.cacheKey());
        if (it != textures.constEnd())
            return *it;
        // Bounded: a long idle loop visits many cells; the one shown now is made again at once.
        if (textures.size() >= 256) {
            qDeleteAll(textures);
            textures.clear();
        }
        QSGTexture *texture = window->createTextureFromImage(cell);
        textures.insert(cell.cacheKey(), texture);
        return texture;
    }

    QSGImageNode *image;
    QHash<qint64, QSGTexture *> textures;
};

} // namespace

namespace {

// Pulses closer than this keep the timer's own frames off: a stream's updates come every 60 ms.
constexpr qint64 kPulseHoldMs = 3 * 1000 / MascotSprites::framesPerSecond;

} // namespace

SpriteMascotView::SpriteMascotView(QQuickItem *parent)
    : QQuickItem(parent), m_time(MascotTime::current()), m_lastPulseMs(MascotTime::distantPast)
{
    setFlag(ItemHasContents, true);
    m_startMs = m_time.nowMs();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1000 / MascotSprites::framesPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &SpriteMascotView::clockTick);
    // A frame coming anyway: the picture of this moment joins it.
    connect(&MascotFramePulse::shared(), &MascotFramePulse::pulsed, this, [this] {
        if (!m_timer.isActive())
            return;
        m_lastPulseMs = m_time.nowMs();
        tick();
    });
    // The sprite plays only while its own window has the focus (see updateTimer).
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
        updateTimer();
        // Back in front: the frame of this moment at once, not a tick later.
        if (m_timer.isActive())
            tick();
    });
    setImplicitSize(m_size, m_size);
    rebuildClip();
}

void SpriteMascotView::setMood(const QString &mood)
{
    if (m_mood == mood)
        return;
    m_mood = mood;
    // A new sprite starts at its first frame; re-evaluating the same one keeps counting.
    m_startMs = m_time.nowMs();
    rebuildClip();
    emit moodChanged();
    tick();
}

void SpriteMascotView::setSize(qreal size)
{
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void SpriteMascotView::setAnimating(bool animating)
{
    if (m_animating == animating)
        return;
    m_animating = animating;
    emit animatingChanged();
    updateTimer();
    tick();
}

void SpriteMascotView::setMirrored(bool mirrored)
{
    if (m_mirrored == mirrored)
        return;
    m_mirrored = mirrored;
    // Only the clip changes: the frame count runs on.
    rebuildClip();
    emit mirroredChanged();
    update();
}

void SpriteMascotView::rebuildClip()
{
    m_clip = MascotSprites::clip(m_mood, m_mirrored);
}

QImage SpriteMascotView::currentImage() const
{
    if (!m_shown)
        return {};
    return MascotCells::shared().cell(m_shown->sheet, m_shown->index);
}

QRectF SpriteMascotView::spriteRect() const
{
    const qreal s = m_size / 100.0;
    const qreal w = MascotSprites::cellWidth * s;
    const qreal h = MascotSprites::cellHeight * s;
    // Centred over the box, bottom-aligned to it and dropped by 8 units.
    return QRectF((m_size - w) / 2, m_size - h + 8 * s, w, h);
}

void SpriteMascotView::clockTick()
{
    // The pulses' frames carry the picture meanwhile.
    if (m_time.nowMs() - m_lastPulseMs >= kPulseHoldMs)
        tick();
}

void SpriteMascotView::tick()
{
    qint64 frame = 0;
    if (m_animating) {
        const double elapsed = double(m_time.nowMs() - m_startMs) / 1000.0;
        frame = qMax<qint64>(0, qint64(std::floor(elapsed * MascotSprites::framesPerSecond)));
    }
    const bool frameMoved = frame != m_frameNumber;
    m_frameNumber = frame;
    // The sheet the clip reaches a second from now is decoded on a worker by then: decoded at its
    // first frame, a sheet held the main thread for up to 20 ms.
    if (m_animating)
        if (const auto ahead = m_clip.frameAt(frame + MascotSprites::framesPerSecond))
            MascotCells::shared().prefetch(ahead->sheet);
    QImage image;
    if (const auto now = m_clip.frameAt(frame)) {
        if (!m_shown) {
            // Nothing to show meanwhile: the first picture waits for its sheet.
            image = MascotCells::shared().cell(now->sheet, now->index);
            if (!image.isNull())
                m_shown = now;
        } else if (m_awaitedSheet != now->sheet) {
            // A new mood's first sheet (or one dropped from the cache) is decoded on a worker;
            // the picture shown stays until it is ready, then the frame of that moment shows.
            const auto decoded = MascotCells::shared().cellIfDecoded(now->sheet, now->index, this, [this] {
                m_awaitedSheet.clear();
                tick();
            });
            if (!decoded) {
                m_awaitedSheet = now->sheet;
            } else {
                image = *decoded;
                m_shown = image.isNull() ? std::nullopt : now;
            }
        }
        if (m_shown && image.isNull() && m_awaitedSheet == now->sheet)
            image = currentImage();
    } else {
        m_shown.reset();
    }
    const qint64 key = image.isNull() ? 0 : image.cacheKey();
    if (key != m_shownKey || key == 0) {
        m_shownKey = key;
        showPicture();
    }
    if (frameMoved)
        emit frameChanged();
}

namespace {

// Whether `window` is the one in front: the focus window, or the owner of a focused popup or
// tooltip. Not QWindow::isActive(), which holds for a window while any window it is the
// transient parent of (the settings window) has the focus.
bool inFront(const QWindow *window)
{
    const QWindow *focus = QGuiApplication::focusWindow();
    if (!window || !focus)
        return false;
    if (focus == window)
        return true;
    const Qt::WindowType type = focus->type();
    return (type == Qt::Popup || type == Qt::ToolTip) && focus->transientParent() == window;
}

} // namespace

void SpriteMascotView::updateTimer()
{
    // Out of any window, hidden or behind another window, nobody sees it move: no frame is drawn
    // for it.
    const bool seen = isVisible() && inFront(window());
    const bool run = m_animating && isComponentComplete() && seen;
    if (run && !m_timer.isActive())
        m_timer.start();
    else if (!run)
        m_timer.stop();
}

void SpriteMascotView::componentComplete()
{
    QQuickItem::componentComplete();
    // Made with a parent already in a window, the item saw no scene change of its own.
    if (window() != m_followed)
        followWindow(window());
    m_startMs = m_time.nowMs();
    updateTimer();
    tick();
}

void SpriteMascotView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange)
        followWindow(value.window);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateTimer();
}

void SpriteMascotView::releaseResources()
{
    forgetNode();
    QQuickItem::releaseResources();
}

void SpriteMascotView::forgetNode()
{
    m_node = nullptr;
    m_swapWaiting = false;
}

void SpriteMascotView::followWindow(QQuickWindow *window)
{
    // The old window's nodes go with it.
    forgetNode();
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = window;
    if (!window)
        return;
    // Direct: emitted where the scene graph syncs, with the GUI thread waiting.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &SpriteMascotView::swapPicture, Qt::DirectConnection);
    connect(window, &QQuickWindow::sceneGraphInvalidated, this, &SpriteMascotView::forgetNode, Qt::DirectConnection);
}

void SpriteMascotView::showPicture()
{
    // A marked item makes Qt send the pointer's hover to the whole window again after the frame,
    // in case something moved under it. A new picture in the node already drawn moves nothing:
    // it is swapped in the frame's sync, and the frame asked for without marking the item.
    if (m_node && m_shown && window()) {
        m_swapWaiting = true;
        window()->update();
        return;
    }
    update();
}

void SpriteMascotView::swapPicture()
{
    if (!m_swapWaiting || !m_node)
        return;
    m_swapWaiting = false;
    const QImage cell = drawnCell();
    if (cell.isNull()) {
        // Not to be had here: the item draws itself at the next frame.
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        return;
    }
    auto *node = static_cast<SpriteNode *>(m_node);
    node->image->setTexture(node->texture(window(), cell));
}

QImage SpriteMascotView::drawnCell() const
{
    if (!m_shown || !window())
        return {};
    // Drawn from a copy scaled once to the pixels it covers, so a frame is a plain copy.
    const QSizeF pixels = spriteRect().size() * window()->effectiveDevicePixelRatio();
    return MascotCells::shared().scaledCell(m_shown->sheet, m_shown->index, pixels.toSize());
}

QSGNode *SpriteMascotView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QImage cell = drawnCell();
    forgetNode();
    if (cell.isNull()) {
        // Transparent: nothing drawn, the layout stays as it is.
        delete old;
        return nullptr;
    }
    auto *node = static_cast<SpriteNode *>(old);
    if (!node)
        node = new SpriteNode(window());
    m_node = node;
    node->image->setTexture(node->texture(window(), cell));
    node->image->setRect(spriteRect());
    node->image->setFiltering(QSGTexture::Linear);
    node->image->setTextureCoordinatesTransform(m_mirrored ? QSGImageNode::MirrorHorizontally
                                                           : QSGImageNode::NoTransform);
    return node;
}

} // namespace halvern
