/*
 * Presents the manager's server entries as row maps for a settings pane and carries out the edits
 * made there. Rows are built afresh on each read, from the manager's entries, status and tools,
 * combined with the expanded ids kept here. Switching and deleting write the stored setting first
 * and touch the running server afterwards, and entriesChanged makes the bindings read again.
 * Starts run detached, so their progress comes back only through the manager's stateChanged.
 */
#include "settings/mcp/MCPSettingsModel.h"

#include "mcp/config/MCPServerStore.h"
#include "mcp/manager/MCPManager.h"
#include "platform/async/TaskHandle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/i18n/Localization.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvern {

namespace {

using Kind = MCPManager::Status::Kind;

QString kindName(Kind kind)
{
    // These names are fixed keys for QML and are not localized; the text for people is built
    // separately in rowOf.
    switch (kind) {
    case Kind::ready: return QStringLiteral("ready");
    case Kind::failed: return QStringLiteral("failed");
    case Kind::starting: return QStringLiteral("starting");
    case Kind::stopped: break;
    }
    return QStringLiteral("stopped");
}

std::optional<MCPManager::Entry> listedEntry(const QString &id)
{
    // Searches the manager's entries, not m_servers, so the preset is found too. The result is a
    // copy and stays valid once the temporary list is gone.
    for (const MCPManager::Entry &entry : MCPManager::entries()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

// Runs a start of the manager detached: the pane learns its outcome only from the manager's
// observed state, and a pane closed meanwhile is never touched.
void launchStart(QPointer<MCPManager> manager, QString id, bool retry, const QString &name)
{
    launchDetached(
        [manager, id, retry](CancelToken) -> QCoro::Task<> {
            // The guarded pointer is null if the manager was destroyed before the task runs, and
            // there is nothing left to start.
            if (!manager)
                co_return;
            // Testing a server asks for a retry, switching it on asks for a restart.
            if (retry)
                co_await manager->retry(id);
            else
                co_await manager->restart(id);
        },
        name);
}

} // namespace

MCPSettingsModel::MCPSettingsModel(MCPManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager ? manager : &MCPManager::shared()), m_servers(mcpstore::loadServerConfigs())
{
    // Forwarded directly, so a status change updates the rows without the stored list being read
    // again.
    connect(m_manager, &MCPManager::stateChanged, this, &MCPSettingsModel::entriesChanged);
}

bool MCPSettingsModel::homebrewAvailable() const
{
    return m_manager && m_manager->homebrewAvailable();
}

bool MCPSettingsModel::isEnabled(bool isPreset, const std::optional<MCPServerConfig> &config) const
{
    // The preset's switch lives in the user defaults and is off until set; a custom server keeps
    // its own in its configuration, and a missing one reads as off.
    if (isPreset)
        return UserDefaults::standard().boolOr(MCPManager::builtinEnabledKey, false);
    return config && config->isEnabled;
}

QVariantMap MCPSettingsModel::rowOf(const QString &id, const QString &name, bool isPreset,
                                    const std::optional<MCPServerConfig> &config) const
{
    // A missing manager and a server without a status both read as stopped, so every row has a
    // status.
    const MCPManager::Status status =
        (m_manager ? m_manager->status(id) : std::nullopt).value_or(MCPManager::Status::stopped());
    // For the preset, a command that was not found hides the status, and the node panel appears
    // only while the status is failed. During a new start with the id still in this set, neither
    // is shown. A custom server in the same state keeps its status text.
    const bool notFound = m_manager && m_manager->commandNotFound().contains(id);
    QString statusText;
    // A failure shows the manager's message as it stands; the other kinds use localized texts.
    switch (status.kind) {
    case Kind::ready: statusText = localizedFormat(QStringLiteral("mcp.status.ready"), {status.toolCount}); break;
    case Kind::failed: statusText = status.message; break;
    case Kind::starting: statusText = localized(QStringLiteral("mcp.status.starting")); break;
    case Kind::stopped: statusText = localized(QStringLiteral("mcp.status.stopped")); break;
    }
    QVariantList tools;
    if (m_manager) {
        for (const MCPToolInfo &tool : m_manager->tools(id))
            tools.append(QVariantMap{{QStringLiteral("name"), tool.name}, {QStringLiteral("description"), tool.description}});
    }
    const QString detail = isPreset ? QStringLiteral("dazirodav-mcp") : (config ? config->summary() : QString());
    // The flags are worked out here so that QML need not combine status and preset itself. Test is
    // off only during a start, which keeps the row from launching a second one on top.
    return {
        {QStringLiteral("id"), id},
        // The built-in server carries the product's name, which the string tables hold.
        {QStringLiteral("name"), isPreset ? localized(name) : name},
        {QStringLiteral("isPreset"), isPreset},
        {QStringLiteral("hasConfig"), config.has_value()},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("status"), kindName(status.kind)},
        {QStringLiteral("statusText"), statusText},
        {QStringLiteral("showsStatus"), !(isPreset && notFound)},
        {QStringLiteral("showsNodePanel"), isPreset && notFound && status.kind == Kind::failed},
        {QStringLiteral("showsToolsButton"), status.kind == Kind::ready},
        {QStringLiteral("expanded"), m_expanded.contains(id)},
        {QStringLiteral("canTest"), status.kind != Kind::starting},
        {QStringLiteral("isEnabled"), isEnabled(isPreset, config)},
        {QStringLiteral("tools"), tools},
    };
}

QVariantMap MCPSettingsModel::preset() const
{
    // The first preset entry is the one shown; without one the map is empty.
    for (const MCPManager::Entry &entry : MCPManager::entries()) {
        if (entry.isPreset)
            return rowOf(entry.id, entry.name, true, entry.config);
    }
    return {};
}

QVariantList MCPSettingsModel::custom() const
{
    QVariantList rows;
    for (const MCPManager::Entry &entry : MCPManager::entries()) {
        if (!entry.isPreset)
            rows.append(rowOf(entry.id, entry.name, false, entry.config));
    }
    return rows;
}

QVariantMap MCPSettingsModel::row(const QString &id) const
{
    // An id that is no longer listed, for example just after a deletion, gives an empty map.
    if (const std::optional<MCPManager::Entry> entry = listedEntry(id))
        return rowOf(entry->id, entry->name, entry->isPreset, entry->config);
    return {};
}

void MCPSettingsModel::reload()
{
    // The list is replaced before the signal, so whoever reacts to it reads the new one.
    m_servers = mcpstore::loadServerConfigs();
    emit entriesChanged();
}

void MCPSettingsModel::setEnabled(const QString &id, bool on)
{
    if (id == MCPManager::builtinID) {
        UserDefaults::standard().setBool(MCPManager::builtinEnabledKey, on);
    } else {
        // The edit is made on a list read now, not on m_servers, so changes stored elsewhere since
        // the last reload are not overwritten.
        QList<MCPServerConfig> configs = mcpstore::loadServerConfigs();
        for (MCPServerConfig &config : configs) {
            if (config.idText() != id)
                continue;
            config.isEnabled = on;
            // A refused arguments item leaves the list unchanged: the switch springs back, and
            // the server is neither started nor stopped against what is stored.
            if (const std::optional<KeychainError> failure = mcpstore::saveServerConfigs(configs)) {
                setErrorMessage(failure->localizedDescription());
                emit entriesChanged();
                reload();
                return;
            }
            break;
        }
    }
    emit entriesChanged();
    if (on) {
        // An id that matched no configuration left the loop without a write; this check keeps it
        // from being started.
        if (listedEntry(id))
            launchStart(m_manager, id, false, QStringLiteral("MCP server restart"));
    } else if (m_manager) {
        m_manager->stop(id, false);
    }
    reload();
}

void MCPSettingsModel::test(const QString &id)
{
    // The server's switch is neither read nor changed here.
    launchStart(m_manager, id, true, QStringLiteral("MCP server test"));
}

void MCPSettingsModel::toggleTools(const QString &id)
{
    // The removal reports whether the id was there, so one call both tests and collapses; an id
    // that was absent is expanded instead.
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    emit entriesChanged();
}

void MCPSettingsModel::openEditor(const MCPServerConfig &config)
{
    // Deletion waits for the event loop, because the old editor may still be in a call or bound in
    // QML. Its successor is in place before the signal goes out.
    if (m_editor)
        m_editor->deleteLater();
    m_editor = new MCPServerEditorModel(config, m_manager, this);
    emit editorChanged();
}

void MCPSettingsModel::addServer()
{
    MCPServerConfig config;
    // The fresh id matches no stored entry, which is how the editor knows that the server is new.
    // Nothing is stored until its save, so closing the sheet drops the server.
    config.id = QUuid::createUuid();
    config.transport = MCPServerConfig::Transport::stdio;
    config.isEnabled = true;
    openEditor(config);
}

void MCPSettingsModel::editServer(const QString &id)
{
    // An unknown id or an entry without a configuration opens nothing.
    if (const std::optional<MCPManager::Entry> entry = listedEntry(id); entry && entry->config)
        openEditor(*entry->config);
}

void MCPSettingsModel::closeEditor()
{
    if (m_editor) {
        m_editor->deleteLater();
        // Set to null before the signal, so that bindings let go of the editor before its deferred
        // deletion.
        m_editor = nullptr;
        emit editorChanged();
    }
    // Runs even without an open editor, and picks up whatever a save has stored.
    reload();
}

void MCPSettingsModel::requestDelete(const QString &id)
{
    if (const std::optional<MCPManager::Entry> entry = listedEntry(id); entry && entry->config) {
        // The whole configuration is copied, so the question can still name the server if the list
        // changes meanwhile.
        m_deleting = entry->config;
        emit deletingChanged();
    }
}

QString MCPSettingsModel::deleteMessage() const
{
    // With nothing pending the name is empty, so the property can still be read while the alert
    // closes.
    return localizedFormat(QStringLiteral("mcp.delete.message"), {m_deleting ? m_deleting->name : QString()});
}

void MCPSettingsModel::confirmDelete()
{
    if (!m_deleting)
        return;
    // The id is copied out first, because the reset destroys the configuration that holds it.
    const QUuid id = m_deleting->id;
    m_deleting.reset();
    // The question closes whatever the write brings; a refusal then shows as an error message.
    emit deletingChanged();
    QList<MCPServerConfig> configs = mcpstore::loadServerConfigs();
    configs.removeIf([&](const MCPServerConfig &c) { return c.id == id; });
    // The server stops only once the list without it is stored; a refusal keeps both.
    if (const std::optional<KeychainError> failure = mcpstore::saveServerConfigs(configs)) {
        setErrorMessage(failure->localizedDescription());
        reload();
        return;
    }
    if (m_manager)
        m_manager->stop(canonicalIDText(id), false);
    reload();
}

void MCPSettingsModel::setErrorMessage(const QString &message)
{
    // Repeating the shown message sends no signal. Dismissing empties it, so the same failure
    // afterwards is announced again.
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorChanged();
}

void MCPSettingsModel::dismissError()
{
    setErrorMessage(QString());
}

void MCPSettingsModel::cancelDelete()
{
    // A cancel that follows confirmDelete finds nothing pending and sends no second signal.
    if (!m_deleting)
        return;
    m_deleting.reset();
    emit deletingChanged();
}

void MCPSettingsModel::copyBrewCommand() const
{
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(brewCommand());
}

void MCPSettingsModel::openNodeDownload() const
{
    UrlOpener::open(nodeDownloadURL());
}

} // namespace halvern
