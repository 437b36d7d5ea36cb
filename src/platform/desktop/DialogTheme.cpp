#include "platform/desktop/DialogTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace halvern {
namespace {

const QString portalTheme = QStringLiteral("xdgdesktopportal");
const QString gtkTheme = QStringLiteral("gtk3");

bool platformFileDialogsInEffect = false;
bool themeWasSet = false;

// The desktops on which Qt picks the GTK theme by itself (and the generic one without it).
bool gtkBasedDesktop(const QString &desktop)
{
    static const QStringList gtkDesktops = {QStringLiteral("GNOME"), QStringLiteral("X-CINNAMON"), QStringLiteral("UNITY"),
                                            QStringLiteral("MATE"), QStringLiteral("XFCE"), QStringLiteral("LXDE")};
    for (const QString &name : desktop.split(u':', Qt::SkipEmptyParts))
        if (gtkDesktops.contains(name.toUpper()))
            return true;
    return false;
}

bool kdeDesktop(const QString &desktop)
{
    return desktop.split(u':', Qt::SkipEmptyParts).contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

// The themes whose plugins show the desktop's file dialog.
bool themeHasFileDialogs(const QString &theme)
{
    static const QStringList themes = {portalTheme, gtkTheme, QStringLiteral("flatpak"), QStringLiteral("snap"),
                                       QStringLiteral("kde")};
    return themes.contains(theme);
}

// One question to the portal, from its own thread (see portalOffersFileChooser).
struct PortalProbe {
    PortalProbe() : cancellable(g_cancellable_new()) {}
    ~PortalProbe() { g_object_unref(cancellable); }
    PortalProbe(const PortalProbe &) = delete;
    PortalProbe &operator=(const PortalProbe &) = delete;

    GCancellable *cancellable;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool offered = false;
};

bool askPortal(const QByteArray &address, std::chrono::milliseconds limit, GCancellable *cancellable)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The portal's own version property: it exists only when a backend implements the chooser.
    // Not auto-started: a portal that is not running answers at once with an error.
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, int(limit.count()), cancellable, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

DialogThemeChoice chooseDialogTheme(const DialogThemeFacts &facts)
{
    DialogThemeChoice choice;
    if (!facts.userTheme.isEmpty()) {
        // The first theme named that is installed is the one Qt loads.
        for (const QString &theme : facts.userTheme.split(u':', Qt::SkipEmptyParts))
            // "flatpak" and "snap" are the portal theme's other names.
            if (facts.installedThemes.contains(theme == u"flatpak" || theme == u"snap" ? portalTheme : theme)) {
                choice.platformFileDialogs = themeHasFileDialogs(theme);
                break;
            }
        return choice;
    }
    if (facts.portalFileChooser && facts.installedThemes.contains(portalTheme)) {
        choice.themeToSet = portalTheme;
        choice.platformFileDialogs = true;
        return choice;
    }
    choice.platformFileDialogs = (gtkBasedDesktop(facts.desktop) && facts.installedThemes.contains(gtkTheme))
                                 || (kdeDesktop(facts.desktop) && facts.installedThemes.contains(QStringLiteral("kde")));
    return choice;
}

bool portalOffersFileChooser(const QString &busAddress, std::chrono::milliseconds limit)
{
    QByteArray address = busAddress.toUtf8();
    if (address.isEmpty()) {
        // Without a session bus GIO would try to start one; there is nothing to ask then.
        address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
        if (address.isEmpty() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && QFileInfo::exists(runtimeBus))
            address = "unix:path=" + QFile::encodeName(runtimeBus);
        if (address.isEmpty())
            return false;
    }
    // GIO's connecting has no time limit of its own (its handshake waits for as long as the bus
    // says nothing), so the question runs on a thread of its own and is given up after `limit`;
    // cancelling ends that thread's waits too. The state outlives whichever side ends first.
    auto probe = std::make_shared<PortalProbe>();
    std::thread([probe, address, limit] {
        const bool offered = askPortal(address, limit, probe->cancellable);
        std::lock_guard lock(probe->mutex);
        probe->offered = offered;
        probe->done = true;
        probe->finished.notify_all();
    }).detach();
    std::unique_lock lock(probe->mutex);
    if (!probe->finished.wait_for(lock, limit, [&] { return probe->done; })) {
        g_cancellable_cancel(probe->cancellable);
        return false;
    }
    return probe->offered;
}

QStringList installedPlatformThemes()
{
    QStringList folders;
    for (const QString &path : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << path;
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    QStringList themes;
    for (const QString &folder : folders) {
        const QStringList plugins = QDir(folder + QStringLiteral("/platformthemes")).entryList({QStringLiteral("*.so")}, QDir::Files);
        for (const QString &plugin : plugins) {
            // "libqgtk3.so" holds the theme "gtk3", Plasma's "KDEPlasmaPlatformTheme6.so" the theme "kde".
            if (plugin.startsWith(QStringLiteral("KDEPlasmaPlatformTheme")))
                themes << QStringLiteral("kde");
            else if (plugin.startsWith(QStringLiteral("lib")))
                themes << plugin.mid(3, plugin.size() - 3 - 3) << plugin.mid(4, plugin.size() - 4 - 3);
        }
    }
    return themes;
}

void applyDialogTheme()
{
    DialogThemeFacts facts;
    facts.userTheme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    facts.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.installedThemes = installedPlatformThemes();
    // Only asked when the answer can change the choice.
    if (facts.userTheme.isEmpty() && facts.installedThemes.contains(portalTheme))
        facts.portalFileChooser = portalOffersFileChooser();
    const DialogThemeChoice choice = chooseDialogTheme(facts);
    themeWasSet = !choice.themeToSet.isEmpty();
    if (themeWasSet)
        qputenv("QT_QPA_PLATFORMTHEME", choice.themeToSet.toUtf8());
    platformFileDialogsInEffect = choice.platformFileDialogs;
}

void clearAppliedDialogTheme()
{
    if (themeWasSet)
        qunsetenv("QT_QPA_PLATFORMTHEME");
    themeWasSet = false;
}

bool platformFileDialogs()
{
    return platformFileDialogsInEffect;
}

} // namespace halvern
