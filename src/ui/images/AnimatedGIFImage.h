#pragma once

#include "PictureItem.h"

#include <QPointer>
#include <QUrl>

#include <memory>

namespace halvern {

// Tells the current animation run of one view from stale ones: every start and every stop
// moves the session on, and a run keeps delivering only while the session is still its own.
// Main thread only.
class GIFPlayback : public QObject {
    Q_OBJECT
public:
    int session = 0;
};

// Plays a local GIF file at the file's own timing while the item is visible, holding only the
// latest frame. Until the first frame arrives it shows the placeholder. A run whose view was
// hidden, restarted or destroyed ends itself at its next frame and shows nothing more.
class AnimatedGIFImage : public PictureItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QImage placeholder READ placeholder WRITE setPlaceholder NOTIFY placeholderChanged)
    // True once a frame or the placeholder is on screen (otherwise the caller shows its loading look).
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)
    // Frames shown so far, over all runs (for tests and the benchmark).
    Q_PROPERTY(int framesShown READ framesShown NOTIFY framesShownChanged)

public:
    explicit AnimatedGIFImage(QQuickItem *parent = nullptr);
    ~AnimatedGIFImage() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    QImage placeholder() const { return m_placeholder; }
    void setPlaceholder(const QImage &placeholder);
    bool hasPicture() const { return !image().isNull(); }
    int framesShown() const { return m_framesShown; }

    void startPlayback();
    void stopPlayback();
    void showFrame(const QImage &frame);

    // Animation runs whose decoder is still alive (a stale one lives until its next frame).
    static int liveRuns();

signals:
    void urlChanged();
    void placeholderChanged();
    void hasPictureChanged();
    void framesShownChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void refreshPicture();

    QUrl m_url;
    QImage m_placeholder;
    QImage m_frame;
    int m_framesShown = 0;
    std::unique_ptr<GIFPlayback> m_playback;
};

} // namespace halvern
