/*
 * Puts a QML snippet in a window for a test, which can then look up items, read logged warnings
 * and grab frames. load() comes first: it fills root, which the lookups search, and returns true
 * only once the window is exposed.
 */
#pragma once

#include "QuickItems.h"
#include "platform/log/LogCapture.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace halvern::test {

// A QML snippet created offscreen in a window of its own, with every message logged meanwhile.
struct QmlScene {
    LogCapture log;
    QQmlEngine engine;
    QQuickWindow window;
    // setParentItem() sets only the visual parent, so this pointer stays the owner. Declared last,
    // the tree is destroyed before the window and engine it uses.
    std::unique_ptr<QObject> root;

    bool load(const QByteArray &qml, QSize size = QSize(400, 300))
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The QML comes from the bytes; the URL serves as base for relative paths and as the name
        // in error messages.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        root.reset(component.create());
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        auto *item = qobject_cast<QQuickItem *>(root.get());
        window.resize(size);
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    QQuickItem *rootItem() const { return qobject_cast<QQuickItem *>(root.get()); }
    QQuickItem *item(const QString &name) const { return findItem(rootItem(), name); }
    template<typename T>
    T *find(const QString &name) const { return root->findChild<T *>(name); }
    QStringList warnings() const { return warningsIn(log); }

    // Renders the window; with HALVERN_SCREENSHOT_DIR set, also saves it there as <name>.png.
    QImage screenshot(const QString &name)
    {
        const QImage image = window.grabWindow();
        const QString dir = qEnvironmentVariable("HALVERN_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            // QImage::save() does not create missing directories.
            QDir().mkpath(dir);
            image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
        }
        return image;
    }
};

} // namespace halvern::test
