/*
 * Builds the closures a menu bar can call on this window and on its library screen, and publishes
 * or withdraws them as the window gains or loses focus. What is published is a callback that
 * builds the set when called, so it reflects the mode, sign-in and sidebar of that moment. Library
 * commands need both focus and an attached library, and publishLibrary() is run whenever either
 * changes.
 */
#include "MainWindowModel.h"

#include "app/navigation/MacCommands.h"
#include "model/account/AccountStore.h"
#include "roleplay/library/RoleplayLibraryView.h"

// What the window offers the menu bar while it is the active one: its actions and the library's
// commands.
namespace halvern {

MacWindowActions MainWindowModel::windowActions()
{
    const QPointer<MainWindowModel> self(this);
    MacWindowActions actions;
    actions.newConversation = [self] {
        if (self)
            self->newConversation();
    };
    actions.isRoleplay = chatModeRaw() == QLatin1String("roleplay");
    // Both stay unset outside roleplay mode or while signed out, which is how the receiver can
    // tell they are not on offer.
    if (actions.isRoleplay && m_account.isSignedIn()) {
        actions.newCharacter = [self] {
            if (self)
                self->setShowingNewCharacter(true);
        };
        actions.newGroupChat = [self] {
            if (self)
                self->requestStorySetup(false);
        };
    }
    actions.isSidebarVisible = m_sidebarVisible;
    actions.toggleSidebar = [self] {
        if (self)
            self->toggleSidebar();
    };
    actions.navigate = [self](const MacDestination &destination) {
        if (self)
            self->navigate(destination);
    };
    actions.openSettings = [self](const std::optional<QString> &pane) {
        if (self)
            self->openSettings(pane.value_or(QString()));
    };
    return actions;
}

void MainWindowModel::setCommands(MacCommands *commands)
{
    // The old target is cleared before the switch, or it would keep callbacks of a window that no
    // longer talks to it. Nothing reaches the new target until the next setWindowActive(true).
    if (m_commands && m_publishing) {
        m_commands->withdrawWindowActions(this);
        m_commands->withdrawLibraryCommands(this);
    }
    m_commands = commands;
    m_publishing = false;
}

void MainWindowModel::setWindowActive(bool active)
{
    // A window that has never had a target has nothing to withdraw, so losing focus does not fetch
    // the shared one.
    if (!m_commands && !active)
        return;
    if (!m_commands)
        m_commands = &MacCommands::shared();
    m_publishing = active;
    if (active) {
        const QPointer<MainWindowModel> self(this);
        m_commands->publishWindowActions(this, [self] { return self ? self->windowActions() : MacWindowActions{}; });
    } else {
        m_commands->withdrawWindowActions(this);
    }
    publishLibrary();
}

void MainWindowModel::attachLibrary(RoleplayLibraryView *library)
{
    if (m_library == library)
        return;
    // Without this the former library's changes would go on refreshing the menu for a screen no
    // longer attached.
    disconnect(m_libraryChanges);
    m_library = library;
    // Export-all comes and goes with the library's own characters.
    if (library)
        m_libraryChanges = connect(library, &RoleplayLibraryView::changed, this, &MainWindowModel::refreshPublishedActions);
    publishLibrary();
}

void MainWindowModel::detachLibrary(RoleplayLibraryView *library)
{
    // When a new screen attaches before the old one detaches, the comparison keeps the new one in
    // place.
    if (library && m_library == library)
        attachLibrary(nullptr);
}

std::optional<RoleplayLibraryCommands> MainWindowModel::libraryCommands() const
{
    if (!m_library)
        return std::nullopt;
    const QPointer<RoleplayLibraryView> library = m_library;
    RoleplayLibraryCommands commands;
    commands.importRoles = [library] {
        if (library)
            library->importRoles();
    };
    // exportAll stays unset while there is nothing to export; the library's changed signal leads
    // to a refresh of the published set.
    if (m_library->canExportAll())
        commands.exportAll = [library] {
            if (library)
                library->exportAll();
        };
    return commands;
}

void MainWindowModel::publishLibrary()
{
    if (!m_commands)
        return;
    if (m_publishing && m_library) {
        const QPointer<MainWindowModel> self(this);
        m_commands->publishLibraryCommands(this, [self] {
            return self ? self->libraryCommands().value_or(RoleplayLibraryCommands{}) : RoleplayLibraryCommands{};
        });
    } else {
        // This branch also covers a library detached while the window keeps its focus.
        m_commands->withdrawLibraryCommands(this);
    }
}

void MainWindowModel::refreshPublishedActions()
{
    if (m_commands && m_publishing)
        m_commands->refresh();
}

} // namespace halvern
