/*
 * Loads a component while a message handler of its own gathers warnings into a local list, then
 * puts the old handler back. Handler and loader meet in file-wide globals, so two loads must not
 * overlap.
 */
#include "QmlLoad.h"

#include <QEventLoop>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace halvern::test {

namespace {
QMutex g_mutex;
QStringList *g_sink = nullptr;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_sink && type != QtDebugMsg && type != QtInfoMsg)
            g_sink->append(message);
    }
    if (g_previous)
        g_previous(type, context, message);
}

QUrl resolve(const QString &url)
{
    if (url.startsWith(QLatin1String("qrc:")) || url.startsWith(QLatin1String("file:")))
        return QUrl(url);
    // "Halvern.Ui/Sheet" becomes qrc:/qt/qml/Halvern/Ui/Sheet.qml; only the dots before the slash
    // turn into folders.
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    QString module = url.left(slash);
    module.replace(QLatin1Char('.'), QLatin1Char('/'));
    return QUrl(QStringLiteral("qrc:/qt/qml/%1/%2.qml").arg(module, url.mid(slash + 1)));
}
} // namespace

QStringList loadQmlAndCollectWarnings(const QString &url, const QVariantMap &properties)
{
    QStringList warnings;
    {
        // Held across both assignments, so a message from another thread waits in `collect` until
        // `g_previous` is known.
        QMutexLocker lock(&g_mutex);
        g_sink = &warnings;
        g_previous = qInstallMessageHandler(collect);
    }
    {
        // The engine lives in this inner scope so that it is destroyed, and its last warnings
        // collected, while the handler is still installed.
        QQmlEngine engine;
        // Static QML modules keep their files under this prefix; imports between modules need it.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, resolve(url));
        std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
        if (!root) {
            warnings << component.errorString();
        } else {
            std::unique_ptr<QQuickWindow> holder;
            auto *window = qobject_cast<QQuickWindow *>(root.get());
            if (!window) {
                holder = std::make_unique<QQuickWindow>();
                window = holder.get();
                if (auto *item = qobject_cast<QQuickItem *>(root.get())) {
                    item->setParentItem(window->contentItem());
                    // At least 100 each way: an item of 640 by 0 gets a window of 640 by 100.
                    window->resize(qMax(100, int(item->width())), qMax(100, int(item->height())));
                }
            }
            window->show();
            QEventLoop loop;
            QTimer::singleShot(150, &loop, &QEventLoop::quit);
            loop.exec();
            window->grabWindow();
            // Dropped by hand while the holder window still stands; `setParentItem` gives the
            // window no ownership of the item.
            root.reset();
        }
    }
    QMutexLocker lock(&g_mutex);
    qInstallMessageHandler(g_previous);
    g_sink = nullptr;
    return warnings;
}

} // namespace halvern::test
