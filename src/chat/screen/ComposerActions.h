#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class ChatView;

// The decisions of the composers (the start page's and the conversation's) and of the
// selection bar that takes their place: what Return does, which attach items show, the
// select-all toggle. The state they act on is the screen's. Main thread only.
class ComposerActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool showsPhotoItem READ showsPhotoItem NOTIFY stateChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY stateChanged)
    Q_PROPERTY(QString permissionMode READ permissionMode NOTIFY stateChanged)
    Q_PROPERTY(bool showsBypassBanner READ showsBypassBanner NOTIFY stateChanged)
    Q_PROPERTY(QString conversationID READ conversationID NOTIFY viewChanged)
    Q_PROPERTY(QVariantList pendingAttachments READ pendingAttachments NOTIFY stateChanged)
    Q_PROPERTY(QVariantList slashSkillMatches READ slashSkillMatches NOTIFY slashSkillMatchesChanged)
    Q_PROPERTY(bool hasProvider READ hasProvider NOTIFY stateChanged)

public:
    using QObject::QObject;

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);

    // Return in a composer's text field. `composing` is true while an input method holds
    // uncommitted text: the key is then the input method's. While skills are suggested, Return
    // completes the first one instead of sending. Returns whether a send started.
    Q_INVOKABLE bool submit(bool composing);
    // The editing banner's cancel.
    Q_INVOKABLE void cancelEditing();
    // The photo item needs a model that reads images, or the service's media upload.
    bool showsPhotoItem() const;
    bool allSelected() const;
    // Select-all, or none when all are selected.
    Q_INVOKABLE void toggleSelectAll();
    // The screen's effective permission mode as its raw value, and whether it skips prompts
    // (the bottom area then warns, unless a request waits).
    QString permissionMode() const;
    bool showsBypassBanner() const;
    // The composer's waiting attachments for the chips: id, kind and name of each.
    QVariantList pendingAttachments() const;
    QString conversationID() const;
    // The skills suggested for the draft, for the menu: name and raw description of each.
    QVariantList slashSkillMatches() const;
    // A row of the menu pressed: the suggested skill of that name becomes the draft's command.
    Q_INVOKABLE void pickSlashSkill(const QString &name);
    // Whether the conversation has a chat provider to send to (the empty state offers the
    // settings without one).
    bool hasProvider() const;
    // Asks the main window for the settings window on its providers pane, through the
    // "mac.settings.tab" and "active_tab" defaults it follows.
    Q_INVOKABLE void openSettings();

signals:
    void viewChanged();
    void stateChanged();
    void slashSkillMatchesChanged();

private:
    QPointer<ChatView> m_view;
};

} // namespace halvern
