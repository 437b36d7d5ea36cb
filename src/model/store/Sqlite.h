#pragma once

#include "model/store/StoreError.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace halvern::sqlite {

// One prepared statement. Values bound from Qt types are kept alive until reset().
class Statement {
public:
    Statement(sqlite3 *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) {}
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindText(int index, const QString &value);
    void bindLatin1(int index, QByteArray value);
    void bindBlob(int index, const QByteArray &value);

    // Runs one step: true while a row is available. Throws StoreError.
    bool step();
    // Runs to completion (for writes). Throws StoreError.
    void run();
    // Back to the start with no bindings; always safe to call.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    // Raw UTF-8/ASCII bytes of a text column, valid until the next step or reset.
    QLatin1StringView latin1(int column) const;
    QByteArray blob(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
    std::vector<QByteArray> m_kept;
};

// Resets a statement when leaving scope, whatever happened.
class ResetGuard {
public:
    explicit ResetGuard(Statement &s) : m_s(s) {}
    ~ResetGuard() { m_s.reset(); }
    ResetGuard(const ResetGuard &) = delete;
    ResetGuard &operator=(const ResetGuard &) = delete;

private:
    Statement &m_s;
};

// One connection with a cache of prepared statements.
class Database {
public:
    enum class Access { ReadWrite, ReadOnly };
    // Opens (creating when missing) the file at `path`, or a private in-memory database for
    // ":memory:". Read-only: an existing file only, and a connection only ever used by one
    // thread, which spares it SQLite's lock around every call. Throws StoreError.
    explicit Database(const QString &path, Access access = Access::ReadWrite);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return m_db; }
    // Runs statements without results. Throws StoreError.
    void exec(const QString &sql);
    // Same, ignoring failures (for ROLLBACK after an error).
    void execQuietly(const char *sql) noexcept;
    // A prepared statement for `sql`, prepared once per connection.
    Statement &cached(const QString &sql);
    // A statement that is not cached (schema checks).
    std::unique_ptr<Statement> prepare(const QString &sql);
    bool inTransaction() const;
    StoreError error(int code) const;
    // Reads the file through a memory map of up to `bytes` (0: plain reads). A map that cannot
    // be had leaves plain reads, which give the same rows.
    void setMapSize(qint64 bytes) noexcept;

private:
    sqlite3 *m_db = nullptr;
    QHash<QString, std::shared_ptr<Statement>> m_statements;
};

// A read transaction while in scope: every statement in it reads one state of the file, and
// they take and release the file's lock once, not each (which costs more than a short read).
class ReadTransaction {
public:
    explicit ReadTransaction(Database &db) : m_db(db) { m_db.exec(QStringLiteral("BEGIN")); }
    ~ReadTransaction() { m_db.execQuietly("COMMIT"); }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    Database &m_db;
};

// Runs `work` in a write transaction taken at once (BEGIN IMMEDIATE), so two writers never
// both read and then wait on each other: committed when `work` returns, rolled back when it or
// the commit throws, the exception passed on. Gives what `work` returns.
template<typename Work>
decltype(auto) inWriteTransaction(Database &db, Work &&work)
{
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            std::forward<Work>(work)();
            db.exec(QStringLiteral("COMMIT"));
        } else {
            auto result = std::forward<Work>(work)();
            db.exec(QStringLiteral("COMMIT"));
            return result;
        }
    } catch (...) {
        db.execQuietly("ROLLBACK");
        throw;
    }
}

} // namespace halvern::sqlite
