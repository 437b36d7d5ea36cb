/*
 * Defers the application-wide window icon to a callback run through afterNextFrame; a null window
 * is ignored, and the icon then stays as it was.
 */
#include "app/root/AppIcon.h"

#include "ui/AfterNextFrame.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>

namespace halvern {

void setAppIconAfterFirstFrame(QQuickWindow *window)
{
    if (!window)
        return;
    afterNextFrame(window, window, [] {
        QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("Osterby.HalvernAI"),
                                                        QIcon(QStringLiteral(":/desktop/Osterby.HalvernAI.svg"))));
    });
}

} // namespace halvern
