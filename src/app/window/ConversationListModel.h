#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class ConversationRecord;

// The preview line of a conversation row: the content of its latest message (the first of
// several with the same latest time), or the localised "chats.preview.empty" without messages.
QString conversationPreview(const ConversationRecord &conversation);

// The chat list's rows, flat, each carrying the text key of its day group so a list view can
// draw the group headers as sections.
class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the main window model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, PreviewRole, GroupKeyRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows with the grouped conversations, already in their final order.
    void setRows(const QList<QPair<QString, ConversationRecord *>> &rows);

signals:
    void countChanged();

private:
    QList<QPair<QString, QPointer<ConversationRecord>>> m_rows;
};

} // namespace halvern
