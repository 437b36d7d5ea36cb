#include "model/search/MessageSearch.h"

#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"

namespace halvern {

QSet<QUuid> searchConversations(const QString &text, ModelContext &context)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return {};
    // Only the owning conversation of each match is read: no record is made for a match.
    QList<QVariant> owners;
    try {
        FetchDescriptor descriptor;
        descriptor.whereOp(MessageRecord::Content, FetchDescriptor::Op::FoldedContains, needle);
        owners = context.fetchValues(MessageRecord::entity(), MessageRecord::Conversation, descriptor);
    } catch (const StoreError &) {
        return {};
    }
    QSet<QUuid> ids;
    for (const QVariant &owner : std::as_const(owners))
        if (owner.isValid())
            ids.insert(owner.toUuid());
    return ids;
}

} // namespace halvern
