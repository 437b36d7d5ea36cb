#include "UndoFileChanges.h"

#include "codepanel/JournalIndex.h"

#include "agent/codetools/FileChangeStore.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/MessageRecord.h"
#include "platform/i18n/Localization.h"

namespace halvern {

QString UndoOutcome::alertText() const
{
    return (leftAlone + failures).join(QLatin1Char('\n'));
}

UndoOutcome performUndo(const std::optional<QSet<QString>> &paths, ModelContext &context, MessageRecord &message)
{
    const FileChangeStore::RevertResult reverted = FileChangeStore::revert(message.id(), paths);
    UndoOutcome outcome{reverted.reverted, reverted.changed, reverted.failed};
    if (outcome.restored > 0) {
        QList<MessagePart> parts = message.parts();
        // A reply without parts keeps its text ahead of the note.
        if (parts.isEmpty())
            parts << MessagePart(message.content());
        parts << MessagePart(localizedFormat(QStringLiteral("workspace.undo.note"), {qint64(outcome.restored)}));
        message.setParts(parts);
        message.setContent(MessagePart::joinedText(parts));
        // A failed save is logged and rolled back there; the files stay restored.
        PersistenceController::save(context);
    }
    return outcome;
}

int journalEntryCount(const QUuid &messageID)
{
    return int(journalEntries(messageID).size());
}

} // namespace halvern
