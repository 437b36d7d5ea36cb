#pragma once

#include "mcp/config/MCPServerConfig.h"
#include "settings/mcp/MCPServerEditorModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class MCPManager;

// The MCP pane: the built-in server and the stored custom servers with their live status and
// tools, their switches, the test button, the editor sheet and the delete confirmation. Every
// start, stop and status belongs to the manager; the rows are rebuilt from its observed state
// and from the stored list whenever either changes.
class MCPSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QVariantMap preset READ preset NOTIFY entriesChanged)
    Q_PROPERTY(QVariantList custom READ custom NOTIFY entriesChanged)
    Q_PROPERTY(bool serversEmpty READ serversEmpty NOTIFY entriesChanged)
    Q_PROPERTY(bool homebrewAvailable READ homebrewAvailable NOTIFY entriesChanged)
    Q_PROPERTY(halvern::MCPServerEditorModel *editor READ editor NOTIFY editorChanged)
    Q_PROPERTY(bool hasDeleteCandidate READ hasDeleteCandidate NOTIFY deletingChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY deletingChanged)
    // Why the last switch or deletion did not take (the keychain refused); empty otherwise.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(QString brewCommand READ brewCommand CONSTANT)
    Q_PROPERTY(QUrl nodeDownloadURL READ nodeDownloadURL CONSTANT)

public:
    // `manager` null means the shared manager of the process.
    explicit MCPSettingsModel(MCPManager *manager = nullptr, QObject *parent = nullptr);

    // One row: "id", "name", "isPreset", "hasConfig", "detail", "status" ("ready", "failed",
    // "starting", "stopped"), "statusText", "showsStatus", "showsNodePanel", "showsToolsButton",
    // "expanded", "canTest", "isEnabled", "tools" (maps of "name" and "description").
    QVariantMap preset() const;
    QVariantList custom() const;
    QVariantMap row(const QString &id) const;
    bool serversEmpty() const { return m_servers.isEmpty(); }
    bool homebrewAvailable() const;
    MCPServerEditorModel *editor() const { return m_editor; }
    bool hasDeleteCandidate() const { return m_deleting.has_value(); }
    QString deleteMessage() const;
    QString errorMessage() const { return m_errorMessage; }
    Q_INVOKABLE void dismissError();
    static QString brewCommand() { return QStringLiteral("brew install node"); }
    static QUrl nodeDownloadURL() { return QUrl(QStringLiteral("https://nodejs.org/en/download")); }

    // The switch: stores the new state, then restarts (on) or stops (off) the server. When the
    // store refuses, nothing starts or stops, the switch springs back and errorMessage says why.
    Q_INVOKABLE void setEnabled(const QString &id, bool on);
    // The test button: starts the server now even when it is off; an off server is stopped
    // again afterwards with its outcome kept.
    Q_INVOKABLE void test(const QString &id);
    Q_INVOKABLE void toggleTools(const QString &id);
    Q_INVOKABLE void addServer();
    Q_INVOKABLE void editServer(const QString &id);
    // The sheet went away (saved or cancelled).
    Q_INVOKABLE void closeEditor();
    Q_INVOKABLE void requestDelete(const QString &id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void copyBrewCommand() const;
    Q_INVOKABLE void openNodeDownload() const;

signals:
    void entriesChanged();
    void editorChanged();
    void deletingChanged();
    void errorChanged();

private:
    QVariantMap rowOf(const QString &id, const QString &name, bool isPreset,
                      const std::optional<MCPServerConfig> &config) const;
    bool isEnabled(bool isPreset, const std::optional<MCPServerConfig> &config) const;
    // Reads the stored list again and redraws.
    void reload();
    void openEditor(const MCPServerConfig &config);
    void setErrorMessage(const QString &message);

    QPointer<MCPManager> m_manager;
    QList<MCPServerConfig> m_servers;
    QSet<QString> m_expanded;
    MCPServerEditorModel *m_editor = nullptr;
    std::optional<MCPServerConfig> m_deleting;
    QString m_errorMessage;
};

} // namespace halvern
