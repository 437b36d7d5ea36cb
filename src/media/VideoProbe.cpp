#include "VideoProbe.h"

#include <QCoreApplication>
#include <QTransform>

#include "media/LibavLibrary.h"

#include <cmath>
#include <vector>

namespace halvern {

namespace {

using Clock = std::chrono::steady_clock;

// When a look ends early: past its deadline, or when its caller stops it.
struct LookEnd {
    Clock::time_point deadline;
    const std::function<bool()> &stopped;
    bool reached() const { return Clock::now() > deadline || (stopped && stopped()); }
};

// libav asks this during every blocking read; a non-zero answer ends the read.
int interruptWhenLate(void *opaque)
{
    return static_cast<const LookEnd *>(opaque)->reached() ? 1 : 0;
}

bool tooLarge(QSize natural, const VideoProbeOptions &options)
{
    if (options.maxSide > 0 && (natural.width() > options.maxSide || natural.height() > options.maxSide))
        return true;
    return options.maxPixels > 0 && qint64(natural.width()) * natural.height() > options.maxPixels;
}

// Decoders allocate frames rounded up to their block size (up to 128 pixels a side), which
// libav's pixel limit counts.
constexpr qint64 codedMargin = 128;

qint64 codedPixels(qint64 width, qint64 height)
{
    return (width + codedMargin) * (height + codedMargin);
}

struct FormatCloser {
    void operator()(AVFormatContext *c) const { libav()->avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext *c) const { libav()->avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame *f) const { libav()->av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket *p) const { libav()->av_packet_free(&p); }
};
struct ScalerCloser {
    void operator()(SwsContext *s) const { libav()->sws_freeContext(s); }
};

// Clockwise degrees (0, 90, 180 or 270) that stand the stored picture upright.
int uprightRotation(const LibavLibrary &av, const AVStream *stream)
{
    size_t size = 0;
    const uint8_t *matrix = av.av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    const double counterClockwise = av.av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (std::isnan(counterClockwise))
        return 0;
    int degrees = int(std::lround(-counterClockwise / 90.0)) * 90 % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

QImage toImage(const LibavLibrary &av, const AVFrame *frame, int rotation, QSize bound)
{
    const QSize natural(frame->width, frame->height);
    if (natural.isEmpty())
        return {};
    // Fit the upright picture inside the bound, then scale the stored one to match.
    const bool turned = rotation == 90 || rotation == 270;
    const QSize upright = turned ? natural.transposed() : natural;
    QSize fitted = upright.width() > bound.width() || upright.height() > bound.height()
        ? upright.scaled(bound, Qt::KeepAspectRatio)
        : upright;
    fitted = fitted.expandedTo(QSize(1, 1));
    const QSize target = turned ? fitted.transposed() : fitted;
    std::unique_ptr<SwsContext, ScalerCloser> scaler(
        av.sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), target.width(), target.height(),
                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(target, QImage::Format_ARGB32);
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (av.sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return {};
    image = image.convertToFormat(QImage::Format_RGB32);
    return rotation ? image.transformed(QTransform().rotate(rotation)) : image;
}

// Reads the streams' parameters with each decoder it opens for that limited to `maxPixels`
// (0: no limit).
bool findStreamInfo(const LibavLibrary &av, AVFormatContext *format, qint64 maxPixels)
{
    std::vector<AVDictionary *> perStream(format->nb_streams, nullptr);
    if (maxPixels > 0)
        for (AVDictionary *&options : perStream)
            av.av_dict_set(&options, "max_pixels", QByteArray::number(maxPixels).constData(), 0);
    const int found = av.avformat_find_stream_info(format, perStream.empty() ? nullptr : perStream.data());
    for (AVDictionary *&options : perStream)
        av.av_dict_free(&options);
    return found >= 0;
}

} // namespace

std::optional<VideoProbeResult> probeVideo(const QUrl &url, const VideoProbeOptions &options)
{
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    const QByteArray address = url.isLocalFile() ? url.toLocalFile().toUtf8() : url.toEncoded();
    const bool remote = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isLocalFile() && !remote)
        return std::nullopt;
    const LibavLibrary *library = libav();
    if (!library)
        return std::nullopt;
    const LibavLibrary &av = *library;
    if (remote)
        av.avformat_network_init();

    const LookEnd end{Clock::now() + options.timeout, options.stopped};
    AVFormatContext *raw = av.avformat_alloc_context();
    if (!raw)
        return std::nullopt;
    raw->interrupt_callback.callback = interruptWhenLate;
    raw->interrupt_callback.opaque = const_cast<LookEnd *>(&end);
    if (av.avformat_open_input(&raw, address.constData(), nullptr, nullptr) < 0)
        return std::nullopt; // libav frees the context on failure
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    // libav may decode a frame of each stream to learn its parameters: a stream claiming far
    // more than the limits is refused there, before the claim is known.
    const qint64 anyFrameLimit = options.maxPixels > 0 && options.maxSide > 0
        ? options.maxPixels + codedPixels(2 * options.maxSide, 0) : 0;
    if (!findStreamInfo(av, format.get(), anyFrameLimit))
        return std::nullopt;

    const AVCodec *codec = nullptr;
    const int index = av.av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return std::nullopt;
    AVStream *stream = format->streams[index];
    const int rotation = uprightRotation(av, stream);
    VideoProbeResult result;
    const QSize natural(stream->codecpar->width, stream->codecpar->height);
    if (tooLarge(natural, options))
        return std::nullopt;
    result.displaySize = rotation == 90 || rotation == 270 ? natural.transposed() : natural;

    std::unique_ptr<AVCodecContext, CodecCloser> decoder(av.avcodec_alloc_context3(codec));
    if (!decoder || av.avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return result;
    // Frames larger than the stream's parameters said are refused by the decoder itself.
    if (options.maxPixels > 0 || options.maxSide > 0)
        decoder->max_pixels = codedPixels(natural.width(), natural.height());
    if (av.avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return result;

    const int64_t target = av.av_rescale_q(int64_t(options.atSeconds * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    // Start from the key frame before the asked time; a failed seek decodes from the start.
    av.av_seek_frame(format.get(), index, target, AVSEEK_FLAG_BACKWARD);

    std::unique_ptr<AVPacket, PacketCloser> packet(av.av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av.av_frame_alloc());
    std::unique_ptr<AVFrame, FrameCloser> chosen(av.av_frame_alloc());
    if (!packet || !frame || !chosen)
        return result;
    bool haveFrame = false;
    bool reached = false;
    const auto takeFrames = [&] {
        while (av.avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            av.av_frame_unref(chosen.get());
            av.av_frame_move_ref(chosen.get(), frame.get());
            haveFrame = true;
            const int64_t pts = chosen->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && pts >= target) {
                reached = true;
                return;
            }
        }
    };
    bool ended = false;
    while (!reached && !end.reached()) {
        if (!ended) {
            const int read = av.av_read_frame(format.get(), packet.get());
            if (read < 0) {
                ended = true;
                av.avcodec_send_packet(decoder.get(), nullptr); // drain what the decoder holds
            } else {
                if (packet->stream_index == index)
                    av.avcodec_send_packet(decoder.get(), packet.get());
                av.av_packet_unref(packet.get());
            }
            takeFrames();
        } else {
            takeFrames();
            break;
        }
    }
    if (end.reached())
        return std::nullopt;
    // A clip shorter than the asked time shows its last frame.
    if (haveFrame)
        result.frame = toImage(av, chosen.get(), rotation, options.bound);
    return result;
}

std::optional<QImage> firstVideoFrame(const QUrl &url)
{
    const std::optional<VideoProbeResult> probe = probeVideo(url);
    if (!probe || probe->frame.isNull())
        return std::nullopt;
    return probe->frame;
}

} // namespace halvern

namespace {
// Debian's Qt Multimedia decodes with libav through its ffmpeg backend; the GStreamer one needs
// codec plugins the system may lack. The choice must be made before the first player exists.
void chooseMediaBackend()
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(chooseMediaBackend)
