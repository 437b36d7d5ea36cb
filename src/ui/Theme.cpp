/*
 * Keeps one dark flag, taken from the application's palette, and works out each appearance colour
 * from it when asked. An application-wide event filter notices a palette change and reads the
 * palette again; one signal then tells QML bindings to fetch the colours anew. C++ and QML share
 * the same object.
 */
#include "ui/Theme.h"

#include "ui/AffectionTints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

namespace halvern {

Theme::Theme()
{
    followPalette();
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

Theme &Theme::shared()
{
    // Made at the first call and never deleted. That call should come after the application object
    // exists: without it the constructor reads no palette and installs no filter.
    static Theme *theme = new Theme;
    return *theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could take the singleton for its own and delete it, while C++
    // callers still hold the reference.
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        followPalette();
    // The base class returns false, so the event goes on to the application as usual.
    return QObject::eventFilter(watched, event);
}

void Theme::followPalette()
{
    if (!qGuiApp)
        return;
    // Lightness runs from 0 to 255: a window colour of #1E1E20 gives 31 and is dark, white gives
    // 255 and is light.
    setDark(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
}

void Theme::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit appearanceChanged();
}

QColor Theme::brandColor(const QString &name)
{
    if (name == QLatin1String("BrandHeroStart"))
        return QColor(0x2E, 0x2A, 0x6B);
    if (name == QLatin1String("BrandHeroEnd"))
        return QColor(0x7A, 0x2E, 0x4F);
    if (name == QLatin1String("BrandGold"))
        return QColor(0xF4, 0xB9, 0x42);
    if (name == QLatin1String("BrandEmber"))
        return QColor(0xEE, 0x6A, 0x3C);
    // An unknown name gives an invalid colour, which callers can tell with isValid().
    return QColor();
}

QColor Theme::text() const { return m_dark ? QColor(0xEC, 0xEC, 0xEE) : QColor(0x1D, 0x1D, 0x1F); }
QColor Theme::secondaryText() const { return m_dark ? QColor(0xA1, 0xA1, 0xA8) : QColor(0x6E, 0x6E, 0x73); }
QColor Theme::tertiaryText() const { return m_dark ? QColor(0x6C, 0x6C, 0x72) : QColor(0xA0, 0xA0, 0xA6); }
QColor Theme::background() const { return m_dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xFF, 0xFF, 0xFF); }
QColor Theme::surface() const { return m_dark ? QColor(0x2A, 0x2A, 0x2D) : QColor(0xF4, 0xF4, 0xF6); }
QColor Theme::separator() const { return m_dark ? QColor(0x3A, 0x3A, 0x3E) : QColor(0xE0, 0xE0, 0xE4); }
QColor Theme::accent() const { return m_dark ? QColor(0x8A, 0x84, 0xFF) : QColor(0x4B, 0x44, 0xC8); }
QColor Theme::destructive() const { return m_dark ? QColor(0xFF, 0x6B, 0x60) : QColor(0xD7, 0x30, 0x27); }

QColor Theme::affectionTint() const
{
    return halvern::affectionTint();
}

QColor Theme::affectionNegativeTint() const
{
    return halvern::affectionNegativeTint();
}

} // namespace halvern
