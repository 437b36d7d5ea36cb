#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace halvern {

// What one look into a video file gives: a still early in the clip and the size the video is
// shown at.
struct VideoProbeResult {
    // The frame at (or, in a shorter clip, the last frame before) the asked time, upright, fitted
    // inside the bound; null when no frame could be decoded.
    QImage frame;
    // The natural size turned by the stored rotation; invalid without a video track.
    QSize displaySize;
};

struct VideoProbeOptions {
    double atSeconds = 0.5;
    QSize bound{720, 720};
    // The whole look, opening included; a file or address that takes longer gives nothing.
    std::chrono::milliseconds timeout{15000};
    // A video track larger than this, on either side or in pixels, gives nothing and is not
    // decoded; 0: no limit.
    int maxSide = 0;
    qint64 maxPixels = 0;
    // Asked during every read and between packets; true ends the look with nothing.
    std::function<bool()> stopped;
};

// Opens a local video file or an http(s) address and reads its first video track. Nothing when
// it cannot be opened, holds no video track, or the time-out passes. Any thread; blocks.
std::optional<VideoProbeResult> probeVideo(const QUrl &url, const VideoProbeOptions &options = {});

// The still of a stored video that tiles and the detail screen show: the frame at 0.5 s bounded
// to 720 × 720 with the rotation applied; nothing on any failure.
std::optional<QImage> firstVideoFrame(const QUrl &url);

} // namespace halvern
