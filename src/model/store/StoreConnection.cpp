#include "model/store/StoreConnection.h"

#include "model/store/OpeningCheck.h"

#include "model/search/SqlSearchFunctions.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QUuid>

#include <unicode/uvernum.h>

#include <algorithm>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace halvern {

namespace {

const char *sqlType(ColumnType type)
{
    switch (type) {
    case ColumnType::Uuid:
    case ColumnType::Text: return "TEXT";
    case ColumnType::Integer:
    case ColumnType::Boolean:
    case ColumnType::Date: return "INTEGER";
    case ColumnType::Blob: return "BLOB";
    }
    return "ANY";
}

// Creates a missing store file with owner-only permissions; SQLite gives its -wal and -shm
// companions the same permissions.
const QString &preparedPath(const QString &path)
{
    if (path == QLatin1StringView(StoreConnection::memoryPath))
        return path;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    return path;
}

StoreError foreignSchema(const QString &why)
{
    return StoreError(StoreError::Kind::Damaged, 0, QStringLiteral("The file is not a store of this version: %1").arg(why));
}

} // namespace

QByteArray StoreConnection::uuidBytes(const QUuid &id)
{
    // Upper-case, hyphenated, no braces; written directly, this runs for every stored id.
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray raw = id.toRfc4122();
    QByteArray out(36, Qt::Uninitialized);
    char *p = out.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *p++ = '-';
        const auto byte = uchar(raw[i]);
        *p++ = digits[byte >> 4];
        *p++ = digits[byte & 0xf];
    }
    return out;
}

QString StoreConnection::heldRowsTable(const QString &table)
{
    return quoted((table + QStringLiteral("_upto")).toUtf8().constData());
}

QString StoreConnection::quoted(const char *identifier)
{
    // Identifiers come from our own descriptors only; quoting keeps them exact.
    return u'"' + QString::fromLatin1(identifier) + u'"';
}

StoreConnection::StoreConnection(const QString &path, Schema schema, const StoreOptions &options)
    : m_path(path), m_schema(std::move(schema)), m_db(preparedPath(path))
{
    registerSearchFunctions(m_db.handle());
    m_indexFills.resize(m_schema.entities.size());
    // Decided before the first read, which takes a left log into the store.
    const bool checkEveryPage = options.quickCheck && !isInMemory() && wantsFullCheckAtOpening(path);
    configure(options);
    createOrCheckSchema();
    if (!isInMemory())
        m_mmapSize = options.mmapSize;
    if (checkEveryPage)
        quickCheck();
    m_checkedEveryPage = checkEveryPage;
    ensureSearchIndexes();
    ensurePresenceIndexes();
    StreamedText::ensureTables(m_db, m_schema);
    // Before any reader: what the store shows is the text that was saved.
    m_foldedAtOpening = StreamedText::foldLeftovers(m_db, m_schema);
    // Foreign keys are switched on outside any transaction, after the schema is in place.
    m_db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    for (const EntityDescriptor *entity : m_schema.entities) {
        QStringList columns;
        for (const ColumnDescriptor &column : entity->columns)
            columns << quoted(column.name);
        m_selectPrefix.push_back(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u','), quoted(entity->name)));
    }
    m_writes.resize(m_schema.entities.size(), {nullptr, nullptr, nullptr});
    m_busyTimeoutMs = options.busyTimeoutMs;
    sqlite3_busy_timeout(m_db.handle(), m_busyTimeoutMs);
    if (!isInMemory()) {
        m_readers = std::make_shared<StoreReaders>(m_path, m_mmapSize);
        m_streamedText = std::make_unique<StreamedTextWriter>(m_path, m_schema);
        startFillingBehindIndexes();
    }
}

void StoreConnection::configure(const StoreOptions &options)
{
    sqlite3_busy_timeout(m_db.handle(), options.openBusyTimeoutMs);
    // The first statement that reads the file: a file that is no database fails here.
    auto journal = m_db.prepare(QStringLiteral("PRAGMA journal_mode = WAL"));
    journal->step();
    journal.reset();
    m_db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (!isInMemory())
        m_checkpointer = std::make_unique<WalCheckpointer>(m_db.handle(), m_path);
}

void StoreConnection::createOrCheckSchema()
{
    auto readVersion = [this] {
        auto statement = m_db.prepare(QStringLiteral("PRAGMA user_version"));
        statement->step();
        return statement->int64(0);
    };
    if (readVersion() == 0) {
        // Created inside a write transaction, so two openers cannot both create it.
        sqlite::inWriteTransaction(m_db, [&] {
            if (readVersion() == 0) {
                auto tables = m_db.prepare(
                    QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'"));
                tables->step();
                if (tables->int64(0) != 0)
                    throw foreignSchema(QStringLiteral("unversioned tables"));
                tables.reset();
                createSchema();
            }
        });
    }
    const qint64 version = readVersion();
    if (version != m_schema.version)
        throw foreignSchema(QStringLiteral("schema version %1").arg(version));
    for (const EntityDescriptor *entity : m_schema.entities)
        checkTable(*entity);
}

void StoreConnection::quickCheck()
{
    // The check reads every page: through a map in far fewer steps (a quarter of the time). The
    // map goes again afterwards, or every page of the file would stay resident.
    setMapped(true);
    const auto unmap = qScopeGuard([this] { setMapped(false); });
    auto check = m_db.prepare(QStringLiteral("PRAGMA quick_check(1)"));
    QString result;
    if (check->step())
        result = check->text(0);
    if (result != QLatin1StringView("ok"))
        throw StoreError(StoreError::Kind::Damaged, 0, QStringLiteral("The store failed its integrity check: %1").arg(result));
}

void StoreConnection::emptyLog()
{
    if (isInMemory())
        return;
    // The pieces of a reply stopped just now are written first, so the log is emptied after them.
    if (m_streamedText)
        m_streamedText->flush();
    // A reader elsewhere (another instance) would hold the copy up for the whole busy time-out,
    // and the process is ending: a short wait, and a log left as it is after it.
    sqlite3_busy_timeout(m_db.handle(), emptyLogWaitMs);
    const auto restore = qScopeGuard([this] { sqlite3_busy_timeout(m_db.handle(), m_busyTimeoutMs); });
    // A copy running in the background holds the checkpoint lock, which no busy wait outlasts:
    // given up on, it would leave the whole log for the next launch to read back.
    if (m_checkpointer)
        m_checkpointer->waitUntilIdle();
    auto checkpoint = m_db.prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (checkpoint->step() && checkpoint->int64(0) != 0)
        throw StoreError(StoreError::Kind::Transient, SQLITE_BUSY,
                         QStringLiteral("Another connection is reading the store; its log stays until the next launch."));
}

void StoreConnection::setMapped(bool mapped)
{
    if (mapped == m_mapped || m_mmapSize <= 0)
        return;
    m_mapped = mapped;
    m_db.setMapSize(mapped ? m_mmapSize : 0);
}

QString StoreConnection::searchIndexTable(int entity, int column) const
{
    return m_searchTables.value(qMakePair(entity, column));
}

QString StoreConnection::gramIndexTable(int entity, int column) const
{
    return m_gramTables.value(qMakePair(entity, column));
}

void StoreConnection::ensureSearchIndexes()
{
    for (size_t e = 0; e < m_schema.entities.size(); ++e) {
        const EntityDescriptor &entity = *m_schema.entities[e];
        for (size_t c = 0; c < entity.columns.size(); ++c)
            if (entity.columns[c].searchIndex && entity.columns[c].type == ColumnType::Text)
                ensureSearchIndex(entity, int(c));
    }
}

// Partial indexes over the ids of the rows that hold a value; stores made before a column was
// marked get theirs at their next opening.
void StoreConnection::ensurePresenceIndexes()
{
    for (const EntityDescriptor *entity : m_schema.entities)
        for (const ColumnDescriptor &column : entity->columns)
            if (column.indexedWhenPresent)
                m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(\"id\") WHERE %3 IS NOT NULL")
                              .arg(quoted((QByteArray(entity->name) + '_' + column.name + "_present").constData()),
                                   quoted(entity->name), quoted(column.name)));
}

// The two indexes of a searchable text: folded trigrams (needles of three characters or more,
// as quoted phrases) and the grams of short needles (see SearchGrams.h). The second may be
// behind: it holds the rows up to the rowid in its companion table "<index>_upto". Rows at or
// below that rowid are kept in it by the triggers and by indexInsertedRows (a rowid freed at
// the end is taken again); a save whose new rows are all the rows it lacks moves the mark past
// them, so a complete index stays complete. One made over existing rows starts at none and is
// filled in the background (GramIndexFiller); searches read the texts until it is complete.
struct StoreConnection::SearchIndexKind {
    const char *suffix;
    const char *options;
    const char *function;
    bool behind;
};

const StoreConnection::SearchIndexKind StoreConnection::trigramIndex{
    "search", "tokenize = 'trigram case_sensitive 1', content = '', detail = full", foldFunction, false};
// Only which texts hold a gram matters: no positions, no sizes.
const StoreConnection::SearchIndexKind StoreConnection::gramIndex{
    "grams", "tokenize = 'ascii', content = '', detail = none, columnsize = 0", gramsFunction, true};

namespace {

// The condition that keeps a row of `rowid` to the rows an index that is behind holds.
QString heldCondition(const QString &rowid, const QString &uptoTable, bool behind)
{
    return behind ? QStringLiteral(" AND %1 <= (SELECT upto FROM %2)").arg(rowid, uptoTable) : QString();
}

} // namespace

void StoreConnection::ensureSearchIndex(const EntityDescriptor &entity, int column)
{
    const int entityIndex = this->entityIndex(entity);
    m_searchTables.insert(qMakePair(entityIndex, column), ensureSearchIndex(entity, column, trigramIndex));
    m_gramTables.insert(qMakePair(entityIndex, column), ensureSearchIndex(entity, column, gramIndex));
}

// A contentless FTS5 table over what `kind`'s function makes of the text. Its name carries the
// Unicode library's version: folding may change with it, and a contentless index must be told
// exactly the text it was given, so another version builds a fresh index. Deletes and updates
// (also the database's own cascades) reach it through triggers; inserted rows are added by
// indexInsertedRows() in one statement per save, because a trigger per row runs each index write
// under its own savepoint and costs several times the insert itself.
QString StoreConnection::ensureSearchIndex(const EntityDescriptor &entity, int column, const SearchIndexKind &kind)
{
    const QString base = QStringLiteral("%1_%2_%3").arg(QLatin1StringView(entity.name), QLatin1StringView(entity.columns[size_t(column)].name),
                                                        QLatin1StringView(kind.suffix));
    const QString table = base + QStringLiteral("_icu%1").arg(U_ICU_VERSION_MAJOR_NUM);
    const int entityIndex = this->entityIndex(entity);
    auto exists = [this](const QString &type, const QString &name) {
        auto statement = m_db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = ? AND name = ?"));
        statement->bindText(1, type);
        statement->bindText(2, name);
        statement->step();
        return statement->int64(0) != 0;
    };
    const QString insertTrigger = base + QStringLiteral("_insert");
    const QString fold = QLatin1StringView(kind.function);
    const QString upto = heldRowsTable(table);
    if (exists(QStringLiteral("table"), table) && (!kind.behind || exists(QStringLiteral("table"), table + QStringLiteral("_upto")))) {
        // Stores written before inserts were indexed per save still carry the per-row trigger,
        // which would now index every new row twice.
        if (exists(QStringLiteral("trigger"), insertTrigger))
            m_db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(insertTrigger.toUtf8().constData())));
        m_indexFills[size_t(entityIndex)].push_back(indexFill(table, entity, column, fold, kind.behind));
        return table;
    }
    const QString source = quoted(entity.name);
    const QString col = quoted(entity.columns[size_t(column)].name);
    const QString idx = quoted(table.toUtf8().constData());
    sqlite::inWriteTransaction(m_db, [&] {
        // Indexes of another folding go, with their triggers.
        QStringList stale;
        {
            auto old = m_db.prepare(QStringLiteral("SELECT type, name FROM sqlite_schema WHERE name GLOB ? AND type IN ('table', 'trigger')"));
            old->bindText(1, base + QStringLiteral("*"));
            while (old->step())
                stale << old->text(0) + QLatin1Char('\n') + old->text(1);
        }
        for (const QString &item : std::as_const(stale)) {
            const QStringList parts = item.split(QLatin1Char('\n'));
            const QString name = parts[1];
            // Shadow tables of an FTS5 table go with it.
            if (parts[0] == QLatin1StringView("trigger"))
                m_db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoted(name.toUtf8().constData())));
            else if (!name.endsWith(QLatin1StringView("_data")) && !name.endsWith(QLatin1StringView("_idx"))
                     && !name.endsWith(QLatin1StringView("_config")) && !name.endsWith(QLatin1StringView("_docsize"))
                     && !name.endsWith(QLatin1StringView("_content")))
                m_db.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(name.toUtf8().constData())));
        }
        m_db.exec(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(folded, %2)").arg(idx, QLatin1StringView(kind.options)));
        if (kind.behind) {
            m_db.exec(QStringLiteral("CREATE TABLE %1 (upto INTEGER NOT NULL) STRICT").arg(upto));
            m_db.exec(QStringLiteral("INSERT INTO %1 (upto) VALUES (0)").arg(upto));
        }
        const QString add = QStringLiteral("INSERT INTO %1(rowid, folded) SELECT new.rowid, %2(new.%3) WHERE new.%3 IS NOT NULL%4;")
                                .arg(idx, fold, col, heldCondition(QStringLiteral("new.rowid"), upto, kind.behind));
        const QString remove = QStringLiteral("INSERT INTO %1(%1, rowid, folded) SELECT 'delete', old.rowid, %2(old.%3) WHERE old.%3 IS NOT NULL%4;")
                                   .arg(idx, fold, col, heldCondition(QStringLiteral("old.rowid"), upto, kind.behind));
        m_db.exec(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END").arg(quoted((base + QStringLiteral("_delete")).toUtf8().constData()), source, remove));
        m_db.exec(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %3 ON %2 WHEN old.%3 IS NOT new.%3 BEGIN %4 %5 END")
                      .arg(quoted((base + QStringLiteral("_update")).toUtf8().constData()), source, col, remove, add));
        if (!kind.behind)
            m_db.exec(QStringLiteral("INSERT INTO %1(rowid, folded) SELECT rowid, %2(%3) FROM %4 WHERE %3 IS NOT NULL").arg(idx, fold, col, source));
    });
    m_indexFills[size_t(entityIndex)].push_back(indexFill(table, entity, column, fold, kind.behind));
    return table;
}

QString StoreConnection::indexFill(const QString &table, const EntityDescriptor &entity, int column, const QString &function,
                                   bool behind)
{
    const QString col = quoted(entity.columns[size_t(column)].name);
    return QStringLiteral("INSERT INTO %1(rowid, folded) SELECT rowid, %2(%3) FROM %4 WHERE rowid BETWEEN ? AND ? AND %3 IS NOT NULL%5")
        .arg(quoted(table.toUtf8().constData()), function, col, quoted(entity.name),
             heldCondition(QStringLiteral("rowid"), heldRowsTable(table), behind));
}

bool StoreConnection::hasSearchIndex(int entity) const
{
    return !m_indexFills[size_t(entity)].empty();
}

void StoreConnection::indexInsertedRows(int entity, std::vector<qint64> &rowids)
{
    if (rowids.empty())
        return;
    std::sort(rowids.begin(), rowids.end());
    extendCompleteGramIndexes(entity, rowids);
    // Rows of one save nearly always take consecutive rowids: then each index is filled by one
    // range statement. Otherwise each run of consecutive rowids gets its own.
    for (const QString &sql : m_indexFills[size_t(entity)]) {
        sqlite::Statement &statement = m_db.cached(sql);
        size_t start = 0;
        while (start < rowids.size()) {
            size_t end = start;
            while (end + 1 < rowids.size() && rowids[end + 1] == rowids[end] + 1)
                ++end;
            sqlite::ResetGuard guard(statement);
            statement.bindInt64(1, rowids[start]);
            statement.bindInt64(2, rowids[end]);
            statement.run();
            start = end + 1;
        }
    }
}

void StoreConnection::createSchema()
{
    for (const EntityDescriptor *entity : m_schema.entities) {
        QStringList definitions;
        QStringList indexes;
        for (size_t i = 0; i < entity->columns.size(); ++i) {
            const ColumnDescriptor &column = entity->columns[i];
            QString definition = quoted(column.name) + u' ' + QLatin1StringView(sqlType(column.type));
            if (i == 0)
                definition += QStringLiteral(" NOT NULL PRIMARY KEY");
            else if (!column.optional)
                definition += QStringLiteral(" NOT NULL");
            if (column.target) {
                // Deferred, so rows of one save may arrive in any order; checked at COMMIT.
                definition += QStringLiteral(" REFERENCES %1(\"id\") ON DELETE %2 DEFERRABLE INITIALLY DEFERRED")
                                  .arg(quoted(column.target().name),
                                       column.cascade ? QStringLiteral("CASCADE") : QStringLiteral("SET NULL"));
                indexes << QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                               .arg(quoted((QByteArray(entity->name) + '_' + column.name).constData()),
                                    quoted(entity->name), quoted(column.name));
            }
            definitions << definition;
        }
        m_db.exec(QStringLiteral("CREATE TABLE %1 (%2) STRICT").arg(quoted(entity->name), definitions.join(u',')));
        for (const QString &index : indexes)
            m_db.exec(index);
    }
    m_db.exec(QStringLiteral("PRAGMA user_version = %1").arg(m_schema.version));
}

void StoreConnection::checkTable(const EntityDescriptor &entity)
{
    auto info = m_db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(entity.name)));
    size_t index = 0;
    while (info->step()) {
        if (index >= entity.columns.size())
            throw foreignSchema(QStringLiteral("extra column in %1").arg(QLatin1StringView(entity.name)));
        const ColumnDescriptor &column = entity.columns[index];
        const bool notNull = index == 0 || !column.optional;
        if (info->text(1) != QLatin1StringView(column.name) || info->text(2) != QLatin1StringView(sqlType(column.type))
            || (info->int64(3) != 0) != notNull || (info->int64(5) != 0) != (index == 0))
            throw foreignSchema(QStringLiteral("column %1 of %2").arg(info->text(1), QLatin1StringView(entity.name)));
        ++index;
    }
    if (index != entity.columns.size())
        throw foreignSchema(QStringLiteral("table %1").arg(QLatin1StringView(entity.name)));
}

int StoreConnection::entityIndex(const EntityDescriptor &entity) const
{
    for (size_t i = 0; i < m_schema.entities.size(); ++i)
        if (m_schema.entities[i] == &entity)
            return int(i);
    return -1;
}

sqlite::Statement &StoreConnection::insertStatement(int entity)
{
    sqlite::Statement *&statement = m_writes[size_t(entity)][0];
    if (!statement) {
        const EntityDescriptor &e = *m_schema.entities[size_t(entity)];
        QStringList columns;
        QStringList marks;
        for (const ColumnDescriptor &column : e.columns) {
            columns << quoted(column.name);
            marks << QStringLiteral("?");
        }
        // A plain INSERT: an existing id fails the save instead of replacing (and cascading) a row.
        statement = &m_db.cached(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(quoted(e.name), columns.join(u','), marks.join(u',')));
    }
    return *statement;
}

sqlite::Statement &StoreConnection::updateStatement(int entity)
{
    sqlite::Statement *&statement = m_writes[size_t(entity)][1];
    if (!statement) {
        const EntityDescriptor &e = *m_schema.entities[size_t(entity)];
        QStringList assignments;
        for (size_t i = 1; i < e.columns.size(); ++i)
            assignments << quoted(e.columns[i].name) + QStringLiteral(" = ?");
        statement = &m_db.cached(
            QStringLiteral("UPDATE %1 SET %2 WHERE \"id\" = ?").arg(quoted(e.name), assignments.join(u',')));
    }
    return *statement;
}

sqlite::Statement &StoreConnection::deleteStatement(int entity)
{
    sqlite::Statement *&statement = m_writes[size_t(entity)][2];
    if (!statement) {
        const EntityDescriptor &e = *m_schema.entities[size_t(entity)];
        statement = &m_db.cached(QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?").arg(quoted(e.name)));
    }
    return *statement;
}

sqlite::Statement &StoreConnection::selectStatement(int entity, const QString &tail)
{
    return m_db.cached(m_selectPrefix[size_t(entity)] + tail);
}

void StoreConnection::bindValue(sqlite::Statement &statement, int index, ColumnType type, const QVariant &value)
{
    if (!value.isValid()) {
        statement.bindNull(index);
        return;
    }
    switch (type) {
    case ColumnType::Uuid:
        statement.bindLatin1(index, uuidBytes(value.toUuid()));
        break;
    case ColumnType::Text:
        statement.bindText(index, value.toString());
        break;
    case ColumnType::Integer:
        statement.bindInt64(index, value.toLongLong());
        break;
    case ColumnType::Boolean:
        statement.bindInt64(index, value.toBool() ? 1 : 0);
        break;
    case ColumnType::Date:
        statement.bindInt64(index, value.toDateTime().toMSecsSinceEpoch());
        break;
    case ColumnType::Blob:
        statement.bindBlob(index, value.toByteArray());
        break;
    }
}

QVariant StoreConnection::readValue(const sqlite::Statement &statement, int column, ColumnType type)
{
    if (statement.isNull(column))
        return {};
    switch (type) {
    case ColumnType::Uuid: {
        const QUuid id = QUuid::fromString(statement.latin1(column));
        return id.isNull() ? QVariant() : QVariant(id);
    }
    case ColumnType::Text: return statement.text(column);
    case ColumnType::Integer: return qlonglong(statement.int64(column));
    case ColumnType::Boolean: return statement.int64(column) != 0;
    case ColumnType::Date: return QDateTime::fromMSecsSinceEpoch(statement.int64(column), Qt::UTC);
    case ColumnType::Blob: return statement.blob(column);
    }
    return {};
}

} // namespace halvern
