#include "platform/desktop/DialogTheme.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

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

// The themes whose plugins show the desktop's file dialog.
bool themeHasFileDialogs(const QString &theme)
{
    static const QStringList themes = {portalTheme, gtkTheme, QStringLiteral("flatpak"), QStringLiteral("snap"),
                                       QStringLiteral("kde")};
    return themes.contains(theme);
}

} // namespace

DialogThemeChoice chooseDialogTheme(const DialogThemeFacts &facts)
{
    DialogThemeChoice choice;
    if (!facts.userTheme.isEmpty()) {
        // The first theme named that is installed is the one Qt loads.
        for (const QString &theme : facts.userTheme.split(u':', Qt::SkipEmptyParts))
            // Plasma's theme plugin is named otherwise; it is there on Plasma desktops.
            if (facts.installedThemes.contains(theme) || theme == u"kde") {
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
    choice.platformFileDialogs = gtkBasedDesktop(facts.desktop) && facts.installedThemes.contains(gtkTheme);
    return choice;
}

bool portalOffersFileChooser()
{
    // Without a session bus GIO would try to start one; there is nothing to ask then.
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
        && (runtimeDir.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtimeDir) + QStringLiteral("/bus"))))
        return false;
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The portal's own version property: it exists only when a backend implements the chooser.
    // Not auto-started: a portal that is not running answers at once with an error.
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

QStringList installedPlatformThemes()
{
    QStringList folders;
    for (const QString &path : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << path;
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    QStringList themes;
    for (const QString &folder : folders) {
        const QStringList plugins = QDir(folder + QStringLiteral("/platformthemes")).entryList({QStringLiteral("libq*.so")}, QDir::Files);
        for (const QString &plugin : plugins) {
            // "libqgtk3.so" holds the theme "gtk3".
            const QString name = plugin.mid(4, plugin.size() - 4 - 3);
            themes << name << plugin.mid(3, plugin.size() - 3 - 3);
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
    if (!choice.themeToSet.isEmpty())
        qputenv("QT_QPA_PLATFORMTHEME", choice.themeToSet.toUtf8());
    platformFileDialogsInEffect = choice.platformFileDialogs;
}

bool platformFileDialogs()
{
    return platformFileDialogsInEffect;
}

} // namespace halvern
