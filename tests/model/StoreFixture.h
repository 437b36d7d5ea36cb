/*
 * Builds records with fixed default times and wraps a store file on disk so that tests can look at
 * it from outside the model code. newConversation() and newMessage() return records that belong to
 * no context until a test inserts them. StoreFile reaches the file in two ways: open() goes
 * through ModelContainer, while query(), plan() and count() use short-lived raw SQLite connections
 * and so see only what has been committed.
 */
#pragma once

#include "model/records/ConversationRecord.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/PersonaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QTemporaryDir>

#include <sqlite3.h>

namespace halvern::test {

inline QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// `created` fills both time arguments. Its default lies 377 ms before that of newMessage(), so by
// default a message is later than its conversation.
inline std::unique_ptr<ConversationRecord> newConversation(const QString &title = QStringLiteral("Chat"),
                                                           qint64 created = 1700000000123)
{
    return std::make_unique<ConversationRecord>(QUuid::createUuid(), title, std::nullopt, QString(),
                                                QStringLiteral("medium"), QString(), at(created), at(created));
}

inline std::unique_ptr<MessageRecord> newMessage(ConversationRecord *conversation, const QString &content = QStringLiteral("hi"),
                                                 qint64 created = 1700000000500)
{
    return std::make_unique<MessageRecord>(QUuid::createUuid(), MessageRole::user, content, at(created), false,
                                           conversation);
}

// A store file in a fresh temporary folder, opened and reopened on demand.
class StoreFile {
public:
    // The folder is removed together with this object, which therefore has to outlive whatever has
    // the store open.
    QString path() const { return m_dir.filePath(QStringLiteral("HalvernLocal.store")); }
    std::shared_ptr<ModelContainer> open() const { return ModelContainer::open(path(), storeSchema()); }

    // Runs one SQL statement on a separate raw connection and returns the first column of the
    // first row as text ("" for none).
    QString query(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        // Without SQLITE_OPEN_CREATE the file must exist already, so open() has to have run
        // before.
        sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *stmt = nullptr;
        QString out;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
                out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        } else {
            out = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        }
        // Finalized first, since sqlite3_close() refuses a connection that still has a statement.
        // After a failed prepare the statement is null and finalizing it does nothing.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }
    // How SQLite would run `sql` (EXPLAIN QUERY PLAN), one step per line.
    QString plan(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        QStringList steps;
        // Only the plan is produced, `sql` itself is not run. Column 3 of each result row is the
        // readable description of the step.
        if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                steps << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return steps.join(u'\n');
    }
    int count(const char *table) const
    {
        return query(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1StringView(table))).toInt();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace halvern::test
