#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class ChatView;
class ConversationRecord;

// The project folder menu of a code-mode conversation: shows the folder's name, chooses a new
// folder, reveals it in the file browser or clears it. The folder is a plain absolute path on
// the conversation; changing it touches nothing else and is saved at once. Main thread only.
class WorkspacePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    // The folder chooser is open.
    Q_PROPERTY(bool choosing READ choosing WRITE setChoosing NOTIFY choosingChanged)
    Q_PROPERTY(bool hasFolder READ hasFolder NOTIFY folderChanged)
    // The stored path, empty without one.
    Q_PROPERTY(QString workspacePath READ workspacePathText NOTIFY folderChanged)
    Q_PROPERTY(QString folderName READ folderNameText NOTIFY folderChanged)
    // The label's text and the tooltip: the folder's name and its whole path, or the
    // "no folder" text for both.
    Q_PROPERTY(QString labelText READ labelText NOTIFY textsChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY textsChanged)
    // The menu's entries in order: "choose", then with a folder "reveal", "divider", "clear".
    Q_PROPERTY(QStringList menuItems READ menuItems NOTIFY folderChanged)
    // Where the chooser opens: the current folder while it exists, otherwise the home folder.
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY folderChanged)

public:
    explicit WorkspacePickerModel(QObject *parent = nullptr);

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);
    bool choosing() const { return m_choosing; }
    void setChoosing(bool value);

    // The conversation's folder; an empty stored path counts as none.
    std::optional<QString> workspacePath() const;
    bool hasFolder() const { return workspacePath().has_value(); }
    QString workspacePathText() const { return workspacePath().value_or(QString()); }
    // The path's last component ("/" for the root).
    std::optional<QString> folderName() const;
    QString folderNameText() const { return folderName().value_or(QString()); }
    QString labelText() const;
    QString toolTip() const;
    QStringList menuItems() const;
    QUrl startFolder() const;

    static QString lastPathComponent(const QString &path);

    // Selects the folder in the desktop's file browser.
    Q_INVOKABLE bool revealFolder(const QString &path);
    Q_INVOKABLE void clearFolder();
    // The chooser's answer: a local folder becomes the conversation's path (without a trailing
    // "/"); anything else changes nothing. The chooser is closed either way.
    Q_INVOKABLE void folderPicked(const QUrl &url);
    // The chooser closed without a folder.
    Q_INVOKABLE void choiceCancelled() { setChoosing(false); }

signals:
    void viewChanged();
    void choosingChanged();
    void folderChanged();
    void textsChanged();

private:
    ConversationRecord *conversation() const;
    void setPath(const std::optional<QString> &path);

    QPointer<ChatView> m_view;
    bool m_choosing = false;
};

} // namespace halvern
