#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// The rows of the code panel's changes section: each turn's header, then the changed files of
// the turns that are open. The list view makes delegates only for the rows on screen, and an
// update touches only the rows that differ (inserts, removals, data changes, never a reset),
// so a change to one turn leaves every other turn's rows, and their delegates, as they are.
class CodePanelRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel makes its rows")

public:
    enum Role { RowKindRole = Qt::UserRole + 1, RowRole, KeyRole };

    // One row: "turn" or "file", a key unique in the list (the same row keeps its key across
    // updates) and the values its delegate draws.
    struct Row {
        QString kind;
        QString key;
        QVariantMap values;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row> &rows() const { return m_rows; }
    // Brings the list to `rows` with the fewest row-level changes; keys must be unique.
    void update(QList<Row> rows);

private:
    QList<Row> m_rows;
};

} // namespace halvern
