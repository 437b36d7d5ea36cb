#pragma once

#include "QuickItems.h"

#include <QDir>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace halvern::test {

// One QML component from the resources, created with its initial properties in an offscreen
// window of its own. Popups show in the window's overlay, so search from `window.contentItem()`
// to find their items.
struct OffscreenQml {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *root = nullptr;

    // `fill` sizes the item to the window; otherwise it keeps its implicit size, inset a little.
    bool load(const QString &url, const QVariantMap &properties, QSize size, bool fill = true)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, QUrl(url));
        // Creating from a component with errors crashes in this Qt; report them instead.
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        object.reset(component.createWithInitialProperties(properties));
        if (!object) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        root = qobject_cast<QQuickItem *>(object.get());
        window.resize(size);
        root->setParentItem(window.contentItem());
        if (fill)
            root->setSize(size);
        else
            root->setPosition(QPointF(12, 12));
        window.show();
        window.requestActivate();
        return QTest::qWaitForWindowExposed(&window);
    }
};

// A left click at the centre of an item of a shown window.
inline void clickCentre(QQuickItem *item)
{
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Clicks the named item once the layout has placed it: shown, sized, inside the window and at
// the same place on two looks in a row (the machine is loaded; layouts settle late).
inline bool clickSettled(QQuickItem *root, const QString &name)
{
    QPointF last(-1, -1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QQuickItem *item = findShownItem(root, name);
        if (item && item->width() > 0 && item->height() > 0) {
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            const bool inside = centre.x() > 0 && centre.y() > 0 && centre.x() < item->window()->width()
                                && centre.y() < item->window()->height();
            if (inside && centre == last) {
                clickCentre(item);
                return true;
            }
            last = centre;
        }
        QTest::qWait(30);
    }
    return false;
}

// Saves what the window shows as <name>.png when HALVERN_SCREENSHOT_DIR names a folder.
inline void saveScreenshot(QQuickWindow &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QTest::qWait(300);
    window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace halvern::test
