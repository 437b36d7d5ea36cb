#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvern {

class ConversationRecord;

// The preview line of a conversation row: the content of its latest message (the first of
// several with the same latest time) as one line, or the localised "chats.preview.empty"
// without messages. Reads that one message only.
QString conversationPreview(const ConversationRecord &conversation);

// The start of a message as one line of its text (line breaks as spaces, Markdown marks such as
// "#" headings and "**" dropped), read from at most kPreviewLength characters: a row shows one
// elided line, and the rest of a long reply would only be laid out and kept (a 200 KB reply held
// 7 MB in the sidebar and was laid out again on every save while streaming). A character of two
// code units is never cut in half.
inline constexpr qsizetype kPreviewLength = 500;
QString previewLine(const QString &content);

// The title a row shows: the stored one, with "…" where it is the first message cut short.
QString conversationRowTitle(const ConversationRecord &conversation);

// The chat list's rows, flat, each carrying the text key of its day group so a list view can
// draw the group headers as sections. Rows change by inserts, removals and moves, never by a
// reset, so the delegates of rows that stay are kept; a preview is read when a row is first
// shown and kept until its conversation changes.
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

    // Brings the rows to the grouped conversations, already in their final order, with the
    // fewest row moves, inserts and removals it finds.
    void setRows(const QList<QPair<QString, ConversationRecord *>> &rows);
    // The rows of these conversations show their title and preview anew.
    void refresh(const QSet<QUuid> &conversations);
    // Every row shows its title and preview anew.
    void refreshAll();

signals:
    void countChanged();

private:
    struct Row {
        QString groupKey;
        QPointer<ConversationRecord> record;
        mutable std::optional<QString> preview;
        mutable std::optional<QString> title;
    };
    void changed(int first, int last, const QList<int> &roles);

    QList<Row> m_rows;
};

} // namespace halvern
