/*
 * Describes the application's commands as a list of items and carries out a command by its id. A
 * window and the roleplay library each publish a source function together with an owner object.
 * Listing and triggering call those sources afresh, so no copy of a window's state is kept here.
 * The chat mode and the code panel's visibility live in the user defaults, where triggering writes
 * them. The itemsChanged signal tells listeners to read the items again after a publish, a
 * withdrawal, an owner's destruction, or a change in the updater or the watched defaults.
 */
#include "app/navigation/MacCommands.h"

#include "app/navigation/MacChatMode.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/window/AppUpdater.h"
#include "ui/AppTab.h"

#include <QQmlEngine>

namespace halvern {

namespace {
const QString codePanelKey = QStringLiteral("mac.codePanel.visible");
// Joined with a mode's raw value to make an item id, such as "mode.code"; trigger cuts the same
// prefix off again.
const QString modePrefix = QStringLiteral("mode.");
} // namespace

MacCommands::MacCommands(UserDefaults &defaults, AppUpdater &updater, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_updater(updater)
{
    // Only these two stored values show in the items, so changes to other keys cause no refresh.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(macChatModeKey) || key == codePanelKey)
            emit itemsChanged();
    });
    connect(&m_updater, &AppUpdater::canCheckForUpdatesChanged, this, &MacCommands::itemsChanged);
}

MacCommands &MacCommands::shared()
{
    // Made on first use and never deleted, so no destructor runs for it while the process shuts
    // down.
    static MacCommands *commands = new MacCommands(UserDefaults::standard(), AppUpdater::shared());
    return *commands;
}

MacCommands *MacCommands::create(QQmlEngine *, QJSEngine *)
{
    MacCommands *commands = &shared();
    // The object is shared with C++ code and has no parent, so a QML engine must not take it over
    // and delete it.
    QQmlEngine::setObjectOwnership(commands, QQmlEngine::CppOwnership);
    return commands;
}

// The latest publisher replaces the one before. The owner must not be null, since its destroyed
// signal is connected here.
void MacCommands::publishWindowActions(QObject *owner, ActionsSource source)
{
    if (m_actionsOwner && m_actionsOwner != owner)
        disconnect(m_actionsOwner, &QObject::destroyed, this, nullptr);
    m_actionsOwner = owner;
    m_actionsSource = std::move(source);
    // A window destroyed without withdrawing leaves no actions behind.
    connect(owner, &QObject::destroyed, this, &MacCommands::itemsChanged, Qt::UniqueConnection);
    emit itemsChanged();
}

void MacCommands::withdrawWindowActions(QObject *owner)
{
    // A late withdrawal must not clear a newer window's actions: if A publishes, then B, a
    // withdrawal by A ends here.
    if (!owner || m_actionsOwner != owner)
        return;
    disconnect(owner, &QObject::destroyed, this, nullptr);
    m_actionsOwner = nullptr;
    m_actionsSource = {};
    emit itemsChanged();
}

void MacCommands::publishLibraryCommands(QObject *owner, LibrarySource source)
{
    m_libraryOwner = owner;
    m_librarySource = std::move(source);
    connect(owner, &QObject::destroyed, this, &MacCommands::itemsChanged, Qt::UniqueConnection);
    emit itemsChanged();
}

void MacCommands::withdrawLibraryCommands(QObject *owner)
{
    if (!owner || m_libraryOwner != owner)
        return;
    m_libraryOwner = nullptr;
    m_librarySource = {};
    emit itemsChanged();
}

// Runs the source on each call, so the result is a snapshot of that moment; without an owner or a
// source there is none.
std::optional<MacWindowActions> MacCommands::actions() const
{
    if (!m_actionsOwner || !m_actionsSource)
        return std::nullopt;
    return m_actionsSource();
}

std::optional<RoleplayLibraryCommands> MacCommands::library() const
{
    if (!m_libraryOwner || !m_librarySource)
        return std::nullopt;
    return m_librarySource();
}

// Gives the stored text unchecked. When it names no known mode, none of the mode items is shown as
// checked.
QString MacCommands::chatModeRaw() const
{
    return m_defaults.stringOr(QString::fromLatin1(macChatModeKey), QStringLiteral("chat"));
}

bool MacCommands::showsCodePanel() const
{
    return m_defaults.boolOr(codePanelKey, true);
}

QList<MacCommands::Item> MacCommands::itemList() const
{
    // Both snapshots are taken once, so the items of one list agree with each other.
    const auto actions = this->actions();
    const auto library = this->library();
    const bool hasActions = actions.has_value();
    QList<Item> out;
    out.append({QStringLiteral("checkForUpdates"), QStringLiteral("update.check"), m_updater.canCheckForUpdates()});
    out.append({QStringLiteral("usage"), QStringLiteral("usage.title")});
    // Stays enabled without a window, because trigger then asks for the main window instead.
    out.append({QStringLiteral("newItem"),
                hasActions && actions->isRoleplay ? QStringLiteral("roleplay.new.story") : QStringLiteral("chats.new"),
                true, false, false, QStringLiteral("Ctrl+N")});
    out.append({QStringLiteral("newGroup"), QStringLiteral("roleplay.new.group"),
                hasActions && bool(actions->newGroupChat), false, false, QStringLiteral("Ctrl+Shift+N")});
    out.append({QStringLiteral("newCharacter"), QStringLiteral("roleplay.library.newCharacter"),
                hasActions && bool(actions->newCharacter), false, false, QStringLiteral("Ctrl+Alt+N")});
    out.append({QStringLiteral("importRoles"), QStringLiteral("roleplay.import.menu"),
                library && bool(library->importRoles), false, false, QStringLiteral("Ctrl+Shift+I")});
    out.append({QStringLiteral("exportAll"), QStringLiteral("roleplay.export.all"),
                library && bool(library->exportAll), false, false, QStringLiteral("Ctrl+Shift+E")});
    // Command+Control+S: desktops keep Meta for themselves, so Control+Option stands in.
    out.append({QStringLiteral("sidebar"),
                hasActions && !actions->isSidebarVisible ? QStringLiteral("mac.sidebar.show")
                                                         : QStringLiteral("mac.sidebar.hide"),
                hasActions, false, false, QStringLiteral("Ctrl+Alt+S")});
    // Shortcuts count up with the modes: in the order chat, code, roleplay they are Ctrl+Alt+1, 2
    // and 3.
    int position = 1;
    const QString mode = chatModeRaw();
    for (MacChatMode each : allCases<MacChatMode>()) {
        const QString raw = rawValue(each);
        out.append({modePrefix + raw, QStringLiteral("mac.mode.") + raw, true, true, mode == raw,
                    QStringLiteral("Ctrl+Alt+%1").arg(position++)});
    }
    // Ctrl+1 stays unassigned: the destinations start at 2.
    out.append({QStringLiteral("images"), QStringLiteral("tab.images"), hasActions, false, false, QStringLiteral("Ctrl+2")});
    out.append({QStringLiteral("videos"), QStringLiteral("tab.videos"), hasActions, false, false, QStringLiteral("Ctrl+3")});
    out.append({QStringLiteral("library"), QStringLiteral("tab.library"), hasActions, false, false, QStringLiteral("Ctrl+4")});
    out.append({QStringLiteral("codePanel"), QStringLiteral("codePanel.menu"), true, true, showsCodePanel(),
                QStringLiteral("Ctrl+Alt+0")});
    return out;
}

std::optional<MacCommands::Item> MacCommands::item(const QString &id) const
{
    for (const Item &each : itemList())
        if (each.id == id)
            return each;
    return std::nullopt;
}

// The map is sorted by id, so the order of itemList is lost here.
QVariantMap MacCommands::items() const
{
    QVariantMap out;
    for (const Item &each : itemList())
        out.insert(each.id, QVariantMap{{QStringLiteral("titleKey"), each.titleKey},
                                        {QStringLiteral("enabled"), each.enabled},
                                        {QStringLiteral("checkable"), each.checkable},
                                        {QStringLiteral("checked"), each.checked},
                                        {QStringLiteral("shortcut"), each.shortcut}});
    return out;
}

// Items without a shortcut, such as "usage", are left out.
QStringList MacCommands::shortcutItems() const
{
    QStringList out;
    for (const Item &each : itemList())
        if (!each.shortcut.isEmpty())
            out.append(each.id);
    return out;
}

// Does not look at an item's enabled flag; the branches that call a window's or the library's
// function test that it is set. An unknown id does nothing.
void MacCommands::trigger(const QString &id)
{
    const auto actions = this->actions();
    if (id == QLatin1String("checkForUpdates")) {
        m_updater.checkForUpdates();
    } else if (id == QLatin1String("usage")) {
        // Stored before the signal, so whoever opens the settings can already read which tab to
        // show.
        m_defaults.setString(settingsTabKey, QStringLiteral("usage"));
        emit openSettingsRequested();
    } else if (id == QLatin1String("newItem")) {
        if (actions && actions->newConversation)
            actions->newConversation();
        else
            emit openMainWindowRequested();
    } else if (id == QLatin1String("newGroup")) {
        if (actions && actions->newGroupChat)
            actions->newGroupChat();
    } else if (id == QLatin1String("newCharacter")) {
        if (actions && actions->newCharacter)
            actions->newCharacter();
    } else if (id == QLatin1String("importRoles") || id == QLatin1String("exportAll")) {
        const auto library = this->library();
        // The choice yields a function by value, empty when no library is published, and the const
        // reference keeps it alive until after the call.
        const auto &closure = !library ? std::function<void()>()
                              : id == QLatin1String("importRoles") ? library->importRoles
                                                                   : library->exportAll;
        if (closure)
            closure();
    } else if (id == QLatin1String("sidebar")) {
        if (actions && actions->toggleSidebar)
            actions->toggleSidebar();
    } else if (id.startsWith(modePrefix)) {
        // Only switching a mode on changes anything; the lit mode stays on.
        const auto mode = macChatModeFromRaw(QStringView(id).mid(modePrefix.size()));
        // For "mode.code" the remaining text is "code"; text that names no mode gives none, and
        // nothing is written.
        if (mode && chatModeRaw() != rawValue(*mode))
            m_defaults.setString(QString::fromLatin1(macChatModeKey), rawValue(*mode));
    } else if (id == QLatin1String("images") || id == QLatin1String("videos") || id == QLatin1String("library")) {
        if (!actions || !actions->navigate)
            return;
        // The last case relies on the condition above: an id added there without its own case here
        // would lead to the library.
        actions->navigate(id == QLatin1String("images")   ? MacDestination::image()
                          : id == QLatin1String("videos") ? MacDestination::video()
                                                          : MacDestination::library());
    } else if (id == QLatin1String("codePanel")) {
        // An unset value counts as visible, so the first trigger hides the panel.
        m_defaults.setBool(codePanelKey, !showsCodePanel());
    }
}

} // namespace halvern
