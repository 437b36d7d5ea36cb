/*
 * Feeds the generated media to QML as a list and keeps that list in step with the store. A save
 * that wrote media records, or a rollback, runs reload(), which fetches into m_media, filters it
 * and has applyRows() turn m_rows into the result. Row numbers refer to m_rows, while a batch
 * delete goes through m_media. The selection is kept by record id and so survives rows that move;
 * the open item and the delete candidate are guarded pointers that reload() clears once their
 * record is deleted.
 */
#include "media/library/LibraryModel.h"

#include "media/library/MediaDates.h"
#include "media/library/MediaStore.h"
#include "media/library/PhotoSaveRun.h"
#include "model/media/LocalDataClearing.h"
#include "model/store/ModelContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"
#include "ui/AppTab.h"

#include <QQmlEngine>

namespace halvern {

namespace {

// rowOf() parses this text back into a QUuid, so its match does not depend on letter case.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

LibraryModel::LibraryModel(QObject *parent) : LibraryModel(currentMediaContext(), parent) {}

// A null context is allowed: nothing is connected to a store and the list stays empty.
LibraryModel::LibraryModel(std::shared_ptr<ModelContext> context, QObject *parent)
    : QAbstractListModel(parent), m_context(std::move(context))
{
    if (m_context) {
        // The live query: whatever the studio, the agent's tool, a job or this screen saves shows.
        connect(m_context.get(), &ModelContext::didSave, this, [this] {
            // Saves that wrote no media record cost no fetch here.
            if (m_context->lastSaveWrote(GeneratedMediaRecord::entity()))
                reload();
        });
        // A rollback can bring back records that were removed but not saved, so it reloads without
        // asking what was written.
        connect(m_context.get(), &ModelContext::didRollback, this, &LibraryModel::reload);
    }
    // Dates and states are written in the interface language: the shown rows follow a change.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        // Only the status text is localized among the roles. The check for rows matters, as an
        // empty list would give a last index of -1.
        if (!m_rows.empty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {StatusTextRole});
    });
    reload();
}

int LibraryModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent, which is one of the rows, has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LibraryModel::data(const QModelIndex &index, int role) const
{
    GeneratedMediaRecord *record = index.isValid() ? recordAt(index.row()) : nullptr;
    if (!record)
        return {};
    switch (role) {
    case RecordRole: {
        // Keeps the QML engine's garbage collector from deleting a record that C++ code still
        // holds.
        QQmlEngine::setObjectOwnership(record, QQmlEngine::CppOwnership);
        return QVariant::fromValue(static_cast<QObject *>(record));
    }
    case RecordIDRole: return idText(record->id());
    case Qt::DisplayRole:
    case PromptRole: return record->prompt();
    case StatusRole: return statusRaw(record->generationStatus());
    case StatusTextRole: return statusText(*record);
    case IsMarkedRole: return m_isSelecting && m_selectedMediaIDs.contains(record->id());
    case CanSaveRole: return canSave(index.row());
    }
    return {};
}

QHash<int, QByteArray> LibraryModel::roleNames() const
{
    return {{RecordRole, "record"},        {RecordIDRole, "recordID"}, {PromptRole, "prompt"},
            {StatusRole, "status"},        {StatusTextRole, "statusText"}, {IsMarkedRole, "isMarked"},
            {CanSaveRole, "canSave"}};
}

bool LibraryModel::keeps(const GeneratedMediaRecord &record, const std::optional<MediaKind> &filter)
{
    // Anything not exactly "video" counts as a picture, unknown kinds included.
    return !filter || record.isVideo() == (*filter == MediaKind::video);
}

QList<GeneratedMediaRecord *> LibraryModel::filteredMedia() const
{
    QList<GeneratedMediaRecord *> out;
    for (GeneratedMediaRecord *record : m_media)
        if (keeps(*record, m_filter))
            out.append(record);
    return out;
}

QString LibraryModel::filter() const
{
    return m_filter ? rawValue(*m_filter) : QString();
}

void LibraryModel::setFilter(const QString &raw)
{
    setFilterKind(raw.isEmpty() ? std::nullopt : fromRawValue<MediaKind>(raw));
}

void LibraryModel::setFilterKind(const std::optional<MediaKind> &kind)
{
    // Setting the same filter again returns here, so it does not cost the user the selection.
    if (m_filter == kind)
        return;
    m_filter = kind;
    // A new filter starts a new selection; select mode stays.
    m_selectedMediaIDs.clear();
    // The new rows come from m_media, already in memory, so a filter change fetches nothing.
    beginResetModel();
    m_rows = filteredMedia();
    endResetModel();
    emit filterChanged();
    emit countChanged();
    emit selectionChanged();
}

QString LibraryModel::selectedCountText() const
{
    return localizedFormat(QStringLiteral("library.selectedCount"), {qint64(m_selectedMediaIDs.size())});
}

QString LibraryModel::batchDeleteMessage() const
{
    return localizedFormat(QStringLiteral("library.deleteSelected.message"), {qint64(m_selectedMediaIDs.size())});
}

void LibraryModel::setShowingBatchDelete(bool showing)
{
    if (m_showingBatchDelete == showing)
        return;
    m_showingBatchDelete = showing;
    emit showingBatchDeleteChanged();
}

// The one bounds check for row numbers that come from QML. Callers take null as "no such row",
// which also covers the -1 that rowOf() gives.
GeneratedMediaRecord *LibraryModel::recordAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

// Searches the shown rows only: a record the filter hides gives -1, as does an unknown id.
int LibraryModel::rowOf(const QString &recordID) const
{
    const QUuid id(recordID);
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->id() == id)
            return i;
    return -1;
}

// Leaving select mode drops the selection. Every row is announced, because the mark depends on the
// mode as well as on the selection.
void LibraryModel::toggleSelecting()
{
    m_isSelecting = !m_isSelecting;
    if (!m_isSelecting)
        m_selectedMediaIDs.clear();
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {IsMarkedRole});
    emit selectionChanged();
}

void LibraryModel::handleTap(int row)
{
    GeneratedMediaRecord *record = recordAt(row);
    if (!record)
        return;
    if (m_isSelecting) {
        toggleSelection(record->id());
        return;
    }
    m_selectedItem = record;
    emit selectedItemChanged();
}

void LibraryModel::toggleSelection(const QUuid &id)
{
    // remove() returns false when the id was not in the set, so one call decides the direction:
    // with {A} selected, toggling A leaves {}, toggling B gives {A, B}.
    if (!m_selectedMediaIDs.remove(id))
        m_selectedMediaIDs.insert(id);
    rowChanged(id, {IsMarkedRole});
    emit selectionChanged();
}

void LibraryModel::clearSelectedItem()
{
    if (!m_selectedItem)
        return;
    m_selectedItem = nullptr;
    emit selectedItemChanged();
}

void LibraryModel::requestDelete(int row)
{
    GeneratedMediaRecord *record = recordAt(row);
    if (!record)
        return;
    // Only remembers the record; the store is untouched until deleteConfirmed().
    m_deleteCandidate = record;
    emit deleteCandidateChanged();
}

void LibraryModel::cancelDelete()
{
    if (!m_deleteCandidate)
        return;
    m_deleteCandidate = nullptr;
    emit deleteCandidateChanged();
}

void LibraryModel::deleteConfirmed()
{
    // A local copy, because the save below can lead to reload(), which clears m_deleteCandidate
    // through cancelDelete().
    GeneratedMediaRecord *record = m_deleteCandidate;
    if (!record || !m_context) {
        cancelDelete();
        return;
    }
    // Read before the removal, since the file is deleted only after the record has left the store.
    const QString location = record->location();
    // A record deleted elsewhere in the meantime is not removed a second time.
    if (!record->isDeleted())
        m_context->remove(record);
    saveThenDeleteMediaFiles(*m_context, {location});
    m_deleteCandidate = nullptr;
    emit deleteCandidateChanged();
}

void LibraryModel::deleteSelected()
{
    if (m_context) {
        QStringList locations;
        // All records, not only the filtered ones, in query order.
        for (GeneratedMediaRecord *record : std::as_const(m_media)) {
            // Records already deleted are skipped together with their files.
            if (!m_selectedMediaIDs.contains(record->id()) || record->isDeleted())
                continue;
            locations << record->location();
            m_context->remove(record);
        }
        saveThenDeleteMediaFiles(*m_context, locations);
    }
    m_selectedMediaIDs.clear();
    m_isSelecting = false;
    setShowingBatchDelete(false);
    // Tested after the save, which can have shortened or emptied m_rows through reload().
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {IsMarkedRole});
    emit selectionChanged();
}

// One save runs at a time: while m_savingMediaID is set, this is false for every row, not just the
// one being saved.
bool LibraryModel::canSave(int row) const
{
    GeneratedMediaRecord *record = recordAt(row);
    return record && !m_savingMediaID
           && record->generationStatus() == GeneratedMediaRecord::GenerationStatus::succeeded;
}

void LibraryModel::saveToPhotos(int row)
{
    GeneratedMediaRecord *record = recordAt(row);
    // Asked again here, as the button may have been drawn before another save began.
    if (!record || !canSave(row))
        return;
    // Set before the start, so a callback that came at once would still clear it. In the other
    // order the id would stay set and block all later saves.
    setSavingMediaID(record->id());
    startPhotoSave(this, record->location(), record->isVideo() ? MediaKind::video : MediaKind::image,
                   [this](QString message) {
                       setSaveMessage(message);
                       setSavingMediaID(std::nullopt);
                   });
}

void LibraryModel::dismissSaveMessage()
{
    setSaveMessage(std::nullopt);
}

void LibraryModel::createImage()
{
    // The tab changes through the stored setting; no window is called from here.
    UserDefaults::standard().setString(activeTabKey, rawValue(AppTab::image));
}

QString LibraryModel::statusRaw(GeneratedMediaRecord::GenerationStatus status)
{
    return rawValue(status);
}

QString LibraryModel::statusText(const GeneratedMediaRecord &record)
{
    switch (record.generationStatus()) {
    case GeneratedMediaRecord::GenerationStatus::generating: return localized(QStringLiteral("media.status.generating"));
    case GeneratedMediaRecord::GenerationStatus::failed: return localized(QStringLiteral("media.status.failed"));
    // A finished record shows its creation date in place of a state.
    case GeneratedMediaRecord::GenerationStatus::succeeded: break;
    }
    return mediaDateText(record.createdAt());
}

void LibraryModel::reload()
{
    // Stays empty without a context, which then empties the list.
    QList<GeneratedMediaRecord *> records;
    if (m_context) {
        try {
            FetchDescriptor newestFirst;
            newestFirst.sorted(GeneratedMediaRecord::CreatedAt, false);
            records = m_context->fetch<GeneratedMediaRecord>(newestFirst);
        } catch (const StoreError &error) {
            qCWarning(persistenceLog).noquote() << "Media library fetch failed:" << error.localizedDescription();
            // After a failed fetch the earlier rows stay on screen; clearing them would look like
            // an empty library.
            return;
        }
    }
    // Taken before m_media is replaced, so mediaChanged fires only when the library turns empty or
    // stops being empty.
    const bool hadMedia = hasMedia();
    m_media = records;
    for (GeneratedMediaRecord *record : std::as_const(records))
        watch(record);
    applyRows(filteredMedia());
    if (hadMedia != hasMedia())
        emit mediaChanged();
    // A record that left the store can no longer be the open sheet or the delete candidate.
    if (m_selectedItem && m_selectedItem->isDeleted())
        clearSelectedItem();
    if (m_deleteCandidate && m_deleteCandidate->isDeleted())
        cancelDelete();
}

// Turns m_rows into `rows` in two passes, comparing records by address. From [A, B, C, D] to [N,
// A, D]: the backward pass finds C, widens the run to B and removes rows 1 to 2, leaving [A, D];
// the forward pass inserts N at row 0. The lists then match and no reset is needed.
void LibraryModel::applyRows(const QList<GeneratedMediaRecord *> &rows)
{
    if (rows == m_rows)
        return;
    const int before = int(m_rows.size());
    const QSet<GeneratedMediaRecord *> wanted(rows.cbegin(), rows.cend());
    // Removals first, each as its own rows, so the tiles that stay keep their views.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_rows.at(i)))
            continue;
        int first = i;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1)))
            --first;
        beginRemoveRows({}, first, i);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        // The loop's own step then moves on to the row just before the removed run.
        i = first;
    }
    // Taken after the removals, so it holds exactly the records that stayed.
    const QSet<GeneratedMediaRecord *> present(m_rows.cbegin(), m_rows.cend());
    for (int i = 0; i < rows.size(); ++i) {
        if (present.contains(rows.at(i)))
            continue;
        int last = i;
        while (last + 1 < rows.size() && !present.contains(rows.at(last + 1)))
            ++last;
        // Every record before i is in m_rows by now, so i can pass its end only if `rows` repeats
        // a record, as in [A, A, N]. An insert there would break the model's contract; the reset
        // below takes over.
        if (i > m_rows.size())
            break;
        // Earlier gaps are already filled, so a position in `rows` is also the place to insert at.
        beginInsertRows({}, i, last);
        for (int j = i; j <= last; ++j)
            m_rows.insert(j, rows.at(j));
        endInsertRows();
        i = last;
    }
    // A record whose date moved changes the order: only then the whole list is laid out anew.
    if (m_rows != rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    if (before != m_rows.size())
        emit countChanged();
}

void LibraryModel::watch(GeneratedMediaRecord *record)
{
    // reload() passes every record each time. Without this check each reload would add
    // connections, and one change would be announced several times.
    if (m_watched.contains(record))
        return;
    m_watched.insert(record);
    for (auto signal : {&GeneratedMediaRecord::promptChanged, &GeneratedMediaRecord::generationStatusChanged,
                        &GeneratedMediaRecord::createdAtChanged})
        connect(record, signal, this, &LibraryModel::onRecordChanged);
    // By now only the QObject part of the record is left, so the pointer serves as a key and is
    // not followed. Dropping it lets a later record at the same address be connected.
    connect(record, &QObject::destroyed, this, [this, record] { m_watched.remove(record); });
}

void LibraryModel::onRecordChanged()
{
    // One slot serves all the records, so the sender tells whose row changed. The saving role is
    // refreshed too because it depends on the status.
    auto *record = qobject_cast<GeneratedMediaRecord *>(sender());
    if (record)
        rowChanged(record->id(), {PromptRole, StatusRole, StatusTextRole, CanSaveRole});
}

// A record the filter hides has no row, and then nothing is emitted.
void LibraryModel::rowChanged(const QUuid &id, const QList<int> &roles)
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->id() == id) {
            emit dataChanged(index(i), index(i), roles);
            return;
        }
}

void LibraryModel::setSaveMessage(const std::optional<QString> &message)
{
    if (m_saveMessage == message)
        return;
    m_saveMessage = message;
    emit saveMessageChanged();
}

void LibraryModel::setSavingMediaID(const std::optional<QUuid> &id)
{
    if (m_savingMediaID == id)
        return;
    m_savingMediaID = id;
    // Goes to all rows, as starting or ending a save changes canSave() for each finished record.
    markRowsOfSaveChanged();
    emit savingChanged();
}

void LibraryModel::markRowsOfSaveChanged()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CanSaveRole});
}

QVariant LibraryModel::saveMessageValue() const
{
    // An invalid QVariant reaches QML as undefined, which keeps "no alert" apart from an empty
    // text.
    return m_saveMessage ? QVariant(*m_saveMessage) : QVariant();
}

} // namespace halvern
