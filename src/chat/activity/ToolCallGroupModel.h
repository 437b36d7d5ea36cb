#pragma once

#include "model/values/MessagePart.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class PermissionCenter;

// A run of tool calls and reasoning parts shown as one collapsible block. Holds one member
// model per part (a ToolCallCardModel or a ReasoningModel), kept by position across updates of
// a streaming reply so every open card stays open.
class ToolCallGroupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The group's parts and the reply's results as the stored JSON array of parts; results in
    // it are taken as the results, every other tool call or reasoning part as a member.
    Q_PROPERTY(QString partsJson READ partsJson WRITE setPartsJson NOTIFY partsJsonChanged)
    Q_PROPERTY(QString conversationID READ conversationID WRITE setConversationID NOTIFY changed)
    Q_PROPERTY(bool isGenerating READ isGenerating WRITE setGenerating NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    // The summary line: the tool table's count of the group's calls, unless one is set.
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY changed)
    Q_PROPERTY(QList<QObject *> members READ members NOTIFY membersChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY changed)
    Q_PROPERTY(bool hasRunningCall READ hasRunningCall NOTIFY changed)
    Q_PROPERTY(bool runningCallWaiting READ runningCallWaiting NOTIFY changed)
    Q_PROPERTY(QString runningCallSummary READ runningCallSummary NOTIFY changed)

public:
    explicit ToolCallGroupModel(QObject *parent = nullptr);
    void setPermissions(PermissionCenter *permissions);

    void setParts(const QList<MessagePart> &parts, const QHash<QString, ToolResultPart> &results);
    QString partsJson() const { return m_partsJson; }
    void setPartsJson(const QString &json);

    QString conversationID() const { return m_conversationID.toString(QUuid::WithoutBraces).toUpper(); }
    void setConversationID(const QString &id);
    bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    Q_INVOKABLE void toggle() { setExpanded(!m_expanded); }
    QString summary() const;
    void setSummary(const QString &summary);

    QList<QObject *> members() const { return m_members; }
    QList<ToolCallPart> calls() const;
    int failedCount() const;
    std::optional<ToolCallPart> runningCall() const;
    bool hasRunningCall() const { return runningCall().has_value(); }
    bool runningCallWaiting() const;
    QString runningCallSummary() const;

signals:
    void changed();
    void membersChanged();
    void partsJsonChanged();
    void expandedChanged();

private:
    void pushState();

    QPointer<PermissionCenter> m_permissions;
    QList<MessagePart> m_parts;
    QHash<QString, ToolResultPart> m_results;
    QList<QObject *> m_members;
    QString m_partsJson;
    QUuid m_conversationID;
    bool m_isGenerating = false;
    bool m_expanded = false;
    QString m_summary;
};

} // namespace halvern
