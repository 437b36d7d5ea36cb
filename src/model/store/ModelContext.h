#pragma once

#include "model/store/FetchDescriptor.h"
#include "model/store/Record.h"
#include "model/store/StoreError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace halvern {

class StoreConnection;
namespace sqlite {
class Statement;
}

// A working set of records over one store: one object per stored row (identity map), pending
// inserts, changes and deletes, and the values each changed record had at the last save.
// save() writes everything in one transaction; when it fails, the transaction and the context
// roll back to the last saved state. Fetches see pending changes. Bound to the main thread.
//
// The context owns the records it holds, and keeps its store open while it lives: whoever holds
// the shared pointer (a running reply, a screen) can keep using its records after the app has
// moved to another data space.
class ModelContext : public QObject, public std::enable_shared_from_this<ModelContext> {
    Q_OBJECT
public:
    explicit ModelContext(std::shared_ptr<StoreConnection> connection);
    ~ModelContext() override;

    const std::shared_ptr<StoreConnection> &connection() const { return m_connection; }

    // Takes the record into the context as a pending insert and returns it.
    template<typename T>
    T *insert(std::unique_ptr<T> record)
    {
        T *raw = record.get();
        adopt(std::unique_ptr<Record>(record.release()));
        insertRecord(raw);
        return raw;
    }
    // Inserts again a record this context already owns (one whose insert was rolled back).
    // Deleted records are never inserted again. Returns whether the record is now inserted.
    bool insertRecord(Record *record);
    // Deletes the record, and the records that cascade from it, at the next save.
    void remove(Record *record);

    bool hasChanges() const;
    // Writes all pending changes in one transaction. On failure: logs, rolls back the database
    // and the context, keeps the error in lastError() and returns false.
    bool save();
    // Discards every pending change: changed records get their saved values back (notifying),
    // pending inserts leave the context, pending deletes are undone.
    void rollback();
    const std::optional<StoreError> &lastError() const { return m_lastError; }
    // Whether the last successful save wrote records of this entity (inserts, changes, deletes):
    // a listener of didSave skips the saves that cannot concern it instead of fetching again.
    bool lastSaveWrote(const EntityDescriptor &entity) const;
    // The records the last successful save inserted, changed or deleted (deleted ones keep their
    // values), so a listener can refresh what shows them and nothing else.
    const std::vector<Record *> &lastSavedRecords() const { return m_lastSavedRecords; }

    // Records of one type that match, pending changes included. Throws StoreError.
    QList<Record *> fetchRecords(const EntityDescriptor &entity, const FetchDescriptor &descriptor = {});
    template<typename T>
    QList<T *> fetch(const FetchDescriptor &descriptor = {})
    {
        const QList<Record *> records = fetchRecords(T::entity(), descriptor);
        QList<T *> out;
        out.reserve(records.size());
        for (Record *r : records)
            out.append(static_cast<T *>(r));
        return out;
    }
    // The values of one column of the records that match the descriptor's conditions, pending
    // changes included, without making records of the stored rows. Sorting and limits are not
    // applied. Throws StoreError.
    QList<QVariant> fetchValues(const EntityDescriptor &entity, int column, const FetchDescriptor &descriptor = {});

    // The ids of the stored records of `column`'s target type that at least one stored record of
    // `entity` refers to through that column, read in one statement; nullopt while unsaved
    // changes of `entity` (or a pending delete) could change the answer. Throws StoreError.
    std::optional<QSet<QUuid>> referencedTargets(const EntityDescriptor &entity, int column);

    // What unsaved changes make of the stored records of one type, for a reader of the store
    // that works apart from the context (another connection, another thread): the ids of the
    // stored rows the context sees otherwise (changed, or pending deletion), and the records of
    // the type as the context sees them and the store does not (pending inserts, changed ones).
    // Stored rows whose parent is pending deletion go with it: see pendingDeletes().
    struct Unsaved {
        QSet<QUuid> replacedRows;
        QList<Record *> records;
    };
    Unsaved unsaved(const EntityDescriptor &entity) const;
    // The ids of the records of this type that are pending deletion.
    QSet<QUuid> pendingDeletes(const EntityDescriptor &entity) const;

    // Whether any record of the type matches the descriptor's conditions (and filter), pending
    // changes included; reads at most one stored row when nothing of the type is pending.
    // Throws StoreError.
    bool hasMatch(const EntityDescriptor &entity, const FetchDescriptor &descriptor = {});
    template<typename T>
    bool hasMatch(const FetchDescriptor &descriptor = {})
    {
        return hasMatch(T::entity(), descriptor);
    }

    // The first record in the descriptor's order that matches it, pending changes included: what
    // fetch with a limit of one finds. Without pending changes of the type only the row's id is
    // read, so a record held here is not read again whatever its size (nor brought up to what
    // another connection wrote since). Throws StoreError.
    Record *firstMatch(const EntityDescriptor &entity, const FetchDescriptor &descriptor);
    template<typename T>
    T *firstMatch(const FetchDescriptor &descriptor)
    {
        return static_cast<T *>(firstMatch(T::entity(), descriptor));
    }

    // The live record with this id, or null (also when it is deleted). Throws StoreError.
    Record *findRecord(const EntityDescriptor &entity, const QUuid &id);
    template<typename T>
    T *find(const QUuid &id)
    {
        return static_cast<T *>(findRecord(T::entity(), id));
    }

    // How many records of the type this context holds (made from stored rows or inserted): what
    // a pass over the store left in memory (tests).
    int heldCount(const EntityDescriptor &entity) const { return int(m_slots[size_t(indexOf(entity))].identity.size()); }

    // Runs inside save() after every statement and before COMMIT; throwing a StoreError there
    // fails the save. For tests of the failure path.
    void setBeforeCommitHook(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

signals:
    void didSave();
    void didRollback();

private:
    friend class Record;

    struct EntitySlot {
        QHash<QUuid, Record *> identity; // live and pending-delete records by id
    };

    void adopt(std::unique_ptr<Record> record);
    std::unique_ptr<Record> release(Record *record);
    EntitySlot &slot(const EntityDescriptor &entity);
    int indexOf(const EntityDescriptor &entity) const;
    void recordChanged(Record *record);
    void referenceChanged(Record *source, int column, const QUuid &oldTarget, const QUuid &newTarget);
    void notifyTarget(const ColumnDescriptor &column, const EntityDescriptor &source, int columnIndex,
                      const QUuid &target);
    void notifyReferences(Record *record);
    void cascadeFrom(Record *record);
    bool cascadesFromDeleted(const Record *record);
    Record *materialize(int entity, const sqlite::Statement &row, const QUuid &id);
    static std::optional<std::vector<QVariant>> changedRow(const Record *record, const sqlite::Statement &row);
    static void applyRow(Record *record, std::vector<QVariant> values);
    void writeChanges();
    void finishSave();
    static bool matches(const Record &record, const FetchDescriptor &descriptor);
    // " ORDER BY <keys>, rowid", or nothing without keys.
    static QString orderClause(const EntityDescriptor &entity, const FetchDescriptor &descriptor);
    bool hasPending(const EntityDescriptor &entity) const;

    std::shared_ptr<StoreConnection> m_connection;
    std::vector<EntitySlot> m_slots;
    std::vector<std::unique_ptr<Record>> m_owned; // each record knows its slot (m_ownedIndex)
    std::vector<Record *> m_inserted; // in insertion order; entries that left that state are skipped
    std::vector<Record *> m_changed;
    std::vector<Record *> m_deleted;
    std::optional<StoreError> m_lastError;
    std::vector<const EntityDescriptor *> m_lastSaved;
    std::vector<Record *> m_lastSavedRecords;
    std::function<void()> m_beforeCommit;
};

} // namespace halvern
