/*
 * Holds the column values of one record and sends each accepted write down a single path.
 * setStoredValue refuses or converts the value, drops it when nothing changes, and copies the row
 * before the first unsaved change to a stored record; replaceValue then swaps it in and tells
 * listeners and the context. The optional getters read the same slots and turn an invalid QVariant
 * into nullopt.
 */
#include "model/store/Record.h"

#include "model/store/ModelContext.h"
#include "platform/log/Log.h"

namespace halvern {

QMetaType columnMetaType(ColumnType type)
{
    switch (type) {
    case ColumnType::Uuid: return QMetaType::fromType<QUuid>();
    case ColumnType::Text: return QMetaType::fromType<QString>();
    case ColumnType::Integer: return QMetaType::fromType<qlonglong>();
    case ColumnType::Boolean: return QMetaType::fromType<bool>();
    case ColumnType::Date: return QMetaType::fromType<QDateTime>();
    case ColumnType::Blob: return QMetaType::fromType<QByteArray>();
    }
    return {};
}

bool sameStoredValue(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // QVariant's == converts between number types, so without this check a qlonglong 1 would equal
    // a bool true.
    if (a.metaType() != b.metaType())
        return false;
    return a == b;
}

Record::Record(const EntityDescriptor &entity, const QUuid &id)
    : m_entity(&entity), m_id(id)
{
}

void Record::attachValues(QVariant *values, size_t count)
{
    if (count != m_entity->columns.size())
        qFatal("Record storage of %s does not match its %zu columns", m_entity->name, m_entity->columns.size());
    m_values = values;
    // Written straight into the slot without notifying: this runs while StoredRecord is being
    // constructed, before the subclass that implements attributeChanged exists.
    m_values[0] = QVariant(m_id);
}

Record::~Record() = default;

QString Record::uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString Record::idText() const
{
    return uuidText(m_id);
}

ModelContext *Record::modelContext() const
{
    return m_state == State::Transient ? nullptr : m_context;
}

void Record::setStoredValue(int column, QVariant value)
{
    if (isDeleted()) {
        qCDebug(persistenceLog).noquote() << "Ignored a write to a deleted" << m_entity->name;
        return;
    }
    if (column <= 0 || size_t(column) >= valueCount())
        return; // the id never changes
    const QMetaType type = columnMetaType(m_entity->columns[size_t(column)].type);
    // Converting comes before comparing, as sameStoredValue demands equal types: an int 5 becomes
    // a qlonglong 5 and matches a stored 5. The text "abc" for an Integer column is dropped.
    if (value.isValid() && value.metaType() != type && !value.convert(type))
        return;
    if (sameStoredValue(m_values[column], value))
        return;
    // Must precede replaceValue, so the copy holds the old values. Later writes find m_saved set
    // and neither overwrite it nor report the record again.
    if (m_state == State::Persistent && m_context && !m_saved) {
        m_saved.emplace(m_values, m_values + valueCount());
        m_context->recordChanged(this);
    }
    replaceValue(column, std::move(value));
}

void Record::replaceValue(int column, QVariant value)
{
    QVariant old = std::exchange(m_values[column], std::move(value));
    attributeChanged(column);
    // An absent reference is passed on as the null id, so setting a first target reports null as
    // the old one.
    if (m_entity->columns[size_t(column)].target && m_context && m_state != State::Transient)
        m_context->referenceChanged(this, column, old.toUuid(), m_values[column].toUuid());
}

void Record::inverseChanged(const EntityDescriptor &, int) {}

std::optional<QString> Record::optionalText(int column) const
{
    // A stored empty text comes back as an empty string, not as nullopt.
    const QVariant &v = storedValue(column);
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<qint64> Record::optionalInt64(int column) const
{
    const QVariant &v = storedValue(column);
    return v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
}

std::optional<QDateTime> Record::optionalDate(int column) const
{
    const QVariant &v = storedValue(column);
    return v.isValid() ? std::optional<QDateTime>(v.toDateTime()) : std::nullopt;
}

std::optional<QByteArray> Record::optionalBlob(int column) const
{
    const QVariant &v = storedValue(column);
    return v.isValid() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt;
}

std::optional<QUuid> Record::optionalUuid(int column) const
{
    const QVariant &v = storedValue(column);
    return v.isValid() ? std::optional<QUuid>(v.toUuid()) : std::nullopt;
}

} // namespace halvern
