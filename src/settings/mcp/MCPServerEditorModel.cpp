/*
 * Loads one server's configuration and keychain texts into editable fields and writes them back on
 * save. The field setters share one signal, textsChanged, which also makes canSave be read again.
 * Save runs in a fixed order: environment, headers, server list, then the stop of the server and
 * saved(). The first refused write leaves through fail, so none of the later steps run.
 */
#include "settings/mcp/MCPServerEditorModel.h"

#include "mcp/config/MCPServerStore.h"
#include "mcp/manager/MCPManager.h"
#include "settings/mcp/MCPServerRules.h"

#include <algorithm>

namespace halvern {

MCPServerEditorModel::MCPServerEditorModel(MCPServerConfig config, MCPManager *manager, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_manager(manager)
{
    const QList<MCPServerConfig> stored = mcpstore::loadServerConfigs();
    // New means that no stored entry has this id. It is decided once, so a later save does not
    // change it.
    m_isNew = std::none_of(stored.cbegin(), stored.cend(),
                           [this](const MCPServerConfig &c) { return c.id == m_config.id; });
    const QString id = m_config.idText();
    m_name = m_config.name;
    m_isHttp = m_config.transport == MCPServerConfig::Transport::http;
    m_command = m_config.command;
    m_url = m_config.url;
    // One argument per line lets an argument contain spaces; argumentLines splits the text the
    // same way on save.
    m_arguments = m_config.arguments.join(u'\n');
    m_environment = mcprules::environmentLines(mcpstore::keychainDictionary(mcpstore::environmentItem(id)));
    m_headers = mcprules::headerLines(mcpstore::keychainDictionary(mcpstore::headersItem(id)));
}

void MCPServerEditorModel::setText(QString &field, const QString &value)
{
    // An equal value ends here, which keeps a two-way binding from echoing its own change.
    if (field == value)
        return;
    field = value;
    emit textsChanged();
}

void MCPServerEditorModel::setIsHttp(bool v)
{
    // Only the rows shown change; the hidden texts keep their values and are saved too.
    if (m_isHttp == v)
        return;
    m_isHttp = v;
    emit textsChanged();
}

bool MCPServerEditorModel::canSave() const
{
    return mcprules::canSaveServer(m_name, m_isHttp, m_command, m_url);
}

bool MCPServerEditorModel::fail(const QString &message)
{
    // Signals even when the message is the same as before, so a repeated failure is reported
    // again. The constant false lets save return this call directly.
    m_errorMessage = message;
    emit errorMessageChanged();
    return false;
}

void MCPServerEditorModel::dismissError()
{
    if (m_errorMessage.isEmpty())
        return;
    m_errorMessage.clear();
    emit errorMessageChanged();
}

bool MCPServerEditorModel::save()
{
    // QML can call save whatever its button shows, so the check is repeated; this refusal sets no
    // error message.
    if (!canSave())
        return false;
    MCPServerConfig config = m_config; // keeps the id and the on state
    config.name = m_name.trimmed();
    config.transport = m_isHttp ? MCPServerConfig::Transport::http : MCPServerConfig::Transport::stdio;
    config.command = m_command.trimmed();
    config.url = m_url.trimmed();
    config.arguments = mcprules::argumentLines(m_arguments);

    // The keychain holds the only copy of these texts: a refused write keeps the sheet open
    // with what was typed, and the list is not touched.
    const QString id = config.idText();
    // Only the first separator splits: "A=b=c" stores "b=c" under A. A text without usable lines
    // passes an empty dictionary.
    if (auto failure = mcpstore::setKeychainDictionary(mcprules::parseKeyValueLines(m_environment, u'='),
                                                       mcpstore::environmentItem(id)))
        return fail(failure->localizedDescription());
    if (auto failure = mcpstore::setKeychainDictionary(mcprules::parseKeyValueLines(m_headers, u':'),
                                                       mcpstore::headersItem(id)))
        return fail(failure->localizedDescription());

    // The list is read again, so changes stored for other servers while the sheet was open
    // survive. A known id is replaced in its place, a new one goes to the end.
    QList<MCPServerConfig> configs = mcpstore::loadServerConfigs();
    const auto it = std::find_if(configs.begin(), configs.end(), [&](const MCPServerConfig &c) { return c.id == config.id; });
    if (it != configs.end())
        *it = config;
    else
        configs.append(config);
    if (auto failure = mcpstore::saveServerConfigs(configs))
        return fail(failure->localizedDescription());

    if (m_manager)
        m_manager->stop(id, false);
    // Later saves start from what was just stored; a failed save never gets here and leaves the
    // old configuration.
    m_config = config;
    emit saved();
    return true;
}

} // namespace halvern
