#pragma once

#include <QByteArray>

#include <chrono>

class QQuickWindow;

namespace halvern {

// Qt Quick draws a window with OpenGL unless told otherwise. Where OpenGL is a software
// rasterizer (Mesa's llvmpipe on a machine without a GPU, in a VM, over a remote desktop), the
// whole window is drawn again on the CPU for every frame of the mascot's sprite, while Qt Quick's
// software backend redraws only what changed: an idle chat window took half a core, and 1.5 %
// with the software backend. The window's backend is chosen from OpenGL's own name for its
// renderer, asked off the main thread while the window's QML loads.
namespace QuickBackendChoice {

// Whether `renderer` (OpenGL's GL_RENDERER) names a software rasterizer.
bool isSoftwareRasterizer(const QByteArray &renderer);

// Starts asking OpenGL for its renderer; nothing when the user chose a backend themselves
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND), when the last launch on this platform learnt it, or on a
// platform other than X11 and Wayland.
void start();
// Before the first window is made: the software backend where OpenGL is a software rasterizer,
// by the renderer the last launch on this platform learnt, or else by this launch's answer,
// waited for at most `limit` (without one in time, nothing changes). This launch's answer is
// remembered for the next one. The renderer that decided, or empty when none.
QByteArray apply(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

// Where the remembered renderer was a GPU's, learns from `window`'s own context whether it still
// is, for the next launch.
void learnFrom(QQuickWindow *window);

} // namespace QuickBackendChoice

} // namespace halvern
