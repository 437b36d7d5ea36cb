/*
 * Turns a list of ids into sorted store records and measures their aspect ratios in the
 * background. New ids, a save that wrote media records and a rollback all lead to refetch, which
 * resets the rows only if the records differ and starts loadRatios when records or file locations
 * changed. Measured ratios stay cached by id across refetches, and a round counter lets a newer
 * measuring run stop an older one.
 */
#include "chat/activity/GeneratedMediaStripModel.h"

#include "media/library/MediaAspect.h"
#include "media/library/MediaStore.h"
#include "model/store/ModelContext.h"
#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"

#include <QQmlEngine>

#include <algorithm>

namespace halvern {

GeneratedMediaStripModel::GeneratedMediaStripModel(QObject *parent)
    : GeneratedMediaStripModel(currentMediaContext(), parent)
{
}

GeneratedMediaStripModel::GeneratedMediaStripModel(std::shared_ptr<ModelContext> context, QObject *parent)
    : QAbstractListModel(parent), m_context(std::move(context))
{
    if (m_context) {
        // A medium deleted in the library (or a job that completed) shows at the next save.
        connect(m_context.get(), &ModelContext::didSave, this, [this] {
            // Saves that wrote no media records are skipped, so they cost no store lookups here.
            if (m_context->lastSaveWrote(GeneratedMediaRecord::entity()))
                refetch();
        });
        connect(m_context.get(), &ModelContext::didRollback, this, &GeneratedMediaStripModel::refetch);
    }
}

int GeneratedMediaStripModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant GeneratedMediaStripModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    GeneratedMediaRecord *record = m_records.at(index.row());
    switch (role) {
    case RecordRole:
        // Explicit C++ ownership keeps the QML engine from garbage collecting a record that the
        // store still uses.
        QQmlEngine::setObjectOwnership(record, QQmlEngine::CppOwnership);
        return QVariant::fromValue(static_cast<QObject *>(record));
    case RecordIDRole: return record->id().toString(QUuid::WithoutBraces).toUpper();
    case RatioRole: return ratio(record->id()).value_or(1.0);
    }
    return {};
}

QHash<int, QByteArray> GeneratedMediaStripModel::roleNames() const
{
    return {{RecordRole, "record"}, {RecordIDRole, "recordID"}, {RatioRole, "ratio"}};
}

void GeneratedMediaStripModel::setIds(const QList<QUuid> &ids)
{
    if (m_ids == ids)
        return;
    // The comparison above includes the order, so the same ids rearranged count as a change.
    // Handlers of idsChanged still see the old rows, because refetch runs after the signal.
    m_ids = ids;
    emit idsChanged();
    refetch();
}

QStringList GeneratedMediaStripModel::idTexts() const
{
    QStringList out;
    for (const QUuid &id : m_ids)
        out << id.toString(QUuid::WithoutBraces).toUpper();
    return out;
}

void GeneratedMediaStripModel::setIdTexts(const QStringList &ids)
{
    QList<QUuid> parsed;
    for (const QString &text : ids) {
        // Text that is not a UUID parses to a null id and is dropped, so ids can read back shorter
        // than the list that was set.
        const QUuid id(text);
        if (!id.isNull())
            parsed << id;
    }
    setIds(parsed);
}

std::optional<double> GeneratedMediaStripModel::ratio(const QUuid &id) const
{
    auto it = m_ratios.constFind(id);
    return it == m_ratios.constEnd() ? std::nullopt : std::optional<double>(*it);
}

void GeneratedMediaStripModel::select(int row)
{
    if (row < 0 || row >= m_records.size())
        return;
    m_selected = m_records.at(row);
    emit selectedChanged();
}

void GeneratedMediaStripModel::clearSelected()
{
    if (!m_selected)
        return;
    m_selected = nullptr;
    emit selectedChanged();
}

void GeneratedMediaStripModel::refetch()
{
    QList<GeneratedMediaRecord *> records;
    if (m_context) {
        try {
            // Ids without a record are left out and a repeated id gives one row. For ids B, A, B,
            // with A created before B, this collects B, A and the sort below makes it A, B.
            // Records created at the same moment keep the order of their ids.
            for (const QUuid &id : std::as_const(m_ids))
                if (auto *record = m_context->find<GeneratedMediaRecord>(id); record && !records.contains(record))
                    records << record;
        } catch (const StoreError &) {
            // A store that cannot be read shows as no records: the removed text.
            records.clear();
        }
    }
    // Oldest first, whatever the order of the ids.
    std::stable_sort(records.begin(), records.end(), [](GeneratedMediaRecord *a, GeneratedMediaRecord *b) {
        return a->createdAt() < b->createdAt();
    });
    QStringList locations;
    for (GeneratedMediaRecord *record : std::as_const(records))
        locations << record->location();
    // Compares the record pointers in order. An equal list skips the reset, so views keep their
    // delegates and scroll position.
    const bool sameRecords = records == m_records;
    if (!sameRecords) {
        const int before = int(m_records.size());
        beginResetModel();
        m_records = records;
        endResetModel();
        if (before != m_records.size())
            emit countChanged();
        // A selection that is no longer among the rows is dropped, so selected does not name a
        // record the strip has stopped showing.
        if (m_selected && !m_records.contains(m_selected.data()))
            clearSelected();
    }
    // A record can stay the same while its location changes; comparing the locations as well
    // starts a measuring round in that case.
    if (!sameRecords || locations != m_locations) {
        m_locations = locations;
        loadRatios();
    }
}

void GeneratedMediaStripModel::loadRatios()
{
    // Raising the counter makes a round still in progress stop after its current measurement. What
    // it had already stored stays in m_ratios, and what it had not is picked up by the jobs below.
    const int round = ++m_round;
    // Plain copies of what measuring needs, so the background work does not touch the records.
    struct Job {
        QUuid id;
        QString location;
        bool isVideo;
    };
    QList<Job> jobs;
    for (GeneratedMediaRecord *record : std::as_const(m_records))
        if (!m_ratios.contains(record->id()))
            jobs << Job{record->id(), record->location(), record->isVideo()};
    QPointer<GeneratedMediaStripModel> self(this);
    launchDetached(
        [self, round, jobs](CancelToken) -> QCoro::Task<> {
            // One after another, never in parallel.
            for (const Job &job : jobs) {
                const QString location = job.location;
                const bool isVideo = job.isVideo;
                QCoro::Task<std::optional<double>> measure =
                    inBackground([location, isVideo] { return mediaAspectRatio(location, isVideo); });
                const std::optional<double> ratio = co_await measure;
                // The model may have been destroyed or a newer round started during the wait, so
                // this check comes before any member is used. A stopped round discards the result
                // it waited for and does not emit ratiosLoaded.
                if (!self || self->m_round != round)
                    co_return;
                // An unmeasurable file is not cached: its row keeps the ratio 1, and the next
                // round tries it again.
                if (!ratio)
                    continue;
                self->m_ratios.insert(job.id, *ratio);
                for (int row = 0; row < self->m_records.size(); ++row)
                    if (self->m_records.at(row)->id() == job.id)
                        emit self->dataChanged(self->index(row), self->index(row), {RatioRole});
            }
            if (self && self->m_round == round)
                emit self->ratiosLoaded();
        },
        QStringLiteral("media strip ratios"));
}

} // namespace halvern
