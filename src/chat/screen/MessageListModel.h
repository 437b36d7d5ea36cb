#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class ChatView;
class MessageRecord;

// The rows of the message list: the screen's sorted messages newest first (row 0 is the newest),
// one message view-model per row with the message's id as its identity. The list lays them out
// from the bottom up, so it opens at the end making only the rows in view and a growing reply
// keeps its place without any scrolling. Appends and deletions become row inserts and removals,
// and a streamed change of one reply updates only that reply's row, so the list never resets
// or lays out the other rows while a reply streams. Main thread only.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The id of the message the summary divider stands in front of, or "".
    Q_PROPERTY(QString summaryDividerID READ summaryDividerID NOTIFY summaryDividerIDChanged)

public:
    enum Role {
        MessageIDRole = Qt::UserRole + 1,
        RoleRole,
        ContentRole,
        PartsRole,
        AttachmentsRole,
        IsErrorRole,
        IsGeneratingRole,
        RecordRole,
    };

    explicit MessageListModel(QObject *parent = nullptr);

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);
    int count() const { return int(m_rows.size()); }
    QString summaryDividerID() const { return m_summaryDividerID; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of a message, or -1.
    Q_INVOKABLE int rowOf(const QString &messageID) const;

signals:
    void viewChanged();
    void countChanged();
    void summaryDividerIDChanged();

private:
    void sync();
    void resetTo(const QList<MessageRecord *> &messages);
    void watch(MessageRecord *message);
    void unwatch(MessageRecord *message);
    void reindex();
    // The row shown for a position in the oldest-first list, and back (the same mapping).
    int rowAt(qsizetype position) const { return int(m_rows.size() - 1 - position); }
    void rowChanged(MessageRecord *message, const QList<int> &roles);
    void generationChanged();
    void updateSummaryDivider();

    QPointer<ChatView> m_view;
    // Oldest first, as the screen sorts them; rows count from the other end.
    QList<QPointer<MessageRecord>> m_rows;
    // Each message's position in m_rows.
    QHash<const MessageRecord *, int> m_index;
    std::optional<QUuid> m_generatingID;
    QString m_summaryDividerID;
};

} // namespace halvern
