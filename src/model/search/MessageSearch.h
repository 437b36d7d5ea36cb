#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

namespace halvern {

class ModelContext;

// Ids of the conversations owning a message whose content contains the trimmed search text,
// ignoring case and diacritics ("cafe" finds "CAFÉ crème"). The store does the matching (through
// its folded trigram index) and only the owners of matches are read; no message becomes a record. Blank text gives the empty set without touching the store;
// a failing fetch gives the empty set.
QSet<QUuid> searchConversations(const QString &text, ModelContext &context);

} // namespace halvern
