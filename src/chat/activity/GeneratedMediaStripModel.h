#pragma once

#include "model/records/GeneratedMediaRecord.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ModelContext;

// The pictures and videos a tool call produced, as its card's strip shows them: the records
// named by id that are still in the store, oldest first, each with the width ÷ height it is
// shown at (1 until measured). The records are fetched again when the store saves media
// records, not on every redraw; ratios are measured one record at a time off the main thread.
class GeneratedMediaStripModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList ids READ idTexts WRITE setIdTexts NOTIFY idsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QObject *selected READ selected NOTIFY selectedChanged)

public:
    enum Role { RecordRole = Qt::UserRole + 1, RecordIDRole, RatioRole };

    // The current data space's store.
    explicit GeneratedMediaStripModel(QObject *parent = nullptr);
    GeneratedMediaStripModel(std::shared_ptr<ModelContext> context, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<QUuid> ids() const { return m_ids; }
    void setIds(const QList<QUuid> &ids);
    QStringList idTexts() const;
    void setIdTexts(const QStringList &ids);
    int count() const { return int(m_records.size()); }
    const QList<GeneratedMediaRecord *> &records() const { return m_records; }
    // The measured ratio of a record; none while unknown.
    std::optional<double> ratio(const QUuid &id) const;
    QObject *selected() const { return m_selected; }

    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void clearSelected();

signals:
    void idsChanged();
    void countChanged();
    void selectedChanged();
    // Every record of this round has been measured (or found unmeasurable).
    void ratiosLoaded();

private:
    void refetch();
    void loadRatios();

    std::shared_ptr<ModelContext> m_context;
    QList<QUuid> m_ids;
    QList<GeneratedMediaRecord *> m_records;
    QStringList m_locations;
    QHash<QUuid, double> m_ratios;
    QPointer<GeneratedMediaRecord> m_selected;
    // Grows whenever the measured list changes; a running round stops when it sees a newer one.
    int m_round = 0;
};

} // namespace halvern
