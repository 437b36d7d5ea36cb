#pragma once

#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

namespace halvern {

class ModelContext;

// Ids of the conversations owning a message whose content contains the trimmed search text,
// ignoring case and diacritics ("cafe" finds "CAFÉ crème"), as the context sees its messages:
// stored ones as they were when the search began, unsaved ones (a streaming reply) as they
// are, matched in memory. The store's indexes (folded trigrams, and the grams of needles of
// one or two characters once that index is complete) find the messages of a rare needle; a
// common one is met in the first messages of every conversation. No message becomes a record.
// Blank text, and text that folds to nothing (a lone accent), give the empty set without
// touching the store; a failing read gives the empty set.
QSet<QUuid> searchConversations(const QString &text, ModelContext &context);

// The same read off the calling thread, on connections of its own: only the look at the
// context's unsaved messages is done on the calling thread, at once. Cancelling the token stops
// the reading early and throws Cancelled.
QCoro::Task<QSet<QUuid>> searchConversationsInBackground(const QString &text, ModelContext &context, CancelToken cancel);

} // namespace halvern
