#pragma once

#include "mcp/config/MCPServerConfig.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class MCPManager;

// The server editor sheet: the typed texts of one custom MCP server (a new one or a stored one)
// and a Save that stores the configuration, its environment and headers, and stops the server
// so that its next start uses them. A keychain write that fails keeps the sheet and its texts.
class MCPServerEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the MCP pane")
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY textsChanged)
    Q_PROPERTY(bool isHttp READ isHttp WRITE setIsHttp NOTIFY textsChanged)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY textsChanged)
    Q_PROPERTY(QString arguments READ arguments WRITE setArguments NOTIFY textsChanged)
    Q_PROPERTY(QString environment READ environment WRITE setEnvironment NOTIFY textsChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY textsChanged)
    Q_PROPERTY(QString headers READ headers WRITE setHeaders NOTIFY textsChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY textsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // Reads the stored list and the two keychain dictionaries now.
    MCPServerEditorModel(MCPServerConfig config, MCPManager *manager, QObject *parent = nullptr);

    const MCPServerConfig &config() const { return m_config; }
    bool isNew() const { return m_isNew; }
    QString name() const { return m_name; }
    void setName(const QString &v) { setText(m_name, v); }
    bool isHttp() const { return m_isHttp; }
    void setIsHttp(bool v);
    QString command() const { return m_command; }
    void setCommand(const QString &v) { setText(m_command, v); }
    QString arguments() const { return m_arguments; }
    void setArguments(const QString &v) { setText(m_arguments, v); }
    QString environment() const { return m_environment; }
    void setEnvironment(const QString &v) { setText(m_environment, v); }
    QString url() const { return m_url; }
    void setUrl(const QString &v) { setText(m_url, v); }
    QString headers() const { return m_headers; }
    void setHeaders(const QString &v) { setText(m_headers, v); }
    bool canSave() const;
    QString errorMessage() const { return m_errorMessage; }

    // Stores everything and stops the server; true when all of it was written (then saved()
    // fires). On false nothing of the list changed and errorMessage says why.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void dismissError();

signals:
    void textsChanged();
    void errorMessageChanged();
    void saved();

private:
    void setText(QString &field, const QString &value);
    bool fail(const QString &message);

    MCPServerConfig m_config;
    QPointer<MCPManager> m_manager;
    bool m_isNew = true;
    QString m_name;
    bool m_isHttp = false;
    QString m_command;
    QString m_arguments;
    QString m_environment;
    QString m_url;
    QString m_headers;
    QString m_errorMessage;
};

} // namespace halvern
