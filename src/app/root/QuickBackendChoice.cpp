#include "app/root/QuickBackendChoice.h"

#include "platform/async/WorkerPool.h"

#include <QFuture>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QtConcurrent>

namespace halvern::QuickBackendChoice {

namespace {

struct Probe {
    QOffscreenSurface *surface = nullptr;
    QFuture<QByteArray> renderer;
};

Probe &probe()
{
    static Probe state;
    return state;
}

QByteArray rendererOn(QOffscreenSurface *surface)
{
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer(name ? name : "");
    context.doneCurrent();
    return renderer;
}

} // namespace

bool isSoftwareRasterizer(const QByteArray &renderer)
{
    const QByteArray name = renderer.toLower();
    for (const char *software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader",
                                 "basic render driver"})
        if (name.contains(software))
            return true;
    return false;
}

void start()
{
    Probe &state = probe();
    if (state.surface || qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")
        || !QOpenGLContext::supportsThreadedOpenGL())
        return;
    // Made here (a surface belongs to the main thread), used by the context on a worker.
    state.surface = new QOffscreenSurface;
    state.surface->create();
    QOffscreenSurface *surface = state.surface;
    state.renderer = QtConcurrent::run(&workerPool(), [surface] { return rendererOn(surface); });
}

QByteArray apply(std::chrono::milliseconds limit)
{
    Probe &state = probe();
    if (!state.surface)
        return {};
    QDeadlineTimer deadline(limit);
    while (!state.renderer.isFinished() && !deadline.hasExpired())
        QThread::msleep(1);
    // Still asking: the surface stays for the worker, and the window keeps Qt's own choice.
    if (!state.renderer.isFinished())
        return {};
    const QByteArray renderer = state.renderer.result();
    delete state.surface;
    state.surface = nullptr;
    if (isSoftwareRasterizer(renderer))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderer;
}

} // namespace halvern::QuickBackendChoice
