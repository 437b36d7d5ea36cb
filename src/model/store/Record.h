#pragma once

#include "model/store/EntityDescriptor.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>
#include <QVariant>

#include <array>
#include <optional>
#include <vector>

namespace halvern {

class ModelContext;

// Base of every stored record: the values of its columns, its place in a model context and the
// values it had at the last save while it has unsaved changes. Subclasses give typed accessors
// and one NOTIFY signal per attribute; setting an equal value notifies nobody.
class Record : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(bool isDeleted READ isDeleted NOTIFY lifecycleChanged)

public:
    enum class State {
        Transient,     // in no context (new, or its insert was rolled back)
        PendingInsert, // inserted, not yet saved
        Persistent,    // stored (it may have unsaved changes)
        PendingDelete, // stored, deleted, not yet saved
        Deleted,       // gone; writes are ignored and it never comes back
    };

    ~Record() override;

    const EntityDescriptor &entity() const { return *m_entity; }
    QUuid id() const { return m_id; }
    // The id as stored and used as a key: upper-case, hyphenated, no braces.
    QString idText() const;
    State state() const { return m_state; }
    bool isDeleted() const { return m_state == State::PendingDelete || m_state == State::Deleted; }
    // The context the record is inserted in or stored through; null when transient.
    ModelContext *modelContext() const;
    bool hasUnsavedChanges() const { return m_saved.has_value() || m_state == State::PendingInsert; }

    // Raw column access (invalid QVariant = absent), mostly for the engine and tests.
    const QVariant &storedValue(int column) const { return m_values[column]; }
    void setStoredValue(int column, QVariant value);

    static QString uuidText(const QUuid &id);

signals:
    // The record was inserted, deleted, stored or rolled back.
    void lifecycleChanged();

protected:
    Record(const EntityDescriptor &entity, const QUuid &id);

    QString textValue(int column) const { return storedValue(column).toString(); }
    std::optional<QString> optionalText(int column) const;
    qint64 int64Value(int column) const { return storedValue(column).toLongLong(); }
    std::optional<qint64> optionalInt64(int column) const;
    bool boolValue(int column) const { return storedValue(column).toBool(); }
    QDateTime dateValue(int column) const { return storedValue(column).toDateTime(); }
    std::optional<QDateTime> optionalDate(int column) const;
    QByteArray blobValue(int column) const { return storedValue(column).toByteArray(); }
    std::optional<QByteArray> optionalBlob(int column) const;
    std::optional<QUuid> optionalUuid(int column) const;

    static QVariant fromOptional(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }
    static QVariant fromOptional(const std::optional<qint64> &v) { return v ? QVariant(qlonglong(*v)) : QVariant(); }
    static QVariant fromOptional(const std::optional<QDateTime> &v) { return v ? QVariant(*v) : QVariant(); }
    static QVariant fromOptional(const std::optional<QByteArray> &v) { return v ? QVariant(*v) : QVariant(); }
    static QVariant fromOptional(const std::optional<QUuid> &v) { return v ? QVariant(*v) : QVariant(); }

    // Emits the NOTIFY signals of `column` and of the computed members that read it.
    virtual void attributeChanged(int column) = 0;
    // A record of `source` that refers to this one through `column` was added, removed or
    // re-pointed; records with a to-many side notify it here.
    virtual void inverseChanged(const EntityDescriptor &source, int column);

private:
    friend class ModelContext;

    template<size_t>
    friend class StoredRecord;

    // Replaces a value and notifies, bypassing the checks of setStoredValue (rollback, refresh).
    void replaceValue(int column, QVariant value);
    void attachValues(QVariant *values, size_t count);
    size_t valueCount() const { return m_entity->columns.size(); }

    const EntityDescriptor *m_entity;
    QUuid m_id;
    QVariant *m_values = nullptr; // the subclass's inline storage, one per column
    std::optional<std::vector<QVariant>> m_saved;
    ModelContext *m_context = nullptr; // owner; set while a context holds the record
    size_t m_ownedIndex = 0;           // slot in the owner's list
    State m_state = State::Transient;
};

// A record type with N columns keeps its values inline, in one allocation with the object.
template<size_t N>
class StoredRecord : public Record {
protected:
    StoredRecord(const EntityDescriptor &entity, const QUuid &id) : Record(entity, id)
    {
        attachValues(m_storage.data(), N);
    }

private:
    std::array<QVariant, N> m_storage;
};

// The type a column's value has in memory.
QMetaType columnMetaType(ColumnType type);

// Equality of stored values: absent equals only absent; otherwise same type and equal value
// (texts and bytes exactly, dates as points in time).
bool sameStoredValue(const QVariant &a, const QVariant &b);

} // namespace halvern
