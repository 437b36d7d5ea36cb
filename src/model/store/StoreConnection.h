#pragma once

#include "model/store/EntityDescriptor.h"
#include "model/store/GramIndexFiller.h"
#include "model/store/Sqlite.h"
#include "model/store/StoreReaders.h"
#include "model/store/StreamedText.h"
#include "model/store/WalCheckpointer.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QVariant>

#include <array>
#include <memory>
#include <vector>

namespace halvern {

// The SQLite connection of one store with its schema: opens or creates the file, checks that it
// is a store of ours, and holds the prepared statements of every record type. Shared by the
// contexts of the store, which keep it alive while they live.
class StoreConnection {
public:
    static constexpr const char *memoryPath = ":memory:";

    // Opens the store at `path` (or an in-memory one), in WAL mode with foreign keys on, creating
    // the schema in an empty file. Throws StoreError: Damaged when the file is no database, is
    // corrupt or holds a schema that is not this one.
    StoreConnection(const QString &path, Schema schema, const StoreOptions &options = {});

    const Schema &schema() const { return m_schema; }
    const QString &path() const { return m_path; }
    bool isInMemory() const { return m_path == QLatin1StringView(memoryPath); }
    sqlite::Database &database() { return m_db; }
    // Whether opening read every page for damage (see wantsFullCheckAtOpening).
    bool checkedEveryPage() const { return m_checkedEveryPage; }
    // What copies the log back into the file; none in memory.
    const WalCheckpointer *checkpointer() const { return m_checkpointer.get(); }

    // Position of an entity in the schema (its slot in per-entity tables), or -1.
    int entityIndex(const EntityDescriptor &entity) const;

    // Statements of one entity; writes never replace an existing row.
    sqlite::Statement &insertStatement(int entity);
    sqlite::Statement &updateStatement(int entity);
    sqlite::Statement &deleteStatement(int entity);
    // "SELECT <all columns> FROM <table>" followed by `tail` (WHERE/ORDER BY of our own making).
    sqlite::Statement &selectStatement(int entity, const QString &tail);

    // The folded trigram index of a column marked searchIndex (an FTS5 table whose rowids are
    // the entity's rowids), or an empty text.
    QString searchIndexTable(int entity, int column) const;
    // Its index of short needles: an FTS5 table of the folded text's grams (SearchGrams.h) under
    // the same rowids, or an empty text. It holds the rows up to the rowid its held-rows table
    // names: every row once it is complete, which saves then keep it; a store far behind (made
    // before it, or restored) is filled in the background (GramIndexFiller).
    QString gramIndexTable(int entity, int column) const;
    // A statement with one row of two values: the last rowid that index holds and the entity's
    // newest rowid (NULL for none). Readable through any connection of the file.
    QString gramIndexProgressQuery(int entity, int column) const;
    // The statements that fill that index in the background.
    GramIndexFiller::Statements gramIndexStatements(int entity, int column) const;
    // Whether the filling of a far-behind index of short needles is still running (tests).
    bool isFillingGramIndex() const;

    // The connections that read this store off the main thread; none for a store in memory.
    const std::shared_ptr<StoreReaders> &readers() const { return m_readers; }
    // What saves the streamed columns' text as it grows, off this thread; none in memory.
    StreamedTextWriter *streamedText() const { return m_streamedText.get(); }
    // The rows whose streamed text the opening completed from pieces a run left behind.
    const std::vector<QUuid> &foldedAtOpening() const { return m_foldedAtOpening; }

    // Whether rows of the entity feed a search index, and so must be passed to
    // indexInsertedRows() after they are inserted.
    bool hasSearchIndex(int entity) const;
    // Adds the rows just inserted (by rowid, within the open transaction) to the entity's search
    // indexes. Every inserted row must be passed exactly once, before any update or delete of it
    // in the same transaction. Sorts `rowids`. Throws StoreError.
    void indexInsertedRows(int entity, std::vector<qint64> &rowids);

    // Binds one value of a column of the given type (absent binds NULL).
    static void bindValue(sqlite::Statement &statement, int index, ColumnType type, const QVariant &value);
    // Reads one column of the current row as the in-memory value of its type.
    static QVariant readValue(const sqlite::Statement &statement, int column, ColumnType type);

    // Copies the whole write-ahead log into the file and empties it, waiting (up to the busy
    // time-out) for other connections. For the end of the process: the next opening then has no
    // log to read back. Throws StoreError.
    void emptyLog();
    static constexpr int emptyLogWaitMs = 250;
    // The bytes of the file a scan maps (0: none): the reads of much of the file (a search's
    // scan of every message, through readers()) take far fewer steps through a map. The store's
    // own connection is not mapped, so the lookups of the launch keep no pages resident.
    qint64 mmapSize() const { return m_mmapSize; }

    static QString quoted(const char *identifier);
    // The stored text of an id: upper-case, hyphenated, no braces.
    static QByteArray uuidBytes(const QUuid &id);

private:
    void configure(const StoreOptions &options);
    void quickCheck();
    // Reads through a map of the options' mmapSize bytes, or plain reads.
    void setMapped(bool mapped);
    void ensureSearchIndexes();
    void ensurePresenceIndexes();
    void ensureSearchIndex(const EntityDescriptor &entity, int column);
    struct SearchIndexKind;
    static const SearchIndexKind trigramIndex;
    static const SearchIndexKind gramIndex;
    // Makes (or finds) one index of the column; its table's name.
    QString ensureSearchIndex(const EntityDescriptor &entity, int column, const SearchIndexKind &kind);
    void createOrCheckSchema();
    void createSchema();
    void checkTable(const EntityDescriptor &entity);
    static QString indexFill(const QString &table, const EntityDescriptor &entity, int column, const QString &function,
                             bool behind);
    // The quoted name of the one-row table that says up to which row an index that is behind holds.
    static QString heldRowsTable(const QString &table);
    // Moves the held-rows mark of each index of short needles past the rows just inserted when
    // they are all the rows it lacks, so the fill that follows indexes them.
    void extendCompleteGramIndexes(int entity, const std::vector<qint64> &sortedRowids);
    void startFillingBehindIndexes();

    QString m_path;
    Schema m_schema;
    qint64 m_mmapSize = 0;
    int m_busyTimeoutMs = 0;
    bool m_mapped = false;
    bool m_checkedEveryPage = false;
    sqlite::Database m_db;
    std::vector<QString> m_selectPrefix;
    QHash<QPair<int, int>, QString> m_searchTables;
    QHash<QPair<int, int>, QString> m_gramTables;
    // Per entity: the statements that add a range of rowids to each of its search indexes.
    std::vector<std::vector<QString>> m_indexFills;
    // Per entity, prepared on first use: insert, update, delete.
    std::vector<std::array<sqlite::Statement *, 3>> m_writes;
    std::shared_ptr<StoreReaders> m_readers;
    // Last, so it is detached before the connection closes.
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    // After it, so a fill still running stops first.
    std::vector<std::unique_ptr<GramIndexFiller>> m_fillers;
    std::vector<QUuid> m_foldedAtOpening;
    // Last: what is still queued is written before the connection closes.
    std::unique_ptr<StreamedTextWriter> m_streamedText;
};

} // namespace halvern
