/*
 * Loads the libav libraries at run time and fills a table of function pointers from them. libav()
 * runs load() on its first call; load() opens the four libraries in turn and looks up each listed
 * function. The result is all or nothing: one missing library or function gives null, so callers
 * test the table once and not each pointer.
 */
#include "media/LibavLibrary.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <memory>

extern "C" {
#include <libavutil/macros.h>
}

namespace halvern {

namespace {

Q_LOGGING_CATEGORY(lcLibav, "HalvernAI.media")

// The major versions the headers were built with name the libraries' sonames.
constexpr const char *avutilName = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char *swscaleName = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
constexpr const char *avcodecName = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char *avformatName = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

// Opened for the rest of the process: the probe may run again at any time.
void *open(const char *soname)
{
    // RTLD_NOW makes a library with unresolved symbols fail here and not in a later call.
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        qCWarning(lcLibav) << "Video stills are unavailable:" << dlerror();
    return handle;
}

std::unique_ptr<LibavLibrary> load()
{
    void *avutil = open(avutilName);
    // Each library is tried only if the one before it opened, so a missing libav logs one warning
    // and not four.
    void *swscale = avutil ? open(swscaleName) : nullptr;
    void *avcodec = swscale ? open(avcodecName) : nullptr;
    void *avformat = avcodec ? open(avformatName) : nullptr;
    if (!avformat)
        return nullptr;
    auto library = std::make_unique<LibavLibrary>();
    bool complete = true;
#define HALVERN_LIBAV_RESOLVE(handle, function)                                                     \
    library->function = reinterpret_cast<decltype(&::function)>(dlsym(handle, #function));          \
    if (!library->function) {                                                                      \
        qCWarning(lcLibav) << "Video stills are unavailable: libav lacks" << #function;             \
        complete = false;                                                                          \
    }
    HALVERN_LIBAV_FUNCTIONS(HALVERN_LIBAV_RESOLVE)
#undef HALVERN_LIBAV_RESOLVE
    return complete ? std::move(library) : nullptr;
}

} // namespace

const LibavLibrary *libav()
{
    // The initialization runs once even with several threads calling. A failure is kept too: null
    // stays the answer until the process ends.
    static const std::unique_ptr<LibavLibrary> library = load();
    return library.get();
}

} // namespace halvern
