#include "model/search/MessageSearch.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/search/StoredMessageSearch.h"
#include "model/search/TextFolding.h"
#include "model/store/ModelContext.h"
#include "model/store/ParallelReads.h"
#include "model/store/StoreConnection.h"
#include "platform/async/InBackground.h"

#include <QScopeGuard>

#include <atomic>
#include <optional>

namespace halvern {

namespace {

// A message of the context that the store does not hold as the context sees it.
struct UnsavedMessage {
    std::optional<QUuid> conversation;
    QString content;
};

// What a search takes from the context's thread before it reads: the stored state it reads
// (connections in read transactions begun then) and the unsaved messages as they were then.
struct PreparedSearch {
    // The answer, when it needs no reading (blank needle, failure, a store in memory).
    std::optional<QSet<QUuid>> answered;
    StoredMessageSearch stored;
    std::vector<StoreReaders::Lease> readers;
    std::vector<UnsavedMessage> unsaved;
    QSet<QUuid> deletedConversations;
    // Set by the caller's token, on the caller's thread; read by the reading.
    std::atomic<bool> cancelled{false};
};

// The stored matches with the unsaved messages' own: what a plain scan of the messages as the
// context sees them finds.
QSet<QUuid> merged(const PreparedSearch &search, QSet<QUuid> found)
{
    for (const UnsavedMessage &message : search.unsaved) {
        if (!message.conversation || found.contains(*message.conversation))
            continue;
        const QByteArray text = message.content.toUtf8();
        if (foldedContains(std::string_view(text.constData(), size_t(text.size())), search.stored.folded))
            found.insert(*message.conversation);
    }
    // A conversation being deleted takes its stored messages with it.
    found.subtract(search.deletedConversations);
    return found;
}

std::shared_ptr<PreparedSearch> prepare(const QString &text, ModelContext &context)
{
    auto search = std::make_shared<PreparedSearch>();
    // A needle that folds to nothing (blank, or a lone combining mark) is in no text.
    std::string folded = foldText(text.trimmed());
    if (folded.empty()) {
        search->answered.emplace();
        return search;
    }
    try {
        StoreConnection &store = *context.connection();
        search->stored = StoredMessageSearch::forStore(store, std::move(folded));
        const ModelContext::Unsaved unsaved = context.unsaved(MessageRecord::entity());
        for (const QUuid &id : unsaved.replacedRows)
            search->stored.skipped.insert(StoreConnection::uuidBytes(id));
        search->unsaved.reserve(size_t(unsaved.records.size()));
        for (const Record *record : unsaved.records) {
            const auto *message = static_cast<const MessageRecord *>(record);
            search->unsaved.push_back({message->conversationID(), message->content()});
        }
        search->deletedConversations = context.pendingDeletes(ConversationRecord::entity());
        if (store.readers()) {
            search->readers = store.readers()->begin(ParallelReads::partsFor(store));
        } else {
            // No other connection can open a store in memory: it is read here and now.
            const sqlite::ReadTransaction transaction(store.database());
            search->answered = merged(*search, search->stored.run({&store.database()}));
        }
    } catch (const StoreError &) {
        search->answered.emplace();
    }
    return search;
}

// Reads what `prepare` left to read, on any thread. Throws Cancelled.
QSet<QUuid> run(PreparedSearch &search)
{
    if (search.answered)
        return *search.answered;
    // The read transactions end with the reading.
    const auto release = qScopeGuard([&search] { search.readers.clear(); });
    std::vector<sqlite::Database *> databases;
    for (StoreReaders::Lease &lease : search.readers)
        databases.push_back(&lease.database());
    try {
        return merged(search, search.stored.run(databases));
    } catch (const StoreError &) {
        return {};
    }
}

} // namespace

QSet<QUuid> searchConversations(const QString &text, ModelContext &context)
{
    const std::shared_ptr<PreparedSearch> search = prepare(text, context);
    return run(*search);
}

QCoro::Task<QSet<QUuid>> searchConversationsInBackground(const QString &text, ModelContext &context, CancelToken cancel)
{
    const std::shared_ptr<PreparedSearch> search = prepare(text, context);
    if (search->answered)
        co_return *search->answered;
    // The token (an object of this thread) stays here; the reading sees a flag of its own.
    search->stored.cancelled = &search->cancelled;
    cancel.onCancel(cancel.state(), [weak = std::weak_ptr<PreparedSearch>(search)] {
        if (const auto live = weak.lock())
            live->cancelled = true;
    });
    auto reading = inBackground([search] { return run(*search); });
    QSet<QUuid> found = co_await reading;
    cancel.throwIfCancelled();
    co_return found;
}

} // namespace halvern
