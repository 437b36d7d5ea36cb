#include "model/search/MessageSearch.h"

#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"

namespace halvern {

QSet<QUuid> searchConversations(const QString &text, ModelContext &context)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return {};
    QList<MessageRecord *> messages;
    try {
        FetchDescriptor descriptor;
        descriptor.whereOp(MessageRecord::Content, FetchDescriptor::Op::FoldedContains, needle);
        messages = context.fetch<MessageRecord>(descriptor);
    } catch (const StoreError &) {
        return {};
    }
    QSet<QUuid> ids;
    for (const MessageRecord *message : std::as_const(messages))
        if (const auto conversation = message->conversationID())
            ids.insert(*conversation);
    return ids;
}

} // namespace halvern
