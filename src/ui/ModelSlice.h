#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A run of consecutive rows of another list model: rows first … first + size − 1, fewer where
// the source ends. A grid made of list rows shows one slice per row. Moving the slice keeps its
// rows and reports their data as changed, so the views over it keep their items and only rebind
// them (a list view hands rows that scroll out to rows that scroll in).
class ModelSlice : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY firstChanged)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)
public:
    explicit ModelSlice(QObject *parent = nullptr);

    QAbstractItemModel *source() const { return m_source; }
    void setSource(QAbstractItemModel *source);
    int first() const { return m_first; }
    void setFirst(int first);
    int size() const { return m_size; }
    void setSize(int size);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();
    void firstChanged();
    void sizeChanged();

private:
    int visibleCount() const;
    // Brings the rows to what the source now holds in the slice: every kept row changed, rows
    // added or removed at the end.
    void refresh();
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    QPointer<QAbstractItemModel> m_source;
    int m_first = 0;
    int m_size = 0;
    int m_count = 0;
};

} // namespace halvern
