#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace halvern {

// What the choice of Qt's platform theme for file dialogs depends on.
struct DialogThemeFacts {
    QString userTheme;        // QT_QPA_PLATFORMTHEME as the user set it, or empty
    QString desktop;          // XDG_CURRENT_DESKTOP
    bool portalFileChooser = false;
    QStringList installedThemes; // the theme plugins Qt can load ("gtk3", "xdgdesktopportal")
};

struct DialogThemeChoice {
    QString themeToSet;       // set as QT_QPA_PLATFORMTHEME before the application starts, or empty
    bool platformFileDialogs = false;
};

// The desktop's own file dialog wherever there is one: the desktop portal's file chooser when
// the session offers it and the user chose no theme; Qt itself takes the GTK theme on GNOME-like
// desktops. A theme the user set is kept. Without any, the app draws its own dialog.
DialogThemeChoice chooseDialogTheme(const DialogThemeFacts &facts);

// Whether the desktop portal on the session bus (or the bus at `busAddress`), already running
// (it is not started for this), implements the file chooser. One round trip on a connection of
// its own, made before Qt's application exists. No answer within `limit` (a bus that takes the
// connection and says nothing) reads as no portal.
bool portalOffersFileChooser(const QString &busAddress = {},
                             std::chrono::milliseconds limit = std::chrono::milliseconds(500));

// The platform theme plugins installed where Qt looks for them.
QStringList installedPlatformThemes();

// Reads the facts, sets the theme and remembers whether file dialogs are the platform's.
// Call before the QGuiApplication is made.
void applyDialogTheme();
// Once the application has read it, the theme set above leaves the environment again: programs
// the app starts get the user's own.
void clearAppliedDialogTheme();
bool platformFileDialogs();

} // namespace halvern
