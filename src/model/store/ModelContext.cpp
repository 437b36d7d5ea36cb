/*
 * Carries records through their states from insertion to deletion and writes the result to the
 * store in one transaction. Inserting, changing and removing fill three lists; save() has
 * writeChanges() turn them into statements, then finishSave() settles the states, or rollback()
 * undoes them when a statement fails. An entry can leave the state that put it on a list, so the
 * passes test the state again before they act on it. The identity map of each entity decides which
 * object stands for an id, and through it references find their targets and deletions find the
 * loaded children.
 */
#include "model/store/ModelContext.h"

#include "model/store/StoreConnection.h"
#include "platform/log/Log.h"

#include <algorithm>

#include <sqlite3.h>

namespace halvern {

using State = Record::State;

ModelContext::ModelContext(std::shared_ptr<StoreConnection> connection)
    : m_connection(std::move(connection)), m_slots(m_connection->schema().entities.size())
{
}

ModelContext::~ModelContext()
{
    // Records go first; they may refer to the context while being destroyed.
    m_slots.clear();
    // Cleared in the body, while the change lists and the connection still exist for code that
    // runs in the records' destructors.
    m_owned.clear();
}

int ModelContext::indexOf(const EntityDescriptor &entity) const
{
    const int index = m_connection->entityIndex(entity);
    // The entity must belong to the schema: the assertion acts in debug builds only, and slot()
    // uses the index without another test.
    Q_ASSERT_X(index >= 0, "ModelContext", "record type is not part of the store's schema");
    return index;
}

ModelContext::EntitySlot &ModelContext::slot(const EntityDescriptor &entity)
{
    return m_slots[size_t(indexOf(entity))];
}

void ModelContext::adopt(std::unique_ptr<Record> record)
{
    Record *raw = record.get();
    raw->m_context = this;
    raw->m_ownedIndex = m_owned.size();
    m_owned.push_back(std::move(record));
}

std::unique_ptr<Record> ModelContext::release(Record *record)
{
    const size_t index = record->m_ownedIndex;
    if (index >= m_owned.size() || m_owned[index].get() != record)
        return nullptr;
    std::unique_ptr<Record> out = std::move(m_owned[index]);
    m_owned[index] = std::move(m_owned.back());
    m_owned[index]->m_ownedIndex = index;
    m_owned.pop_back();
    record->m_context = nullptr;
    return out;
}

bool ModelContext::insertRecord(Record *record)
{
    if (!record)
        return false;
    if (record->m_context != this) {
        // A detached record of another context moves over with its ownership.
        ModelContext *other = record->m_context;
        // Only a transient record may change contexts, because a pending or stored one is still
        // known to the other context's lists and map. A record without a context is refused, since
        // there is no owner to take it from.
        if (!other || record->m_state != State::Transient)
            return false;
        std::unique_ptr<Record> owned = other->release(record);
        if (!owned)
            return false;
        adopt(std::move(owned));
    }
    switch (record->m_state) {
    case State::PendingInsert:
    case State::Persistent:
        // A repeated insert answers true without a second entry in m_inserted, which would write
        // the row twice.
        return true;
    case State::PendingDelete:
    case State::Deleted:
        return false; // never resurrect a deleted record
    case State::Transient:
        break;
    }
    record->m_state = State::PendingInsert;
    m_inserted.push_back(record);
    EntitySlot &s = slot(record->entity());
    const auto it = s.identity.constFind(record->id());
    // A live record with the same id stays the one the map knows; the save will refuse the
    // duplicate. A deleted one makes way for the new record.
    if (it == s.identity.constEnd() || it.value()->isDeleted())
        s.identity.insert(record->id(), record);
    // State, list and map are settled before anyone is told, so a listener already finds the
    // record counted as a pending insert.
    notifyReferences(record);
    emit record->lifecycleChanged();
    // Inserted under a parent that is being deleted: it goes with its parent.
    if (cascadesFromDeleted(record))
        remove(record);
    // False when the cascade above, or a listener, removed the record again in the meantime.
    return record->m_state == State::PendingInsert;
}

void ModelContext::remove(Record *record)
{
    if (!record || record->m_context != this)
        return;
    EntitySlot &s = slot(record->entity());
    switch (record->m_state) {
    case State::PendingInsert:
        // The row was never written, so the record is deleted at once and needs no statement. Its
        // entry in m_inserted stays and is skipped by its state.
        record->m_state = State::Deleted;
        // With a duplicate id the map may name the other record, whose entry must stay.
        if (s.identity.value(record->id()) == record)
            s.identity.remove(record->id());
        break;
    case State::Persistent:
        // The record keeps its place in the map until the save: cascadesFromDeleted() has to find
        // it there, and rollback() may bring it back.
        record->m_state = State::PendingDelete;
        m_deleted.push_back(record);
        break;
    case State::Transient:
    case State::PendingDelete:
    case State::Deleted:
        return;
    }
    notifyReferences(record);
    emit record->lifecycleChanged();
    // Runs after the state has changed, which ends the recursion when records refer to each other
    // in a circle: a second visit to the same record returns from the switch above.
    cascadeFrom(record);
}

void ModelContext::cascadeFrom(Record *record)
{
    const auto &entities = m_connection->schema().entities;
    for (size_t e = 0; e < entities.size(); ++e) {
        const EntityDescriptor &source = *entities[e];
        for (size_t c = 0; c < source.columns.size(); ++c) {
            const ColumnDescriptor &column = source.columns[c];
            // Entities are compared by address, so each must have a single descriptor object.
            if (!column.target || !column.cascade || &column.target() != &record->entity())
                continue;
            // Loaded records and pending inserts that point at the deleted record. Rows not
            // loaded are removed by the database's own cascade when the delete is saved.
            std::vector<Record *> doomed;
            // Collected before any removal, because remove() takes pending inserts out of this
            // same map and would disturb the loop.
            for (Record *candidate : std::as_const(m_slots[e].identity))
                if (!candidate->isDeleted() && candidate->m_values[c].toUuid() == record->id())
                    doomed.push_back(candidate);
            // A pending insert whose id is already taken by a live record is missing from the map,
            // so the list is searched as well. The find keeps a record that is in both from being
            // collected twice.
            for (Record *candidate : m_inserted)
                if (&candidate->entity() == &source && candidate->m_state == State::PendingInsert
                    && candidate->m_values[c].toUuid() == record->id()
                    && std::find(doomed.begin(), doomed.end(), candidate) == doomed.end())
                    doomed.push_back(candidate);
            for (Record *candidate : doomed)
                remove(candidate);
        }
    }
}

bool ModelContext::cascadesFromDeleted(const Record *record)
{
    const auto &columns = record->entity().columns;
    for (size_t c = 0; c < columns.size(); ++c) {
        const ColumnDescriptor &column = columns[c];
        if (!column.target || !column.cascade || !record->m_values[c].isValid())
            continue;
        // Memory is enough here: a parent pending deletion stays in the map until the save, so no
        // query is needed.
        const Record *target = slot(column.target()).identity.value(record->m_values[c].toUuid());
        if (target && target->isDeleted())
            return true;
    }
    return false;
}

void ModelContext::recordChanged(Record *record)
{
    // Being listed does not mean being written: a record changed and then removed is pending
    // deletion at the save and gets no update.
    m_changed.push_back(record);
}

void ModelContext::notifyTarget(const ColumnDescriptor &column, const EntityDescriptor &source, int columnIndex,
                                const QUuid &target)
{
    if (target.isNull())
        return;
    // A target that is not loaded has no object to tell, and it is not read for this.
    if (Record *object = slot(column.target()).identity.value(target))
        object->inverseChanged(source, columnIndex);
}

void ModelContext::referenceChanged(Record *source, int column, const QUuid &oldTarget, const QUuid &newTarget)
{
    const ColumnDescriptor &descriptor = source->entity().columns[size_t(column)];
    // A record moved from parent A to parent B changes the inverse side of both, so both hear of
    // it; a null end is skipped.
    notifyTarget(descriptor, source->entity(), column, oldTarget);
    notifyTarget(descriptor, source->entity(), column, newTarget);
    // Moved under a parent that is being deleted: it goes with its parent.
    if (descriptor.cascade && !source->isDeleted() && cascadesFromDeleted(source))
        remove(source);
}

void ModelContext::notifyReferences(Record *record)
{
    const auto &columns = record->entity().columns;
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].target)
            notifyTarget(columns[c], record->entity(), int(c), record->m_values[c].toUuid());
}

bool ModelContext::hasChanges() const
{
    // The lists alone do not answer this: a record inserted and removed before a save leaves an
    // entry in m_inserted but nothing to write.
    const auto pending = [](const std::vector<Record *> &list, auto test) {
        return std::any_of(list.begin(), list.end(), test);
    };
    return pending(m_inserted, [](Record *r) { return r->m_state == State::PendingInsert; })
        || pending(m_changed, [](Record *r) { return r->m_state == State::Persistent && r->m_saved; })
        || pending(m_deleted, [](Record *r) { return r->m_state == State::PendingDelete; });
}

void ModelContext::writeChanges()
{
    StoreConnection &connection = *m_connection;
    // Deletes first, so that an id deleted and inserted again in one save is free when inserted.
    for (Record *r : m_deleted) {
        if (r->m_state != State::PendingDelete)
            continue;
        sqlite::Statement &statement = connection.deleteStatement(indexOf(r->entity()));
        sqlite::ResetGuard guard(statement);
        StoreConnection::bindValue(statement, 1, ColumnType::Uuid, r->m_values[0]);
        statement.run();
    }
    // Rowids of the inserted rows per entity that feeds a search index, indexed together below.
    std::vector<std::vector<qint64>> indexed(m_slots.size());
    for (Record *r : m_inserted) {
        if (r->m_state != State::PendingInsert)
            continue;
        const auto &columns = r->entity().columns;
        const int entity = indexOf(r->entity());
        sqlite::Statement &statement = connection.insertStatement(entity);
        sqlite::ResetGuard guard(statement);
        // SQLite numbers parameters from 1, so column 0, the id, goes to parameter 1.
        for (size_t c = 0; c < columns.size(); ++c)
            StoreConnection::bindValue(statement, int(c) + 1, columns[c].type, r->m_values[c]);
        statement.run();
        // The rowid is that of the connection's latest insert, so it must be read before the next
        // one runs.
        if (connection.hasSearchIndex(entity))
            indexed[size_t(entity)].push_back(sqlite3_last_insert_rowid(connection.database().handle()));
    }
    // Before the updates: their triggers take a row's old text out of the index, so it must be in.
    for (size_t e = 0; e < indexed.size(); ++e)
        connection.indexInsertedRows(int(e), indexed[e]);
    for (Record *r : m_changed) {
        // Pending inserts need no update, as the insert above already wrote their current values.
        if (r->m_state != State::Persistent || !r->m_saved)
            continue;
        const auto &columns = r->entity().columns;
        sqlite::Statement &statement = connection.updateStatement(indexOf(r->entity()));
        sqlite::ResetGuard guard(statement);
        // The id is not among the first parameters but goes last. With four columns, columns 1 to
        // 3 are bound to parameters 1 to 3 and the id to 4.
        for (size_t c = 1; c < columns.size(); ++c)
            StoreConnection::bindValue(statement, int(c), columns[c].type, r->m_values[c]);
        StoreConnection::bindValue(statement, int(columns.size()), ColumnType::Uuid, r->m_values[0]);
        statement.run();
    }
}

bool ModelContext::save()
{
    // Without changes there is no transaction and no didSave, and lastError() and
    // lastSavedRecords() keep what they held.
    if (!hasChanges())
        return true;
    sqlite::Database &db = m_connection->database();
    try {
        // IMMEDIATE takes the write lock at the start, so a store locked by another writer fails
        // here and not halfway through the changes.
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        writeChanges();
        if (m_beforeCommit)
            m_beforeCommit();
        db.exec(QStringLiteral("COMMIT"));
    } catch (const StoreError &error) {
        // A failed COMMIT (a deferred constraint, a full disk) leaves the transaction open.
        if (db.inTransaction())
            db.execQuietly("ROLLBACK");
        // Kept before rollback() runs, so that listeners of its signals can already read
        // lastError().
        m_lastError = error;
        qCWarning(persistenceLog).noquote() << QStringLiteral("Saving the store failed: %1").arg(error.localizedDescription());
        rollback();
        return false;
    }
    m_lastError.reset();
    finishSave();
    return true;
}

bool ModelContext::lastSaveWrote(const EntityDescriptor &entity) const
{
    return std::find(m_lastSaved.begin(), m_lastSaved.end(), &entity) != m_lastSaved.end();
}

void ModelContext::finishSave()
{
    m_lastSaved.clear();
    m_lastSavedRecords.clear();
    for (const std::vector<Record *> *written : {&m_inserted, &m_changed, &m_deleted})
        for (Record *r : *written) {
            if (!lastSaveWrote(r->entity()))
                m_lastSaved.push_back(&r->entity());
            // These are the tests writeChanges() used, and they hold only while the states are
            // still those of before the save, so this loop must come before the changes of state
            // below.
            const bool wrote = written == &m_inserted ? r->m_state == State::PendingInsert
                : written == &m_changed              ? r->m_state == State::Persistent && r->m_saved
                                                     : r->m_state == State::PendingDelete;
            if (wrote)
                m_lastSavedRecords.push_back(r);
        }
    std::vector<Record *> touched;
    for (Record *r : m_deleted) {
        if (r->m_state != State::PendingDelete)
            continue;
        r->m_state = State::Deleted;
        r->m_saved.reset();
        EntitySlot &s = slot(r->entity());
        // A new record inserted with the same id has taken over the entry, which must then stay.
        if (s.identity.value(r->id()) == r)
            s.identity.remove(r->id());
        touched.push_back(r);
    }
    for (Record *r : m_inserted) {
        if (r->m_state != State::PendingInsert)
            continue;
        r->m_state = State::Persistent;
        slot(r->entity()).identity.insert(r->id(), r);
        touched.push_back(r);
    }
    for (Record *r : m_changed)
        r->m_saved.reset();
    // Emptied before the signals go out, so that whatever a listener changes is collected for the
    // next save and not wiped here.
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    for (Record *r : touched)
        emit r->lifecycleChanged();
    emit didSave();
}

void ModelContext::rollback()
{
    std::vector<Record *> inserted;
    std::vector<Record *> deleted;
    std::vector<Record *> changed;
    // The lists are moved into locals because the notifications below can run code that changes
    // records again, which would otherwise grow a list while it is walked.
    inserted.swap(m_inserted);
    deleted.swap(m_deleted);
    changed.swap(m_changed);

    // Pending inserts (also those deleted before saving) leave the context.
    std::vector<Record *> touched;
    for (Record *r : inserted) {
        if (r->m_state != State::PendingInsert && r->m_state != State::Deleted)
            continue;
        const bool wasLive = r->m_state == State::PendingInsert;
        EntitySlot &s = slot(r->entity());
        if (s.identity.value(r->id()) == r)
            s.identity.remove(r->id());
        // A record removed before the save told its targets in remove() already.
        if (wasLive)
            notifyReferences(r);
        // The context still owns the record, so pointers to it stay valid and insertRecord() can
        // take it again.
        r->m_state = State::Transient;
        touched.push_back(r);
    }
    // Pending deletes are undone, the stored record is the one the map knows again.
    for (Record *r : deleted) {
        if (r->m_state != State::PendingDelete)
            continue;
        r->m_state = State::Persistent;
        // Pending inserts have left the map by now, so this replaces no live newcomer that had
        // taken the id.
        slot(r->entity()).identity.insert(r->id(), r);
        notifyReferences(r);
        touched.push_back(r);
    }
    // Changed records get their saved values back, notifying per attribute.
    for (Record *r : changed) {
        if (!r->m_saved)
            continue;
        std::vector<QVariant> saved = std::move(*r->m_saved);
        r->m_saved.reset();
        // The id in column 0 is left alone. Equal values are skipped, so a title changed from A to
        // B and back to A causes no notification.
        for (size_t c = 1; c < saved.size(); ++c)
            if (!sameStoredValue(r->m_values[c], saved[c]))
                r->replaceValue(int(c), std::move(saved[c]));
    }
    for (Record *r : touched)
        emit r->lifecycleChanged();
    emit didRollback();
}

} // namespace halvern
