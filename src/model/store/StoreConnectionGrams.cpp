// The index of short needles past its creation: how far it holds the rows, keeping it complete
// as rows are saved, and filling a store far behind in the background.

#include "model/store/StoreConnection.h"

#include "model/search/SqlSearchFunctions.h"

#include <algorithm>

namespace halvern {

QString StoreConnection::gramIndexProgressQuery(int entity, int column) const
{
    const QString table = gramIndexTable(entity, column);
    if (table.isEmpty())
        return {};
    return QStringLiteral("SELECT (SELECT upto FROM %1), (SELECT max(rowid) FROM %2)")
        .arg(heldRowsTable(table), quoted(m_schema.entities[size_t(entity)]->name));
}

GramIndexFiller::Statements StoreConnection::gramIndexStatements(int entity, int column) const
{
    const QString table = gramIndexTable(entity, column);
    const EntityDescriptor &source = *m_schema.entities[size_t(entity)];
    const QString col = quoted(source.columns[size_t(column)].name);
    // The rows past the held ones, which no trigger indexes yet.
    return {gramIndexProgressQuery(entity, column),
            QStringLiteral("SELECT rowid, %1(%2) FROM %3 WHERE rowid BETWEEN ? AND ? AND %2 IS NOT NULL")
                .arg(QLatin1StringView(gramsFunction), col, quoted(source.name)),
            QStringLiteral("INSERT INTO %1(rowid, folded) VALUES (?, ?)").arg(quoted(table.toUtf8().constData())),
            GramIndexFiller::markStatement(heldRowsTable(table))};
}

void StoreConnection::startFillingBehindIndexes()
{
    for (auto it = m_gramTables.cbegin(); it != m_gramTables.cend(); ++it) {
        const auto [held, newest] = GramIndexFiller::progress(m_db, gramIndexProgressQuery(it.key().first, it.key().second));
        if (held < newest)
            m_fillers.push_back(std::make_unique<GramIndexFiller>(m_path, gramIndexStatements(it.key().first, it.key().second)));
    }
}

bool StoreConnection::isFillingGramIndex() const
{
    return std::any_of(m_fillers.begin(), m_fillers.end(), [](const auto &filler) { return filler->isRunning(); });
}

void StoreConnection::extendCompleteGramIndexes(int entity, const std::vector<qint64> &sortedRowids)
{
    const QString source = quoted(m_schema.entities[size_t(entity)]->name);
    for (auto it = m_gramTables.cbegin(); it != m_gramTables.cend(); ++it) {
        if (it.key().first != entity)
            continue;
        const QString upto = heldRowsTable(it.value());
        qint64 held = 0;
        {
            sqlite::Statement &statement = m_db.cached(QStringLiteral("SELECT upto FROM %1").arg(upto));
            sqlite::ResetGuard guard(statement);
            if (!statement.step())
                continue;
            held = statement.int64(0);
        }
        const auto past = std::upper_bound(sortedRowids.begin(), sortedRowids.end(), held);
        const qint64 newRows = qint64(sortedRowids.end() - past);
        if (newRows == 0)
            continue;
        // Counting stops one row past the new ones: a store far behind is not walked.
        qint64 rowsPast = 0;
        {
            sqlite::Statement &statement = m_db.cached(
                QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE rowid > ? LIMIT ?)").arg(source));
            sqlite::ResetGuard guard(statement);
            statement.bindInt64(1, held);
            statement.bindInt64(2, newRows + 1);
            if (statement.step())
                rowsPast = statement.int64(0);
        }
        if (rowsPast != newRows)
            continue; // behind: the filler takes these rows with the others
        sqlite::Statement &mark = m_db.cached(GramIndexFiller::markStatement(upto));
        sqlite::ResetGuard guard(mark);
        mark.bindInt64(1, sortedRowids.back());
        mark.run();
    }
}

} // namespace halvern
