#pragma once

#include <QDBusConnection>
#include <QString>

namespace halvern {

// Shows a notification on the desktop. The application uses one notifier, which tests replace
// with one that records instead of showing anything.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Asks for the notification with the desktop's default sound; the outcome is not waited for.
    virtual void notify(const QString &title, const QString &body) = 0;

    // The installed notifier, else the one of the session bus.
    static DesktopNotifier &shared();
    // Replaces the shared notifier; nullptr goes back to the session bus's. The caller keeps it alive.
    static void install(DesktopNotifier *notifier);
};

// Notifications through the "org.freedesktop.Notifications" service of a D-Bus connection.
class DBusDesktopNotifier final : public DesktopNotifier {
public:
    explicit DBusDesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus());
    void notify(const QString &title, const QString &body) override;

    // The sound the desktop's theme plays for a message that just came in.
    static constexpr const char *defaultSoundName = "message-new-instant";

private:
    QDBusConnection m_connection;
};

} // namespace halvern
