/*
 * Wraps an SQLite connection and its prepared statements, turning failures to open, prepare, step
 * or exec into StoreError. Database compiles a statement, either cached by its SQL text or owned
 * by the caller, who binds parameters counted from 1, steps, and reads columns counted from 0. A
 * cached statement is shared by everyone who asks for the same text, so it must be reset before
 * its next use.
 */
#include "model/store/Sqlite.h"

#include <sqlite3.h>

namespace halvern::sqlite {

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

void Statement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bindText(int index, const QString &value)
{
    // SQLITE_STATIC makes SQLite read these bytes in place. When m_kept grows, the QByteArrays
    // move but their heap data stays put, so earlier bindings still point to it.
    m_kept.push_back(value.toUtf8());
    const QByteArray &utf8 = m_kept.back();
    // constData() is never null, so an empty text stays an empty text, not NULL.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

void Statement::bindLatin1(int index, QByteArray value)
{
    m_kept.push_back(std::move(value));
    const QByteArray &bytes = m_kept.back();
    sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
}

void Statement::bindBlob(int index, const QByteArray &value)
{
    m_kept.push_back(value);
    const QByteArray &bytes = m_kept.back();
    // A non-null pointer with length 0 stores an empty blob, which is not NULL.
    sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw StoreError::fromSqlite(sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    // Bindings are cleared before the bytes they point to are released. The result of
    // sqlite3_reset is ignored because it repeats the failure of the last step.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_kept.clear();
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const
{
    // The text call comes first: it settles the UTF-8 form whose length sqlite3_column_bytes then
    // gives.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QLatin1StringView Statement::latin1(int column) const
{
    // As a blob: the bytes where they lie. As text, SQLite copies every value read from the
    // file to end it with a NUL, which costs more than the reading when scanning message texts.
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QLatin1StringView(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite gives a null pointer for an empty blob; this returns an empty but non-null array.
    // NULL yields the same, so ask isNull first.
    return size > 0 ? QByteArray(data, size) : QByteArray("", 0);
}

Database::Database(const QString &path, Access access)
{
    const QByteArray name = path.toUtf8();
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        // The destructor does not run when the constructor throws, so the handle is closed here,
        // after its message and code were read.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw StoreError::fromSqlite(code, QStringLiteral("Cannot open %1: %2").arg(path, message));
    }
    sqlite3_extended_result_codes(m_db, 1);
}

Database::~Database()
{
    m_statements.clear(); // finalize before closing
    // If a caller still holds a statement from prepare(), the v2 close is deferred until that
    // statement is finalized.
    sqlite3_close_v2(m_db);
}

void Database::exec(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw StoreError::fromSqlite(sqlite3_extended_errcode(m_db), text);
    }
}

void Database::execQuietly(const char *sql) noexcept
{
    sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

void Database::setMapSize(qint64 bytes) noexcept
{
    execQuietly((QByteArray("PRAGMA mmap_size = ") + QByteArray::number(bytes)).constData());
}

Statement &Database::cached(const QString &sql)
{
    // Keyed by the exact text, and entries stay until the connection closes, so varying values
    // belong in bindings. The shared_ptr keeps each Statement at a fixed address when the hash
    // grows, so returned references stay valid.
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.insert(sql, std::shared_ptr<Statement>(prepare(sql)));
    return *it.value();
}

std::unique_ptr<Statement> Database::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                      nullptr);
    if (rc != SQLITE_OK)
        throw error(rc);
    return std::make_unique<Statement>(m_db, stmt);
}

bool Database::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

// Reads the connection's latest error and not `code`, so it must be called before anything else
// uses the connection.
StoreError Database::error(int code) const
{
    Q_UNUSED(code);
    return StoreError::fromSqlite(sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
}

} // namespace halvern::sqlite
