#include "platform/desktop/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace halvern {

namespace {

FileRevealer::Revealer &installed()
{
    static FileRevealer::Revealer revealer;
    return revealer;
}

// The holding folder is handed to xdg-open as one argument: a folder opens in the file
// browser, never runs anything.
bool openHoldingFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString()});
}

bool revealOnDesktop(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openHoldingFolder(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: a file manager that is slow to start must not stall the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher *finished) {
        if (finished->isError())
            openHoldingFolder(path);
        finished->deleteLater();
    });
    return true;
}

} // namespace

bool FileRevealer::reveal(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QString clean = QDir::cleanPath(path);
    const bool revealed = installed() ? installed()(clean) : revealOnDesktop(clean);
    if (!revealed)
        qWarning("Could not show a folder in the file browser");
    return revealed;
}

void FileRevealer::install(Revealer revealer)
{
    installed() = std::move(revealer);
}

} // namespace halvern
