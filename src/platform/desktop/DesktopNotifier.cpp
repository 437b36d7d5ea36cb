/*
 * Sends desktop notifications over D-Bus without waiting for an answer. shared() hands out the
 * installed notifier if there is one, otherwise a session bus notifier.
 */
#include "platform/desktop/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace halvern {

namespace {
DesktopNotifier *g_installed = nullptr;
}

DesktopNotifier &DesktopNotifier::shared()
{
    if (g_installed)
        return *g_installed;
    // Built on the first call that finds nothing installed, so a notifier installed beforehand
    // keeps this one from being created.
    static DBusDesktopNotifier session;
    return session;
}

void DesktopNotifier::install(DesktopNotifier *notifier)
{
    g_installed = notifier;
}

DBusDesktopNotifier::DBusDesktopNotifier(QDBusConnection connection) : m_connection(std::move(connection)) {}

void DBusDesktopNotifier::notify(const QString &title, const QString &body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(defaultSoundName));
    const QString appName = QCoreApplication::applicationName();
    // Order and integer types must match the Notify signature: 0 replaces no earlier notification,
    // and -1 leaves the display time to the server.
    call << appName << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
    // A desktop without a notification service just shows nothing.
    m_connection.asyncCall(call);
}

} // namespace halvern
