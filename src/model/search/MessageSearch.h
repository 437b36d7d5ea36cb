#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

namespace halvern {

class ModelContext;

// Ids of the conversations owning a message whose content contains the trimmed search text,
// ignoring case and diacritics ("cafe" finds "CAFÉ crème"). The store's indexes (folded trigrams,
// and the grams of needles of one or two characters) find the messages of a rare needle; a
// common one is met in the first messages of every conversation. No message becomes a record.
// Blank text gives the empty set without touching the store; a failing fetch gives the empty set.
QSet<QUuid> searchConversations(const QString &text, ModelContext &context);

// How many messages one short-needle search adds at most to the index of short needles (about
// a tenth of a second's work), so that a store the index is far behind never stalls a search.
inline constexpr qint64 gramCatchUpRows = 2000;

} // namespace halvern
