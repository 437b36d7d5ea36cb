#include "model/search/MessageSearch.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/search/SqlSearchFunctions.h"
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

// For a short needle: each conversation is asked whether any of its messages matches, which
// stops at its first match, so a common letter reads a few messages per conversation instead
// of all of them. Only for a context without pending changes, whose rows are all as stored.
QSet<QUuid> conversationsWithShortNeedle(const QString &needle, ModelContext &context)
{
    const EntityDescriptor &message = MessageRecord::entity();
    const EntityDescriptor &conversation = ConversationRecord::entity();
    const auto column = [](const EntityDescriptor &entity, int index) {
        return StoreConnection::quoted(entity.columns[size_t(index)].name);
    };
    const QString sql = QStringLiteral("SELECT c.%1 FROM %2 c WHERE EXISTS (SELECT 1 FROM %3 m WHERE m.%4 = c.%1 AND %5(m.%6, ?))")
                            .arg(column(conversation, ConversationRecord::Id), StoreConnection::quoted(conversation.name),
                                 StoreConnection::quoted(message.name), column(message, MessageRecord::Conversation),
                                 QLatin1StringView(foldedContainsFunction), column(message, MessageRecord::Content));
    sqlite::Statement &statement = context.connection()->database().cached(sql);
    sqlite::ResetGuard guard(statement);
    statement.bindText(1, needle);
    QSet<QUuid> ids;
    while (statement.step()) {
        const QUuid id = QUuid::fromString(statement.latin1(0));
        if (!id.isNull())
            ids.insert(id);
    }
    return ids;
}

} // namespace

QSet<QUuid> searchConversations(const QString &text, ModelContext &context)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return {};
    try {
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
