#include "model/search/StoredMessageSearch.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/search/SearchGrams.h"
#include "model/search/TextFolding.h"
#include "model/store/GramIndexFiller.h"
#include "model/store/ParallelReads.h"
#include "model/store/StoreConnection.h"
#include "platform/async/CancelToken.h"

#include <algorithm>

namespace halvern {

namespace {

std::string_view columnText(const sqlite::Statement &statement, int column)
{
    const QLatin1StringView text = statement.latin1(column);
    return std::string_view(text.data(), size_t(text.size()));
}

// The quoted names of what a search reads.
struct MessageTable {
    QString table = StoreConnection::quoted(MessageRecord::entity().name);
    QString id = StoreConnection::quoted(MessageRecord::entity().columns[size_t(MessageRecord::Id)].name);
    QString owner = StoreConnection::quoted(MessageRecord::entity().columns[size_t(MessageRecord::Conversation)].name);
    QString content = StoreConnection::quoted(MessageRecord::entity().columns[size_t(MessageRecord::Content)].name);
};

QString conversationTable()
{
    return StoreConnection::quoted(ConversationRecord::entity().name);
}

QList<QByteArray> conversationIds(sqlite::Database &db)
{
    sqlite::Statement &statement = db.cached(
        QStringLiteral("SELECT %1 FROM %2").arg(StoreConnection::quoted(ConversationRecord::entity().columns[0].name), conversationTable()));
    sqlite::ResetGuard guard(statement);
    QList<QByteArray> ids;
    while (statement.step()) {
        const QLatin1StringView raw = statement.latin1(0);
        ids.append(QByteArray(raw.data(), raw.size()));
    }
    return ids;
}

qint64 conversationCount(sqlite::Database &db)
{
    sqlite::Statement &statement = db.cached(QStringLiteral("SELECT count(*) FROM %1").arg(conversationTable()));
    sqlite::ResetGuard guard(statement);
    return statement.step() ? statement.int64(0) : 0;
}

// The first and last rowid of the messages; an empty range for none.
std::pair<qint64, qint64> rowRange(sqlite::Database &db, const MessageTable &messages)
{
    // Two subqueries: SQLite finds a lone min() or max() in the rowid tree, both at once by a scan.
    sqlite::Statement &range = db.cached(QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(messages.table));
    sqlite::ResetGuard guard(range);
    if (range.step() && !range.isNull(0))
        return {range.int64(0), range.int64(1)};
    return {0, -1};
}

// Whether the index of short needles holds every stored message in this state of the store.
bool gramIndexComplete(sqlite::Database &db, const QString &progressQuery)
{
    const auto [held, newest] = GramIndexFiller::progress(db, progressQuery);
    return held >= newest;
}

// The rowids of the stored messages to pass over, sorted.
std::vector<qint64> skippedRows(sqlite::Database &db, const MessageTable &messages, const QSet<QByteArray> &ids)
{
    std::vector<qint64> rows;
    if (ids.isEmpty())
        return rows;
    sqlite::Statement &statement = db.cached(QStringLiteral("SELECT rowid FROM %1 WHERE %2 = ?").arg(messages.table, messages.id));
    for (const QByteArray &id : ids) {
        sqlite::ResetGuard guard(statement);
        statement.bindLatin1(1, id);
        if (statement.step())
            rows.push_back(statement.int64(0));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// What each way of reading shares.
struct Reading {
    const StoredMessageSearch &search;
    const MessageTable &messages;
    const std::vector<qint64> &skipped;

    bool isSkipped(qint64 rowid) const { return !skipped.empty() && std::binary_search(skipped.begin(), skipped.end(), rowid); }
    void checkCancelled() const
    {
        if (search.cancelled && search.cancelled->load(std::memory_order_relaxed))
            throw Cancelled();
    }
};

// Each part asks every parts-th conversation for its messages until one holds the needle.
void findByConversation(const Reading &reading, const std::vector<sqlite::Database *> &databases, int parts,
                        std::vector<QSet<QByteArray>> &found)
{
    const MessageTable &messages = reading.messages;
    const QList<QByteArray> ids = conversationIds(*databases[0]);
    const QString owned = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE %3 = ?").arg(messages.content, messages.table, messages.owner);
    ParallelReads::run(databases, parts, [&](sqlite::Database &db, int part) {
        sqlite::Statement &statement = db.cached(owned);
        for (qsizetype i = part; i < ids.size(); i += parts) {
            reading.checkCancelled();
            sqlite::ResetGuard guard(statement);
            statement.bindLatin1(1, ids.at(i));
            while (statement.step())
                if (!reading.isSkipped(statement.int64(0)) && foldedContains(columnText(statement, 1), reading.search.folded)) {
                    found[size_t(part)].insert(ids.at(i));
                    break;
                }
        }
    });
}

// Each part reads its own range of rows in order, skipping the texts of conversations it found.
void findByRows(const Reading &reading, const std::vector<sqlite::Database *> &databases, int parts,
                std::pair<qint64, qint64> rows, std::vector<QSet<QByteArray>> &found)
{
    const MessageTable &messages = reading.messages;
    const qint64 span = (rows.second - rows.first) / parts + 1;
    const QString ranged = QStringLiteral("SELECT rowid, %1, %2 FROM %3 WHERE rowid BETWEEN ? AND ? AND %1 IS NOT NULL")
                               .arg(messages.owner, messages.content, messages.table);
    ParallelReads::run(databases, parts, [&](sqlite::Database &db, int part) {
        sqlite::Statement &statement = db.cached(ranged);
        sqlite::ResetGuard guard(statement);
        statement.bindInt64(1, rows.first + part * span);
        statement.bindInt64(2, std::min(rows.second, rows.first + (part + 1) * span - 1));
        QSet<QByteArray> &mine = found[size_t(part)];
        for (int read = 0; statement.step(); ++read) {
            if (read % 1024 == 0)
                reading.checkCancelled();
            const std::string_view id = columnText(statement, 1);
            if (mine.contains(QByteArray::fromRawData(id.data(), qsizetype(id.size()))) || reading.isSkipped(statement.int64(0)))
                continue;
            if (foldedContains(columnText(statement, 2), reading.search.folded))
                mine.insert(QByteArray(id.data(), qsizetype(id.size())));
        }
    });
}

// The owners of the messages an index lists for the needle. A few are read row by row; for
// many, a row read costs more than its owner's place in the owner index: each conversation's
// entries there are walked until one is listed, and no message row is read at all.
void findByIndex(const Reading &reading, sqlite::Database &db, const QString &indexTable, const QString &match,
                 QSet<QByteArray> &found)
{
    const MessageTable &messages = reading.messages;
    const QString idx = StoreConnection::quoted(indexTable.toUtf8().constData());
    std::vector<qint64> listed;
    {
        sqlite::Statement &statement = db.cached(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?").arg(idx));
        sqlite::ResetGuard guard(statement);
        statement.bindText(1, match);
        while (statement.step())
            if (!reading.isSkipped(statement.int64(0)))
                listed.push_back(statement.int64(0));
    }
    reading.checkCancelled();
    if (listed.empty())
        return;
    // Rows read one by one cost about this many owner-index entries each.
    constexpr qsizetype rowReadCost = 50;
    const qsizetype conversations = qsizetype(conversationCount(db));
    const std::pair<qint64, qint64> rows = rowRange(db, messages);
    if (qsizetype(listed.size()) * rowReadCost < rows.second - rows.first + 1 || conversations == 0) {
        sqlite::Statement &owner = db.cached(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ? AND %1 IS NOT NULL").arg(messages.owner, messages.table));
        for (size_t i = 0; i < listed.size(); ++i) {
            if (i % 1024 == 0)
                reading.checkCancelled();
            sqlite::ResetGuard guard(owner);
            owner.bindInt64(1, listed[i]);
            if (owner.step()) {
                const std::string_view id = columnText(owner, 0);
                found.insert(QByteArray(id.data(), qsizetype(id.size())));
            }
        }
        return;
    }
    std::sort(listed.begin(), listed.end());
    sqlite::Statement &owned = db.cached(QStringLiteral("SELECT rowid FROM %1 WHERE %2 = ?").arg(messages.table, messages.owner));
    for (const QByteArray &id : conversationIds(db)) {
        reading.checkCancelled();
        sqlite::ResetGuard guard(owned);
        owned.bindLatin1(1, id);
        while (owned.step())
            if (std::binary_search(listed.begin(), listed.end(), owned.int64(0))) {
                found.insert(id);
                break;
            }
    }
}

// The MATCH expression of an index for the folded needle: the short-needle index's one gram for
// one or two characters, else the trigram index's quoted phrase; with the table that answers it
// (none while the index of short needles is incomplete).
std::pair<QString, QString> indexQuery(const StoredMessageSearch &search, bool gramsReady)
{
    if (const auto gram = gramToken(search.folded))
        return {gramsReady ? search.gramTable : QString(), QLatin1Char('"') + QString::fromStdString(*gram) + QLatin1Char('"')};
    QString phrase = QString::fromStdString(search.folded);
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return {search.trigramTable, QLatin1Char('"') + phrase + QLatin1Char('"')};
}

} // namespace

StoredMessageSearch StoredMessageSearch::forStore(const StoreConnection &store, std::string folded)
{
    StoredMessageSearch search;
    search.folded = std::move(folded);
    const int entity = store.entityIndex(MessageRecord::entity());
    search.trigramTable = store.searchIndexTable(entity, MessageRecord::Content);
    search.gramTable = store.gramIndexTable(entity, MessageRecord::Content);
    search.gramProgress = store.gramIndexProgressQuery(entity, MessageRecord::Content);
    return search;
}

// Three ways to the owners of the messages that hold a needle. An index lists the messages that
// hold it, each of whose owners is then read: quick while few do, slow when most do (every
// message is read out of order). Asking each conversation for its first matching message reads,
// per conversation, about as many messages as it takes to meet the needle, out of order (through
// the owner index): quick when most messages hold it. One pass over the table reads every
// message in order, skipping the texts of conversations already found: for a store without its
// indexes, or whose index of short needles is not complete yet. The first messages of the
// table tell how common the needle is.
QSet<QUuid> StoredMessageSearch::run(const std::vector<sqlite::Database *> &databases) const
{
    // Messages read to tell how common the needle is, and how many messages in order cost about
    // as much as one read out of order.
    constexpr int sample = 1000;
    constexpr double outOfOrderCost = 3;
    // Below this many messages' worth of reading, starting other threads costs more than it saves.
    constexpr double worthParts = 10000;
    const MessageTable messages;
    sqlite::Database &db = *databases[0];
    const std::vector<qint64> skippedRowids = skippedRows(db, messages, skipped);
    const Reading reading{*this, messages, skippedRowids};
    const bool gramsReady = !gramTable.isEmpty() && gramToken(folded) && gramIndexComplete(db, gramProgress);

    int sampled = 0;
    int holding = 0;
    {
        sqlite::Statement &first = db.cached(QStringLiteral("SELECT %1 FROM %2 LIMIT %3").arg(messages.content, messages.table).arg(sample));
        sqlite::ResetGuard guard(first);
        for (; first.step(); ++sampled)
            holding += foldedContains(columnText(first, 0), folded) ? 1 : 0;
    }
    if (sampled == 0)
        return {};
    const double conversations = double(conversationCount(db));
    const std::pair<qint64, qint64> rows = rowRange(db, messages);
    const double rowCount = double(rows.second - rows.first + 1);
    const double messagesPerConversation = rowCount / std::max(conversations, 1.0);
    const double share = double(holding) / sampled;
    const auto [indexTable, match] = indexQuery(*this, gramsReady);
    // In messages read in order: asking each conversation reads about 1 / share messages of
    // each out of order; an index lists share * rows messages, whose owners cost a read out of
    // order each while few, or a walk over the owner index (a fifth of a read per entry).
    const double perConversationWork = conversations * std::min(share > 0 ? 1 / share : messagesPerConversation, messagesPerConversation) * outOfOrderCost;
    const double indexWork = std::min(share * rowCount * outOfOrderCost, rowCount / 5);
    const bool byConversation = indexTable.isEmpty() ? share * messagesPerConversation >= outOfOrderCost : perConversationWork < indexWork;

    std::vector<QSet<QByteArray>> found;
    if (!byConversation && !indexTable.isEmpty()) {
        found.resize(1);
        findByIndex(reading, db, indexTable, match, found[0]);
    } else {
        const double work = byConversation ? perConversationWork : rowCount;
        const int parts = work < worthParts ? 1 : int(databases.size());
        found.resize(size_t(parts));
        if (byConversation)
            findByConversation(reading, databases, parts, found);
        else
            findByRows(reading, databases, parts, rows, found);
    }
    QSet<QUuid> result;
    for (const QSet<QByteArray> &some : found)
        for (const QByteArray &id : some)
            if (const QUuid uuid = QUuid::fromString(QLatin1StringView(id)); !uuid.isNull())
                result.insert(uuid);
    return result;
}

} // namespace halvern
