#pragma once

#include "AssistantSegments.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class PermissionCenter;

// The segments of one assistant reply as list rows. Rows are identified by position: while a
// reply streams, its parts grow at the end, so an update touches only the rows whose segment
// changed and appends or drops rows at the end; a row keeps its view-model (and with it the
// expansion of its card, group or reasoning) as long as its kind stays.
//
// Roles: "kind" ("text", "reasoning", "card", "group"), "text" (a text row's Markdown) and
// "viewModel" (the row's ReasoningModel, ToolCallCardModel or ToolCallGroupModel; null for text).
class AssistantPartsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The parts as their stored JSON array; for previews and tests (the bubble sets parts).
    Q_PROPERTY(QString partsJson READ partsJson WRITE setPartsJson NOTIFY partsJsonChanged)
    Q_PROPERTY(QString conversationID READ conversationID WRITE setConversationID NOTIFY conversationIDChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating WRITE setGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, TextRole, ItemRole };

    explicit AssistantPartsModel(QObject *parent = nullptr);
    ~AssistantPartsModel() override;

    void setParts(const QList<MessagePart> &parts);
    QList<MessagePart> parts() const { return m_parts; }
    QString partsJson() const { return m_partsJson; }
    void setPartsJson(const QString &json);
    // Cards and groups ask this broker for the waiting state; the shared one by default.
    void setPermissions(PermissionCenter *permissions);

    QString conversationID() const { return m_conversationID.isNull() ? QString() : m_conversationID.toString(QUuid::WithoutBraces).toUpper(); }
    void setConversationID(const QString &id);
    bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating);
    int count() const { return int(m_rows.size()); }

    // The view-model of row `row`, or null (text rows, out of range).
    Q_INVOKABLE QObject *itemAt(int row) const;
    Q_INVOKABLE QString kindAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void partsJsonChanged();
    void conversationIDChanged();
    void isGeneratingChanged();
    void countChanged();

private:
    struct Row {
        QString kind;
        QString text;
        QString callID;
        QPointer<QObject> item;
    };

    void rebuild();
    // Brings `row` to `segment`; true when the row's kind, text or view-model changed.
    bool updateRow(Row &row, const AssistantSegment &segment);
    void pushState();

    QList<MessagePart> m_parts;
    QHash<QString, ToolResultPart> m_results;
    std::optional<QString> m_lastTodo;
    QList<Row> m_rows;
    QString m_partsJson;
    QUuid m_conversationID;
    bool m_isGenerating = false;
    QPointer<PermissionCenter> m_permissions;
};

} // namespace halvern
