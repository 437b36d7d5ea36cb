#pragma once

#include <QByteArray>

#include <chrono>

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
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) or the platform cannot make a context off its thread.
void start();
// Before the first window is made: the software backend where OpenGL is a software rasterizer.
// Waits at most `limit` for the answer; without one in time, nothing changes. The renderer
// named, or empty when none was learnt.
QByteArray apply(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

} // namespace QuickBackendChoice

} // namespace halvern
