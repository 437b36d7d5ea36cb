#pragma once

#include "app/navigation/MacWindowActions.h"
#include "app/navigation/RoleplayLibraryCommands.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace halvern {

class AppUpdater;
class UserDefaults;

// The menu-bar commands with their shortcuts. Titles, enabled and checked states come from the
// actions the focused main window publishes and from the character library's commands (both
// absent when nobody publishes them), and from the mode and code-panel preferences. Each action
// builds the published value again when it runs, so a window closed meanwhile is never called.
class MacCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("settings/window/AppUpdater.h")
    // Item id -> { titleKey, enabled, checkable, checked, shortcut }.
    Q_PROPERTY(QVariantMap items READ items NOTIFY itemsChanged)
    // Ids of the items that have a shortcut, in menu order.
    Q_PROPERTY(QStringList shortcutItems READ shortcutItems CONSTANT)
    Q_PROPERTY(halvern::AppUpdater *updater READ updater CONSTANT)

public:
    struct Item {
        QString id;
        QString titleKey;
        bool enabled = true;
        bool checkable = false;
        bool checked = false;
        // Portable text ("Ctrl+Alt+S"); empty for none.
        QString shortcut;
    };
    using ActionsSource = std::function<MacWindowActions()>;
    using LibrarySource = std::function<RoleplayLibraryCommands()>;

    MacCommands(UserDefaults &defaults, AppUpdater &updater, QObject *parent = nullptr);
    static MacCommands &shared();
    static MacCommands *create(QQmlEngine *, QJSEngine *);

    // The focused main window publishes its actions; they stay present while `owner` lives and
    // until it withdraws them. `source` builds them afresh on every read.
    void publishWindowActions(QObject *owner, ActionsSource source);
    void withdrawWindowActions(QObject *owner);
    void publishLibraryCommands(QObject *owner, LibrarySource source);
    void withdrawLibraryCommands(QObject *owner);
    // A publisher's state changed: titles and states are read again.
    void refresh() { emit itemsChanged(); }

    QList<Item> itemList() const;
    std::optional<Item> item(const QString &id) const;
    QVariantMap items() const;
    QStringList shortcutItems() const;
    AppUpdater *updater() const { return &m_updater; }

    // Runs the item's action; an item whose published value or closure is absent does nothing
    // (the new-item command then asks for the main window instead).
    Q_INVOKABLE void trigger(const QString &id);

signals:
    void itemsChanged();
    // No main window has focus: bring one forward.
    void openMainWindowRequested();
    void openSettingsRequested();

private:
    std::optional<MacWindowActions> actions() const;
    std::optional<RoleplayLibraryCommands> library() const;
    QString chatModeRaw() const;
    bool showsCodePanel() const;

    UserDefaults &m_defaults;
    AppUpdater &m_updater;
    QPointer<QObject> m_actionsOwner;
    ActionsSource m_actionsSource;
    QPointer<QObject> m_libraryOwner;
    LibrarySource m_librarySource;
};

} // namespace halvern
