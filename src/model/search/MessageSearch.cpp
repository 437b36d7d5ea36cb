#include "model/search/MessageSearch.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/search/TextFolding.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreConnection.h"


namespace halvern {

namespace {

// Fewer folded characters than a trigram: the index cannot answer, every message text is read.
bool isShortNeedle(const QString &needle)
{
    return QString::fromStdString(foldText(needle)).toUcs4().size() < 3;
}

std::string_view columnText(const sqlite::Statement &statement, int column)
{
    const QLatin1StringView text = statement.latin1(column);
    return std::string_view(text.data(), size_t(text.size()));
}

// For a short needle the index cannot help: message texts are read. Where most conversations
// hold the needle (a common letter), asking each conversation for its first matching message
// reads a few messages per conversation. Where few do, that would read every message out of
// order, so once a sample of conversations shows it, the rest is one pass over the table in
// its own order instead. Only for a context without pending changes, whose rows are all as
// stored.
QSet<QUuid> conversationsWithShortNeedle(const QString &needle, ModelContext &context)
{
    constexpr int sample = 64;
    const EntityDescriptor &message = MessageRecord::entity();
    const EntityDescriptor &conversation = ConversationRecord::entity();
    const QString owner = StoreConnection::quoted(message.columns[size_t(MessageRecord::Conversation)].name);
    const QString content = StoreConnection::quoted(message.columns[size_t(MessageRecord::Content)].name);
    const QString table = StoreConnection::quoted(message.name);
    const std::string folded = foldText(needle);
    sqlite::Database &db = context.connection()->database();

    QSet<QByteArray> found;
    QSet<QByteArray> asked;
    {
        sqlite::Statement &conversations = db.cached(QStringLiteral("SELECT %1 FROM %2")
                                                         .arg(StoreConnection::quoted(conversation.columns[0].name),
                                                              StoreConnection::quoted(conversation.name)));
        sqlite::Statement &messages = db.cached(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(content, table, owner));
        sqlite::ResetGuard guard(conversations);
        while (conversations.step()) {
            if (asked.size() == sample && found.size() * 2 < asked.size())
                break; // few conversations match: read the table in one pass below
            const QLatin1StringView raw = conversations.latin1(0);
            const QByteArray id(raw.data(), raw.size());
            asked.insert(id);
            sqlite::ResetGuard inner(messages);
            messages.bindLatin1(1, id);
            while (messages.step())
                if (foldedContains(columnText(messages, 0), folded)) {
                    found.insert(id);
                    break;
                }
        }
        if (asked.size() < sample || found.size() * 2 >= asked.size())
            asked.clear(); // every conversation was asked
    }
    if (!asked.isEmpty()) {
        sqlite::Statement &all = db.cached(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IS NOT NULL").arg(owner, content, table));
        sqlite::ResetGuard guard(all);
        while (all.step()) {
            const std::string_view id = columnText(all, 0);
            const QByteArray key = QByteArray::fromRawData(id.data(), qsizetype(id.size()));
            if (asked.contains(key) || found.contains(key))
                continue;
            if (foldedContains(columnText(all, 1), folded))
                found.insert(QByteArray(id.data(), qsizetype(id.size())));
        }
    }
    QSet<QUuid> ids;
    for (const QByteArray &id : std::as_const(found))
        if (const QUuid uuid = QUuid::fromString(QLatin1StringView(id)); !uuid.isNull())
            ids.insert(uuid);
    return ids;
}

} // namespace

QSet<QUuid> searchConversations(const QString &text, ModelContext &context)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return {};
    try {
        // Either way much of the file is read.
        context.connection()->mapFileForScans();
        if (!context.hasChanges() && isShortNeedle(needle))
            return conversationsWithShortNeedle(needle, context);
        // Only the owning conversation of each match is read: no record is made for a match.
        FetchDescriptor descriptor;
        descriptor.whereOp(MessageRecord::Content, FetchDescriptor::Op::FoldedContains, needle);
        const QList<QVariant> owners = context.fetchValues(MessageRecord::entity(), MessageRecord::Conversation, descriptor);
        QSet<QUuid> ids;
        for (const QVariant &owner : owners)
            if (owner.isValid())
                ids.insert(owner.toUuid());
        return ids;
    } catch (const StoreError &) {
        return {};
    }
}

} // namespace halvern
