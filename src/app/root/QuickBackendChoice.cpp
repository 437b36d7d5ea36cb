#include "app/root/QuickBackendChoice.h"

#include "platform/async/WorkerPool.h"
#include "platform/defaults/UserDefaults.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QtConcurrent>

namespace halvern::QuickBackendChoice {

namespace {

struct Probe {
    bool decided = false; // the user named a backend, or the last launch's answer decides
    std::optional<QString> remembered;
    QOffscreenSurface *surface = nullptr;
    QFuture<QByteArray> renderer;
};

Probe &probe()
{
    static Probe state;
    return state;
}

QString rememberedKey()
{
    return QStringLiteral("renderer.openGL@") + QGuiApplication::platformName();
}

void remember(const QByteArray &renderer)
{
    if (!renderer.isEmpty() && UserDefaults::standard().string(rememberedKey()) != QString::fromUtf8(renderer))
        UserDefaults::standard().setString(rememberedKey(), QString::fromUtf8(renderer));
}

QByteArray currentRenderer(QOpenGLContext &context)
{
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    return QByteArray(name ? name : "");
}

QByteArray rendererOn(QOffscreenSurface *surface)
{
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(surface))
        return {};
    QByteArray renderer = currentRenderer(context);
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
    if (state.decided || state.surface)
        return;
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        state.decided = true;
        return;
    }
    // Asking OpenGL loads its driver on this thread first (about 70 ms for llvmpipe): the answer
    // the last launch on this platform learnt decides instead, when there is one.
    state.remembered = UserDefaults::standard().string(rememberedKey());
    if (state.remembered) {
        state.decided = true;
        return;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland"))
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
    QByteArray renderer;
    if (state.remembered) {
        renderer = state.remembered->toUtf8();
    } else if (state.surface) {
        QDeadlineTimer deadline(limit);
        while (!state.renderer.isFinished() && !deadline.hasExpired())
            QThread::msleep(1);
        if (state.renderer.isFinished()) {
            renderer = state.renderer.result();
            remember(renderer);
            delete state.surface;
        } else {
            // Still asking: the surface stays for the worker, which remembers its answer later.
            auto *watcher = new QFutureWatcher<QByteArray>(qApp);
            QObject::connect(watcher, &QFutureWatcher<QByteArray>::finished, watcher, [watcher, surface = state.surface] {
                remember(watcher->result());
                delete surface;
                watcher->deleteLater();
            });
            watcher->setFuture(state.renderer);
        }
        state.surface = nullptr;
    }
    if (isSoftwareRasterizer(renderer))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderer;
}

void learnFrom(QQuickWindow *window)
{
    // A window drawing with OpenGL tells its renderer as its scene graph starts: a machine that
    // has since lost its GPU (now in a VM, say) is drawn with the software backend next time.
    if (!window || probe().remembered == std::nullopt || isSoftwareRasterizer(probe().remembered->toUtf8()))
        return;
    QObject::connect(
        window, &QQuickWindow::sceneGraphInitialized, window,
        [window] {
            if (QOpenGLContext *context = QOpenGLContext::currentContext()) {
                const QByteArray renderer = currentRenderer(*context);
                QMetaObject::invokeMethod(qApp, [renderer] { remember(renderer); }, Qt::QueuedConnection);
            }
            Q_UNUSED(window);
        },
        Qt::DirectConnection);
}

} // namespace halvern::QuickBackendChoice
