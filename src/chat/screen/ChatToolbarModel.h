#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class ChatView;

// What the chat screen's toolbar group shows: which of its items are present and enabled, and
// the symbols and label keys that follow the screen's state. The actions are the screen's own.
class ChatToolbarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("chat/controller/ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool showsSelectionToggle READ showsSelectionToggle NOTIFY stateChanged)
    Q_PROPERTY(bool selectionToggleEnabled READ selectionToggleEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString selectionSymbol READ selectionSymbol NOTIFY stateChanged)
    Q_PROPERTY(QString selectionLabelKey READ selectionLabelKey NOTIFY stateChanged)
    Q_PROPERTY(bool showsCodePanelToggle READ showsCodePanelToggle NOTIFY stateChanged)
    Q_PROPERTY(QString codePanelLabelKey READ codePanelLabelKey NOTIFY stateChanged)

public:
    explicit ChatToolbarModel(QObject *parent = nullptr);

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);

    // Present while there are messages or selection mode is on.
    bool showsSelectionToggle() const;
    // Enabled with messages and no reply being written.
    bool selectionToggleEnabled() const;
    QString selectionSymbol() const;
    QString selectionLabelKey() const;
    // Present in code mode only.
    bool showsCodePanelToggle() const;
    QString codePanelLabelKey() const;

    Q_INVOKABLE void toggleSelectionMode();
    Q_INVOKABLE void openOptions();
    Q_INVOKABLE void toggleCodePanel();

signals:
    void viewChanged();
    void stateChanged();

private:
    QPointer<ChatView> m_view;
};

} // namespace halvern
