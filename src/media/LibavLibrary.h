#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace halvern {

// The libav entry points the video probe calls, as (library, function) pairs.
#define HALVERN_LIBAV_FUNCTIONS(X)                                                                  \
    X(avformat, avformat_network_init)                                                             \
    X(avformat, avformat_alloc_context)                                                            \
    X(avformat, avformat_open_input)                                                               \
    X(avformat, avformat_find_stream_info)                                                         \
    X(avformat, avformat_close_input)                                                              \
    X(avformat, av_find_best_stream)                                                               \
    X(avformat, av_read_frame)                                                                     \
    X(avformat, av_seek_frame)                                                                     \
    X(avformat, av_stream_get_side_data)                                                           \
    X(avcodec, avcodec_alloc_context3)                                                             \
    X(avcodec, avcodec_parameters_to_context)                                                      \
    X(avcodec, avcodec_open2)                                                                      \
    X(avcodec, avcodec_free_context)                                                               \
    X(avcodec, avcodec_send_packet)                                                                \
    X(avcodec, avcodec_receive_frame)                                                              \
    X(avcodec, av_packet_alloc)                                                                    \
    X(avcodec, av_packet_free)                                                                     \
    X(avcodec, av_packet_unref)                                                                    \
    X(avutil, av_frame_alloc)                                                                      \
    X(avutil, av_frame_free)                                                                       \
    X(avutil, av_frame_unref)                                                                      \
    X(avutil, av_frame_move_ref)                                                                   \
    X(avutil, av_rescale_q)                                                                        \
    X(avutil, av_display_rotation_get)                                                             \
    X(avutil, av_dict_set)                                                                         \
    X(avutil, av_dict_free)                                                                        \
    X(swscale, sws_getContext)                                                                     \
    X(swscale, sws_scale)                                                                          \
    X(swscale, sws_freeContext)

// libav, opened the first time a video is probed. Linked into the application, its libraries
// and every codec library they need (some ninety) would be loaded and relocated at each launch,
// before the window could start, for a feature most launches never use.
struct LibavLibrary {
#define HALVERN_LIBAV_MEMBER(library, function) decltype(&::function) function = nullptr;
    HALVERN_LIBAV_FUNCTIONS(HALVERN_LIBAV_MEMBER)
#undef HALVERN_LIBAV_MEMBER
};

// The loaded entry points, or null when a library or one of its functions is missing (logged
// once). Any thread; the first call loads.
const LibavLibrary *libav();

} // namespace halvern
