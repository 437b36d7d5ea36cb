/*
 * Renames and deletes in two steps: a begin method holds the target, then a commit or confirm acts
 * on it and ends in the matching cancel method, which clears the target on either path. The
 * targets are guarded pointers, so a record destroyed in between reads as null and nothing is
 * done. Selection is replaced only after a delete has been saved.
 */
#include "MainWindowModel.h"

#include "model/values/MacDateGroup.h"
#include "model/media/LocalDataClearing.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"

// Renaming and deleting conversations from the sidebar.
namespace halvern {

void MainWindowModel::beginRename(const QString &id)
{
    ConversationRecord *conversation = findConversation(QUuid(id));
    if (!conversation)
        return;
    m_renameText = conversation->title();
    m_renameTarget = conversation;
    emit renameTargetChanged();
}

void MainWindowModel::commitRename()
{
    // A text of spaces only is not stored; the rename then just closes and the old title stays.
    const QString trimmed = m_renameText.trimmed();
    if (m_renameTarget && !trimmed.isEmpty()) {
        m_renameTarget->setTitle(trimmed);
        // The list is sorted by this time, newest first, so a renamed conversation moves to the
        // top.
        m_renameTarget->setUpdatedAt(QDateTime::currentDateTime());
        PersistenceController::save(*m_context);
    }
    cancelRename();
}

void MainWindowModel::cancelRename()
{
    m_renameTarget = nullptr;
    emit renameTargetChanged();
}

void MainWindowModel::beginDelete(const QString &id)
{
    m_deleteCandidate = findConversation(QUuid(id));
    emit deleteCandidateChanged();
}

void MainWindowModel::confirmDelete()
{
    if (m_deleteCandidate)
        deleteConversation(m_deleteCandidate);
    cancelDelete();
}

void MainWindowModel::cancelDelete()
{
    m_deleteCandidate = nullptr;
    emit deleteCandidateChanged();
}

void MainWindowModel::deleteSelectedItem()
{
    if (!m_selection || m_selection->kind() != MacDestination::Kind::conversation)
        return;
    ConversationRecord *conversation = findConversation(m_selection->conversationID());
    // A blank chat is never offered for deletion here; otherwise this only asks, and
    // confirmDelete() deletes.
    if (!conversation || isBlankConversation(*conversation))
        return;
    m_deleteCandidate = conversation;
    emit deleteCandidateChanged();
}

void MainWindowModel::deleteConversation(ConversationRecord *conversation)
{
    const QUuid id = conversation->id();
    const ClearingServices services = ClearingServices::installed();
    if (services.cancelGeneration)
        services.cancelGeneration(id);
    // Attachment locations and message ids are gathered while the record still exists, as they are
    // needed after it is removed.
    QStringList locations;
    QList<QUuid> messageIDs;
    for (MessageRecord *message : conversation->messages()) {
        for (const auto &attachment : message->attachments())
            locations.append(attachment.location);
        messageIDs.append(message->id());
    }
    const bool wasSelected = m_selection == MacDestination::conversation(id);
    // While the list reloads after the save, the deleted selection must not be refilled with
    // itself: the replacement below excludes it.
    const auto selectionBefore = m_selection;
    m_selection.reset();
    m_context->remove(conversation);
    const bool saved = saveThenDeleteMediaFiles(*m_context, locations);
    // After a failed save the deleted chat's selection simply stands, since the replacement below
    // needs a successful one.
    m_selection = selectionBefore;
    if (saved && services.discardJournal)
        for (const QUuid &messageID : std::as_const(messageIDs))
            services.discardJournal(messageID);
    if (wasSelected && saved)
        startNewConversation(id);
}

} // namespace halvern
