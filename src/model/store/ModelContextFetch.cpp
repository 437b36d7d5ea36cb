// The reading half of ModelContext: fetches, look-ups by id, and how stored rows become records
// (or refresh the records that represent them).

#include "model/store/ModelContext.h"

#include "model/search/SqlSearchFunctions.h"
#include "model/search/TextFolding.h"
#include "model/store/StoreConnection.h"

#include <QSet>

#include <algorithm>

namespace halvern {

using State = Record::State;

// Makes the record for a row whose id the caller has parsed and not found in the identity map. The
// row must hold the entity's columns in descriptor order, id first. The context owns the record;
// the result only borrows it.
Record *ModelContext::materialize(int entity, const sqlite::Statement &row, const QUuid &id)
{
    const EntityDescriptor &descriptor = *m_connection->schema().entities[size_t(entity)];
    Record *record = descriptor.make();
    record->m_id = id;
    record->m_values[0] = QVariant(id);
    for (size_t c = 1; c < descriptor.columns.size(); ++c)
        record->m_values[c] = StoreConnection::readValue(row, int(c), descriptor.columns[c].type);
    adopt(std::unique_ptr<Record>(record));
    record->m_state = State::Persistent;
    m_slots[size_t(entity)].identity.insert(id, record);
    // A row whose parent is deleted in this context is deleted with it.
    if (cascadesFromDeleted(record)) {
        record->m_state = State::PendingDelete;
        m_deleted.push_back(record);
    }
    // The record comes back even when it was just marked PendingDelete, so callers test for that:
    // fetchRecords() by its state, findRecord() through isDeleted().
    return record;
}

// Empty when every column after the id is the same; otherwise the whole row, indexed like
// m_values. Copying starts at the first difference: with five columns and a change in column 3,
// slots 0 to 2 come from the record, 3 and 4 from the row.
std::optional<std::vector<QVariant>> ModelContext::changedRow(const Record *record, const sqlite::Statement &row)
{
    // Another writer may have changed the row; a record without unsaved changes follows it.
    const auto &columns = record->entity().columns;
    std::optional<std::vector<QVariant>> values;
    for (size_t c = 1; c < columns.size(); ++c) {
        QVariant value = StoreConnection::readValue(row, int(c), columns[c].type);
        if (!values && sameStoredValue(record->m_values[c], value))
            continue;
        if (!values)
            values.emplace(record->m_values, record->m_values + c);
        values->push_back(std::move(value));
    }
    return values;
}

void ModelContext::applyRow(Record *record, std::vector<QVariant> values)
{
    // State and m_saved are tested again for each column: replaceValue() may notify an observer
    // that edits or deletes the record, and from then on the remaining stored values must not
    // overwrite it.
    for (size_t c = 1; c < values.size(); ++c)
        if (record->m_state == State::Persistent && !record->m_saved && !sameStoredValue(record->m_values[c], values[c]))
            record->replaceValue(int(c), std::move(values[c]));
}

namespace {

using Op = FetchDescriptor::Op;

// IS and IS NOT treat NULL as a value like others: with <>, a row holding NULL would drop out of a
// NotEqual test against a real value. The range operators do drop such rows, as matches() does for
// absent values.
const char *sqlOperator(Op op)
{
    switch (op) {
    case Op::Equal: return " IS ?";
    case Op::NotEqual: return " IS NOT ?";
    case Op::Less: return " < ?";
    case Op::LessOrEqual: return " <= ?";
    case Op::Greater: return " > ?";
    case Op::GreaterOrEqual: return " >= ?";
    case Op::FoldedContains: break; // a function call, written by sqlCondition()
    }
    return " IS ?";
}

// Orders two present values of one column type the way SQLite does.
int compareValues(const QVariant &a, const QVariant &b, ColumnType type)
{
    switch (type) {
    case ColumnType::Uuid:
        return QString::compare(Record::uuidText(a.toUuid()), Record::uuidText(b.toUuid()));
    case ColumnType::Text:
        return QString::compare(a.toString(), b.toString());
    case ColumnType::Integer:
    case ColumnType::Boolean: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ColumnType::Date: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ColumnType::Blob: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    }
    return 0;
}

// NULL sorts first, as in SQLite.
int compareForSort(const QVariant &a, const QVariant &b, ColumnType type)
{
    // Two absent values tie. The caller turns the result round for a descending key, which puts
    // absent values last, again as in SQLite.
    if (!a.isValid() || !b.isValid())
        return a.isValid() ? 1 : (b.isValid() ? -1 : 0);
    return compareValues(a, b, type);
}

// The MATCH expression that finds a folded needle in a trigram index: the needle as one quoted
// phrase. Trigrams need three characters; shorter needles are left to the scan.
std::optional<QString> trigramPhrase(const QString &needle)
{
    const QString folded = QString::fromStdString(foldText(needle));
    // Counting in UCS-4 gives code points, not UTF-16 units: two characters outside the basic
    // plane have a QString size of 4 but count as 2 here, too few for a trigram.
    if (folded.toUcs4().size() < 3)
        return std::nullopt;
    QString phrase = folded;
    // A quote inside the phrase is doubled so that it does not end it: say "hi" becomes "say
    // ""hi""". Within the quotes, words such as AND or OR are plain text, not query operators.
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

// A test for a missing value is written into the statement instead of bound, so the planner can
// use an index kept only over the rows that hold one.
bool testsAbsence(const FetchDescriptor::Condition &condition)
{
    // sqlCondition() and bindConditions() both ask this, which keeps them in step: a condition
    // that passes has no placeholder, and every other condition has exactly one.
    return !condition.value.isValid() && (condition.op == Op::Equal || condition.op == Op::NotEqual);
}

QString sqlCondition(const char *column, const FetchDescriptor::Condition &condition, const QString &searchTable = {})
{
    const Op op = condition.op;
    if (testsAbsence(condition))
        return StoreConnection::quoted(column) + (op == Op::Equal ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
    // The inner rowid is the search table's and the outer one the entity table's, so the index
    // must keep each row under the rowid of the row it describes.
    if (op == Op::FoldedContains && !searchTable.isEmpty())
        return QStringLiteral("rowid IN (SELECT rowid FROM %1 WHERE %1 MATCH ?)").arg(StoreConnection::quoted(searchTable.toUtf8().constData()));
    if (op == Op::FoldedContains)
        return QStringLiteral("%1(%2, ?)").arg(QLatin1StringView(foldedContainsFunction), StoreConnection::quoted(column));
    return StoreConnection::quoted(column) + QLatin1StringView(sqlOperator(op));
}

// Only column names and operators of our own enter the SQL; values are bound. A containment
// test on an indexed column asks the index with the needle's trigram phrase instead.
QString whereClause(const StoreConnection &connection, int index, const FetchDescriptor &descriptor,
                    std::vector<std::optional<QString>> &phrases)
{
    const auto &columns = connection.schema().entities[size_t(index)]->columns;
    QString tail;
    // One entry for each condition, at the same position. An empty entry tells bindConditions() to
    // bind the condition's own value, so both functions need the same descriptor.
    phrases.assign(descriptor.where.size(), std::nullopt);
    for (size_t i = 0; i < descriptor.where.size(); ++i) {
        const auto &condition = descriptor.where[i];
        QString searchTable;
        if (condition.op == Op::FoldedContains && condition.value.isValid()) {
            searchTable = connection.searchIndexTable(index, condition.column);
            if (!searchTable.isEmpty())
                phrases[i] = trigramPhrase(condition.value.toString());
            // A column without an index, or a needle under three characters, leaves no phrase;
            // clearing the table name makes sqlCondition() write the function call.
            if (!phrases[i])
                searchTable.clear();
        }
        tail += i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        tail += sqlCondition(columns[size_t(condition.column)].name, condition, searchTable);
    }
    return tail;
}

void bindConditions(sqlite::Statement &statement, const EntityDescriptor &entity, const FetchDescriptor &descriptor,
                    const std::vector<std::optional<QString>> &phrases)
{
    // Counts placeholders, not conditions, since a test for absence has none. If the first
    // condition tests for absence and the second for more than 5, the SQL holds IS NULL and then >
    // ?, and 5 is bound as parameter 1.
    int parameter = 0;
    for (size_t i = 0; i < descriptor.where.size(); ++i) {
        const auto &condition = descriptor.where[i];
        if (testsAbsence(condition))
            continue;
        QVariant value = condition.value;
        const ColumnType type = entity.columns[size_t(condition.column)].type;
        // A phrase is bound as it is. Other values are converted to the column's type first, just
        // as matches() does, so that SQL and memory compare like with like.
        if (phrases[i])
            value = *phrases[i];
        else if (value.isValid())
            value.convert(columnMetaType(type));
        StoreConnection::bindValue(statement, ++parameter, type, value);
    }
}

} // namespace

// Reads one column, without making records where it can. Stored rows come straight from SQL;
// pending inserts and records with unsaved changes are judged by matches() and give their values
// from memory. A pending delete or a filter sends the work through fetchRecords().
QList<QVariant> ModelContext::fetchValues(const EntityDescriptor &entity, int column, const FetchDescriptor &descriptor)
{
    // A deleted parent in this context hides its cascaded children, which only records can tell.
    bool anyPendingDelete = false;
    for (Record *r : m_deleted)
        anyPendingDelete = anyPendingDelete || r->m_state == State::PendingDelete;
    if (anyPendingDelete || descriptor.filter) {
        QList<QVariant> values;
        for (Record *r : fetchRecords(entity, descriptor))
            values.append(r->storedValue(column));
        return values;
    }
    const int index = indexOf(entity);
    std::vector<std::optional<QString>> phrases;
    const QString tail = whereClause(*m_connection, index, descriptor, phrases);
    const QString sql = QStringLiteral("SELECT \"id\", %1 FROM %2").arg(StoreConnection::quoted(entity.columns[size_t(column)].name),
                                                                      StoreConnection::quoted(entity.name)) + tail;
    const ColumnType type = entity.columns[size_t(column)].type;
    const EntitySlot &s = m_slots[size_t(index)];
    QList<QVariant> values;
    sqlite::Statement &statement = m_connection->database().cached(sql);
    {
        sqlite::ResetGuard guard(statement);
        bindConditions(statement, entity, descriptor, phrases);
        while (statement.step()) {
            // Rows whose record has unsaved changes are judged in memory below.
            if (Record *record = s.identity.value(QUuid::fromString(statement.latin1(0))); record && record->hasUnsavedChanges())
                continue;
            values.append(StoreConnection::readValue(statement, 1, type));
        }
    }
    for (Record *r : m_inserted)
        if (&r->entity() == &entity && r->m_state == State::PendingInsert && matches(*r, descriptor))
            values.append(r->storedValue(column));
    // A Persistent record with m_saved set has unsaved edits. Its stored row was skipped above, so
    // its current value is added only if the record matches as it is now.
    for (Record *r : m_changed)
        if (&r->entity() == &entity && r->m_state == State::Persistent && r->m_saved && matches(*r, descriptor))
            values.append(r->storedValue(column));
    return values;
}

// Each key ends in a comma, which the closing rowid completes: title ascending and date descending
// give ORDER BY title ASC, date DESC, rowid. The rowid settles ties, so equal rows keep a fixed
// order. Without keys the clause is empty and SQLite picks the order.
QString ModelContext::orderClause(const EntityDescriptor &entity, const FetchDescriptor &descriptor)
{
    if (descriptor.sortBy.empty())
        return {};
    QString order = QStringLiteral(" ORDER BY ");
    for (const auto &key : descriptor.sortBy)
        order += StoreConnection::quoted(entity.columns[size_t(key.column)].name)
               + (key.ascending ? QStringLiteral(" ASC, ") : QStringLiteral(" DESC, "));
    return order + QStringLiteral("rowid");
}

// Tells whether unsaved work could make a plain SQL answer wrong for this type.
// referencedTargets(), hasMatch() and firstMatch() query directly only when this is false.
bool ModelContext::hasPending(const EntityDescriptor &entity) const
{
    for (Record *r : m_inserted)
        if (&r->entity() == &entity && r->m_state == State::PendingInsert)
            return true;
    for (Record *r : m_changed)
        if (&r->entity() == &entity && r->m_state == State::Persistent && r->m_saved)
            return true;
    for (Record *r : m_deleted)
        if (r->m_state == State::PendingDelete)
            return true; // its cascade may hide rows of this type
    return false;
}

// Splits unsaved work in two: records are those to judge in memory, replacedRows the ids of stored
// rows that no longer count. Pending inserts add no id, as they have no stored row to replace.
ModelContext::Unsaved ModelContext::unsaved(const EntityDescriptor &entity) const
{
    Unsaved out;
    for (Record *r : m_inserted)
        if (&r->entity() == &entity && r->m_state == State::PendingInsert)
            out.records.append(r);
    for (Record *r : m_changed)
        if (&r->entity() == &entity && r->m_state == State::Persistent && r->m_saved && !out.replacedRows.contains(r->id())) {
            out.replacedRows.insert(r->id());
            out.records.append(r);
        }
    out.replacedRows.unite(pendingDeletes(entity));
    return out;
}

QSet<QUuid> ModelContext::pendingDeletes(const EntityDescriptor &entity) const
{
    QSet<QUuid> ids;
    for (Record *r : m_deleted)
        if (&r->entity() == &entity && r->m_state == State::PendingDelete)
            ids.insert(r->id());
    return ids;
}

// Finds the target rows that at least one stored row refers to through the column. An empty
// optional means that unsaved work rules out an answer from SQL alone; an empty set means that
// nothing is referred to. A reference to a row that does not exist adds nothing, because the outer
// query walks the target table.
std::optional<QSet<QUuid>> ModelContext::referencedTargets(const EntityDescriptor &entity, int column)
{
    if (hasPending(entity))
        return std::nullopt;
    const ColumnDescriptor &reference = entity.columns[size_t(column)];
    Q_ASSERT(reference.target);
    // Each target row asks the referring column's index once, inside SQLite.
    const QString sql = QStringLiteral("SELECT \"id\" FROM %1 AS target WHERE EXISTS (SELECT 1 FROM %2 WHERE %3 = target.\"id\")")
                            .arg(StoreConnection::quoted(reference.target().name), StoreConnection::quoted(entity.name),
                                 StoreConnection::quoted(reference.name));
    sqlite::Statement &statement = m_connection->database().cached(sql);
    sqlite::ResetGuard guard(statement);
    QSet<QUuid> ids;
    while (statement.step())
        ids.insert(QUuid::fromString(statement.latin1(0)));
    return ids;
}

// The direct query selects a constant, so it reads no column values into memory and makes no
// record; a filter or unsaved work needs fetchRecords().
bool ModelContext::hasMatch(const EntityDescriptor &entity, const FetchDescriptor &descriptor)
{
    if (descriptor.filter || hasPending(entity)) {
        FetchDescriptor first = descriptor;
        if (!descriptor.filter)
            first.limit = 1;
        return !fetchRecords(entity, first).isEmpty();
    }
    const int index = indexOf(entity);
    std::vector<std::optional<QString>> phrases;
    const QString sql = QStringLiteral("SELECT 1 FROM %1").arg(StoreConnection::quoted(entity.name))
                      + whereClause(*m_connection, index, descriptor, phrases) + QStringLiteral(" LIMIT 1");
    sqlite::Statement &statement = m_connection->database().cached(sql);
    sqlite::ResetGuard guard(statement);
    bindConditions(statement, entity, descriptor, phrases);
    return statement.step();
}

// Returns the first match in sort order, or null. On the direct path findRecord() turns the id
// into a record, so one already held is not refreshed from its row.
Record *ModelContext::firstMatch(const EntityDescriptor &entity, const FetchDescriptor &descriptor)
{
    if (descriptor.filter || hasPending(entity)) {
        FetchDescriptor first = descriptor;
        first.limit = 1;
        const QList<Record *> found = fetchRecords(entity, first);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Only the id is read: the row of a record held here (a long reply) is not read again.
    const int index = indexOf(entity);
    std::vector<std::optional<QString>> phrases;
    const QString sql = QStringLiteral("SELECT \"id\" FROM %1").arg(StoreConnection::quoted(entity.name))
                      + whereClause(*m_connection, index, descriptor, phrases) + orderClause(entity, descriptor)
                      + QStringLiteral(" LIMIT 1");
    QUuid id;
    {
        sqlite::Statement &statement = m_connection->database().cached(sql);
        sqlite::ResetGuard guard(statement);
        bindConditions(statement, entity, descriptor, phrases);
        if (!statement.step())
            return nullptr;
        id = QUuid::fromString(statement.latin1(0));
    }
    return id.isNull() ? nullptr : findRecord(entity, id);
}

// Judges a record's current values by the conditions that whereClause() writes for stored rows;
// the two must agree, or an edited record would wrongly appear or vanish. With no conditions every
// record matches. The filter is left to fetchRecords(); fetchValues() comes here only without one.
bool ModelContext::matches(const Record &record, const FetchDescriptor &descriptor)
{
    const auto &columns = record.entity().columns;
    for (const auto &condition : descriptor.where) {
        const QVariant &value = record.storedValue(condition.column);
        const ColumnType type = columns[size_t(condition.column)].type;
        QVariant wanted = condition.value;
        if (wanted.isValid())
            wanted.convert(columnMetaType(type));
        switch (condition.op) {
        case Op::Equal:
            if (!sameStoredValue(value, wanted))
                return false;
            break;
        case Op::NotEqual:
            if (sameStoredValue(value, wanted))
                return false;
            break;
        case Op::FoldedContains: {
            if (!value.isValid() || !wanted.isValid())
                return false;
            // The bytes need a named variable, since the string_view below points into them.
            const QByteArray hay = value.toString().toUtf8();
            if (!foldedContains(std::string_view(hay.constData(), size_t(hay.size())), foldText(wanted.toString())))
                return false;
            break;
        }
        default: {
            if (!value.isValid() || !wanted.isValid())
                return false;
            const int order = compareValues(value, wanted, type);
            // Only the sign of the order counts: 5 against a wanted 7 gives -1, so Less and
            // LessOrEqual hold and the other two fail. The last branch is GreaterOrEqual.
            const bool ok = condition.op == Op::Less ? order < 0
                : condition.op == Op::LessOrEqual   ? order <= 0
                : condition.op == Op::Greater       ? order > 0
                                                    : order >= 0;
            if (!ok)
                return false;
        }
        }
    }
    return true;
}

// The stages depend on their order: run the SQL, refresh held records, merge in pending ones, sort
// again, filter, then cut to the limit. Rows become records through the identity map, so a held
// record keeps its pointer from fetch to fetch.
QList<Record *> ModelContext::fetchRecords(const EntityDescriptor &entity, const FetchDescriptor &descriptor)
{
    const int index = indexOf(entity);
    const auto &columns = entity.columns;

    // Pending records of this type that the database does not know as they are now.
    std::vector<Record *> pending;
    for (Record *r : m_inserted)
        if (&r->entity() == &entity && r->m_state == State::PendingInsert)
            pending.push_back(r);
    for (Record *r : m_changed)
        if (&r->entity() == &entity && r->m_state == State::Persistent && r->m_saved)
            pending.push_back(r);
    // With pending records or a filter, the rows are cut in memory at the end. Given a limit of 2
    // and stored rows A, B and C, an edit that stops B from matching must let C in, which LIMIT 2
    // would have hidden.
    const bool limitInSql = descriptor.limit && pending.empty() && !descriptor.filter;

    std::vector<std::optional<QString>> phrases;
    QString tail = whereClause(*m_connection, index, descriptor, phrases) + orderClause(entity, descriptor);
    if (limitInSql)
        tail += QStringLiteral(" LIMIT ?");

    QList<Record *> results;
    std::vector<std::pair<Record *, std::vector<QVariant>>> refreshed;
    sqlite::Statement &statement = m_connection->selectStatement(index, tail);
    {
        sqlite::ResetGuard guard(statement);
        bindConditions(statement, entity, descriptor, phrases);
        if (limitInSql)
            statement.bindInt64(int(descriptor.where.size()) + 1, std::max(0, *descriptor.limit));
        EntitySlot &s = m_slots[size_t(index)];
        while (statement.step()) {
            const QUuid id = QUuid::fromString(statement.latin1(0));
            if (id.isNull())
                continue;
            Record *record = s.identity.value(id);
            if (!record) {
                record = materialize(index, statement, id);
            } else if (record->m_state == State::Persistent && !record->m_saved) {
                if (auto values = changedRow(record, statement))
                    refreshed.emplace_back(record, std::move(*values));
            }
            // A record deleted here may still have its stored row, and materialize() may just have
            // marked a new one as deleted with its parent; neither is returned.
            if (record->m_state == State::Persistent || record->m_state == State::PendingInsert)
                results.append(record);
        }
    }
    // Notifications run only now: an observer may fetch again with the same statement.
    for (auto &[record, values] : refreshed)
        applyRow(record, std::move(values));

    if (!pending.empty()) {
        // Changed records may no longer match (or match now); pending inserts are not stored.
        QSet<Record *> seen(results.cbegin(), results.cend());
        QList<Record *> merged;
        merged.reserve(results.size() + qsizetype(pending.size()));
        for (Record *r : std::as_const(results))
            if (!r->hasUnsavedChanges() || matches(*r, descriptor))
                merged.append(r);
        // The set of seen records was filled before the loop above, so a record rejected there is
        // not tried again and one kept there is not added twice.
        for (Record *r : pending)
            if (!seen.contains(r) && matches(*r, descriptor))
                merged.append(r);
        results.swap(merged);
        // Merged records were appended at the end, so the SQL order no longer holds. The sort is
        // stable, so records that tie on every key keep their present order.
        if (!descriptor.sortBy.empty()) {
            std::stable_sort(results.begin(), results.end(), [&](Record *a, Record *b) {
                for (const auto &key : descriptor.sortBy) {
                    const ColumnType type = columns[size_t(key.column)].type;
                    const int order = compareForSort(a->storedValue(key.column), b->storedValue(key.column), type);
                    if (order != 0)
                        return key.ascending ? order < 0 : order > 0;
                }
                return false;
            });
        }
    }
    if (descriptor.filter)
        results.removeIf([&](Record *r) { return !descriptor.filter(*r); });
    // A limit below zero counts as zero: with -1 and three results, 3 > -1 holds and the list is
    // cut to 0.
    if (descriptor.limit && results.size() > *descriptor.limit)
        results.resize(std::max(0, *descriptor.limit));
    return results;
}

// Looks in the identity map first, so a held record is returned without a query or a refresh. Null
// means no such row, or a record deleted here, directly or with its parent.
Record *ModelContext::findRecord(const EntityDescriptor &entity, const QUuid &id)
{
    const int index = indexOf(entity);
    EntitySlot &s = m_slots[size_t(index)];
    if (Record *record = s.identity.value(id))
        return record->isDeleted() ? nullptr : record;
    sqlite::Statement &statement = m_connection->selectStatement(index, QStringLiteral(" WHERE \"id\" = ?"));
    // materialize() reads from the current row, so the guard must not reset the statement before
    // that is done.
    sqlite::ResetGuard guard(statement);
    StoreConnection::bindValue(statement, 1, ColumnType::Uuid, QVariant(id));
    if (!statement.step())
        return nullptr;
    Record *record = materialize(index, statement, id);
    return record->isDeleted() ? nullptr : record;
}

} // namespace halvern
