#pragma once

#include "model/values/MessagePart.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class PermissionCenter;

// One tool call as its card shows it. Status, subtitle and details are derived from the call,
// its result, whether the reply is still generating and the broker; the expansion flag lives
// here so it survives the card's view being recycled while the list scrolls.
class ToolCallCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString callID READ callID WRITE setCallID NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QString output READ output NOTIFY changed)
    // "success", "error", "denied", "interrupted"; empty while there is no result.
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(QString conversationID READ conversationID WRITE setConversationID NOTIFY changed)
    Q_PROPERTY(bool isGenerating READ isGenerating WRITE setGenerating NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    // Title and icon come from the tool table unless set.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool hasSubtitle READ hasSubtitle NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // "todo", "diff", "command" or "input".
    Q_PROPERTY(QString details READ details NOTIFY changed)
    Q_PROPERTY(QString inputText READ inputText NOTIFY changed)
    Q_PROPERTY(QString commandText READ commandText NOTIFY changed)
    Q_PROPERTY(QString diffText READ diffText NOTIFY changed)
    // The to-do list of a "todowrite" call, each {content, status} with the status one of
    // "pending", "inProgress", "completed", "cancelled"; empty when the call carries none.
    Q_PROPERTY(QVariantList todoItems READ todoItems NOTIFY changed)
    Q_PROPERTY(bool showsOutput READ showsOutput NOTIFY changed)
    // The generated-media records a successful result names (any tool), upper-case UUID texts;
    // empty otherwise. The card shows them as a strip under its header.
    Q_PROPERTY(QStringList mediaRecordIDs READ mediaRecordIDs NOTIFY changed)
    Q_PROPERTY(QString outputText READ outputText NOTIFY changed)

public:
    explicit ToolCallCardModel(QObject *parent = nullptr);
    void setPermissions(PermissionCenter *permissions);

    void setCall(const ToolCallPart &call);
    void setResult(const std::optional<ToolResultPart> &result);
    // Sets a result from QML or a test: outcome as raw value; an empty outcome clears it.
    Q_INVOKABLE void setResultText(const QString &output, const QString &outcome);

    ToolCallPart call() const { return m_call; }
    QString callID() const { return m_call.id; }
    void setCallID(const QString &id);
    QString name() const { return m_call.name; }
    void setName(const QString &name);
    QString input() const { return m_call.input; }
    void setInput(const QString &input);
    bool hasResult() const { return m_result.has_value(); }
    QString output() const { return m_result ? m_result->output : QString(); }
    QString outcome() const;
    QString conversationID() const { return m_conversationID.toString(QUuid::WithoutBraces).toUpper(); }
    void setConversationID(const QString &id);
    bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    Q_INVOKABLE void toggle() { setExpanded(!m_expanded); }
    QString title() const;
    void setTitle(const QString &title);
    QString icon() const;
    void setIcon(const QString &icon);

    QString status() const;
    bool hasSubtitle() const;
    QString subtitle() const;
    QString details() const;
    QString inputText() const;
    QString commandText() const;
    QString diffText() const;
    QVariantList todoItems() const;
    bool showsOutput() const;
    QStringList mediaRecordIDs() const;
    QString outputText() const;

signals:
    void changed();
    void expandedChanged();

private:
    QPointer<PermissionCenter> m_permissions;
    ToolCallPart m_call;
    std::optional<ToolResultPart> m_result;
    QUuid m_conversationID;
    bool m_isGenerating = false;
    bool m_expanded = false;
    QString m_title;
    QString m_icon;
};

} // namespace halvern
