#include "AnimatedGIFImage.h"

#include <QMovie>

namespace halvern {

namespace {
int g_liveRuns = 0;
}

AnimatedGIFImage::AnimatedGIFImage(QQuickItem *parent) : PictureItem(parent)
{
    setFills(false);
    connect(this, &PictureItem::imageChanged, this, &AnimatedGIFImage::hasPictureChanged);
}

// Releasing the playback object empties every run's weak reference, so any run still going
// stops at its next frame.
AnimatedGIFImage::~AnimatedGIFImage() = default;

int AnimatedGIFImage::liveRuns()
{
    return g_liveRuns;
}

void AnimatedGIFImage::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
    if (isComponentComplete() && isVisible())
        startPlayback();
}

void AnimatedGIFImage::setPlaceholder(const QImage &placeholder)
{
    if (placeholder.cacheKey() == m_placeholder.cacheKey())
        return;
    m_placeholder = placeholder;
    emit placeholderChanged();
    refreshPicture();
}

void AnimatedGIFImage::componentComplete()
{
    PictureItem::componentComplete();
    if (isVisible())
        startPlayback();
}

void AnimatedGIFImage::itemChange(ItemChange change, const ItemChangeData &value)
{
    PictureItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged && isComponentComplete()) {
        if (value.boolValue)
            startPlayback();
        else
            stopPlayback();
    }
}

void AnimatedGIFImage::startPlayback()
{
    if (!m_playback)
        m_playback = std::make_unique<GIFPlayback>();
    const int run = ++m_playback->session;
    if (!m_url.isLocalFile())
        return;
    // One decoder per run, no frame cache: frames are decoded one at a time from the file.
    auto *movie = new QMovie(m_url.toLocalFile());
    movie->setCacheMode(QMovie::CacheNone);
    ++g_liveRuns;
    connect(movie, &QObject::destroyed, [] { --g_liveRuns; });
    QPointer<GIFPlayback> playback(m_playback.get());
    QPointer<AnimatedGIFImage> view(this);
    const auto end = [movie] {
        movie->stop();
        movie->deleteLater();
    };
    connect(movie, &QMovie::frameChanged, movie, [movie, playback, view, run, end] {
        if (!playback || !view || playback->session != run) {
            end();
            return;
        }
        view->showFrame(movie->currentImage());
    });
    // A file that cannot be animated, or a run that played its loops, frees its decoder.
    connect(movie, &QMovie::finished, movie, end);
    connect(movie, &QMovie::error, movie, end);
    movie->start();
}

void AnimatedGIFImage::stopPlayback()
{
    if (!m_playback)
        m_playback = std::make_unique<GIFPlayback>();
    ++m_playback->session;
}

void AnimatedGIFImage::showFrame(const QImage &frame)
{
    m_frame = frame;
    ++m_framesShown;
    emit framesShownChanged();
    refreshPicture();
}

void AnimatedGIFImage::refreshPicture()
{
    setImage(m_frame.isNull() ? m_placeholder : m_frame);
}

} // namespace halvern
