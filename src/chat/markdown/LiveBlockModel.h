#pragma once

#include <QAbstractListModel>

namespace halvern {

class MarkdownDocument;

// The rows of a document that are drawn (its live span), as a list model of their own. A view
// makes items only for these; the rows above and below stand as two spaces of their summed
// heights, so a long text holds a few dozen items however many blocks it has. Rows enter and
// leave at the two ends, so the items of the rows that stay are kept.
class LiveBlockModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { BlockIndexRole = Qt::UserRole + 1, KindRole, TopPaddingRole, RevisionRole };

    explicit LiveBlockModel(const MarkdownDocument *document);

    qsizetype first() const { return m_first; }
    qsizetype end() const { return m_end; }
    // Shows the document's rows [first, end): rows outside the old span are inserted, those
    // outside the new one removed, at either end.
    void setSpan(qsizetype first, qsizetype end);
    // The document's rows [from, to] changed their block or spacing.
    void documentRowsChanged(qsizetype from, qsizetype to);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const MarkdownDocument *m_document;
    qsizetype m_first = 0;
    qsizetype m_end = 0;
};

} // namespace halvern
