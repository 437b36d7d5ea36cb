#pragma once

#include "chat/markdown/MarkdownBlock.h"
#include "chat/markdown/StreamingMarkdownParser.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The blocks of one message text as a list model. Rows keep their identity while the text
// changes: an update touches only the rows whose block (or spacing) changed and inserts or
// removes rows at the end, so views keep the delegates of unchanged leading blocks. While the
// text streams it is parsed incrementally and not cached; once it settles, it is parsed (or
// found) through the block cache.
class MarkdownDocument : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(qreal bodySize READ bodySize WRITE setBodySize NOTIFY bodySizeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KindRole = Qt::UserRole + 1, BlockRole, TopPaddingRole };

    explicit MarkdownDocument(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    qreal bodySize() const { return m_bodySize; }
    void setBodySize(qreal size);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<MarkdownBlock> blocks() const;
    const MarkdownBlock &blockAt(qsizetype row) const { return m_rows.at(row).block; }
    double topPaddingAt(qsizetype row) const { return m_rows.at(row).topPadding; }
    static QVariantMap blockToVariant(const MarkdownBlock &block);

signals:
    void textChanged();
    void streamingChanged();
    void bodySizeChanged();
    void countChanged();

private:
    struct Row {
        MarkdownBlock block;
        double topPadding = 0;
    };

    void refresh();
    template<typename Get>
    void apply(qsizetype count, qsizetype firstCandidate, Get get);

    QString m_text;
    bool m_streaming = false;
    qreal m_bodySize = 14;
    QList<Row> m_rows;
    StreamingMarkdownParser m_stream;
};

} // namespace halvern
