#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace halvern {

class MessageRecord;
class ModelContext;

// What undoing a reply's file changes did.
struct UndoOutcome {
    int restored = 0;
    QStringList leftAlone; // files changed since the agent edited them
    QStringList failures;  // files that could not be read or restored

    // The notes of both lists, one per line, for the failure alert; empty when there are none.
    QString alertText() const;
};

// Restores the reply's journalled files (only those in `paths`, when given), leaving alone every
// file changed since the agent's last change. When at least one file came back, the reply gains
// a text part with the undo note, its content becomes the joined text of its parts, and the
// context is saved. Main thread.
UndoOutcome performUndo(const std::optional<QSet<QString>> &paths, ModelContext &context, MessageRecord &message);

// The number of entries in the reply's journal; 0 on any failure. Safe off the main thread.
int journalEntryCount(const QUuid &messageID);

} // namespace halvern
