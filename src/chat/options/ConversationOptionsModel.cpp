/*
 * Offers the stored personas as a list and edits one conversation's system prompt. Attaching a
 * conversation saves pending edits on the old one, moves the signal connections and refetches the
 * personas; later context saves that touch personas refetch them again. Prompt edits go straight
 * to the record, whose change signal refreshes the checkmarks, while the write to the store waits
 * until the sheet closes, another conversation is attached or the model is destroyed.
 */
#include "ConversationOptionsModel.h"

#include "ChatView.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/records/PersonaRecord.h"
#include "model/store/ModelContext.h"
#include "platform/log/Log.h"

namespace halvern {

ConversationOptionsModel::ConversationOptionsModel(QObject *parent) : QAbstractListModel(parent) {}

ConversationOptionsModel::~ConversationOptionsModel()
{
    saveEdits();
}

void ConversationOptionsModel::setView(ChatView *view)
{
    if (m_view == view)
        return;
    m_view = view;
    // The view's context and conversation are read once, here; a later switch inside the same view
    // isn't picked up by this call, since an equal view returns early.
    attach(view ? view->modelContext() : nullptr, view ? view->conversation() : nullptr);
    emit viewChanged();
}

void ConversationOptionsModel::setConversation(std::shared_ptr<ModelContext> context, ConversationRecord *conversation)
{
    attach(std::move(context), conversation);
}

void ConversationOptionsModel::attach(std::shared_ptr<ModelContext> context, ConversationRecord *conversation)
{
    // Edits belong to the conversation they were made on.
    saveEdits();
    if (m_context)
        disconnect(m_context.get(), nullptr, this, nullptr);
    if (m_conversation)
        disconnect(m_conversation, nullptr, this, nullptr);
    m_context = std::move(context);
    m_conversation = conversation;
    if (m_context) {
        // The live query: personas added, edited or deleted elsewhere show once saved.
        connect(m_context.get(), &ModelContext::didSave, this, [this] {
            // Saves that wrote no persona are skipped, which spares a fetch for every other save
            // in the same context.
            if (m_context->lastSaveWrote(PersonaRecord::entity()))
                reload();
        });
        connect(m_context.get(), &ModelContext::didRollback, this, &ConversationOptionsModel::reload);
    }
    if (m_conversation) {
        // Hand edits move the checkmarks at once.
        connect(m_conversation, &ConversationRecord::systemPromptChanged, this, [this] {
            emit systemPromptChanged();
            selectionChanged();
        });
    }
    reload();
    emit systemPromptChanged();
    selectionChanged();
}

void ConversationOptionsModel::reload()
{
    QList<PersonaRecord *> fetched;
    if (m_context) {
        try {
            FetchDescriptor oldestFirst;
            oldestFirst.sorted(PersonaRecord::CreatedAt);
            fetched = m_context->fetch<PersonaRecord>(oldestFirst);
        } catch (const StoreError &error) {
            qCWarning(persistenceLog).noquote() << "Persona fetch failed:" << error.localizedDescription();
            // A failed fetch leaves the present list standing, whereas having no context goes on
            // with an empty result and clears it.
            return;
        }
    }
    QList<PersonaRecord *> current;
    // A destroyed persona reads as null here, so it can't match a fetched record and the list is
    // rebuilt.
    for (const QPointer<PersonaRecord> &persona : std::as_const(m_personas))
        current << persona.data();
    // The same records in the same order need no reset, which would make views rebuild their rows;
    // edited fields arrive through onPersonaChanged().
    if (fetched == current)
        return;
    // Taken before the list is cleared. Replacing one of three personas by another resets the rows
    // but leaves the count signal silent.
    const bool countChanges = fetched.size() != m_personas.size();
    beginResetModel();
    m_personas.clear();
    for (PersonaRecord *persona : std::as_const(fetched)) {
        m_personas.append(persona);
        watch(persona);
    }
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void ConversationOptionsModel::watch(PersonaRecord *persona)
{
    // A persona listed again after a reload keeps its one connection per signal.
    for (auto signal : {&PersonaRecord::nameChanged, &PersonaRecord::detailsChanged, &PersonaRecord::promptChanged}) {
        // Qt's unique connections work with member functions, not lambdas, which is why the slot
        // has to find its persona through sender().
        connect(persona, signal, this, &ConversationOptionsModel::onPersonaChanged, Qt::UniqueConnection);
    }
}

// Emits without a role list, meaning all roles: a changed prompt can move the checkmark as well as
// the text. A persona no longer listed matches no row and is ignored.
void ConversationOptionsModel::onPersonaChanged()
{
    const QObject *persona = sender();
    for (int row = 0; row < m_personas.size(); ++row) {
        if (m_personas.at(row).data() == persona)
            emit dataChanged(index(row), index(row));
    }
}

void ConversationOptionsModel::selectionChanged()
{
    // One edit can uncheck one row and check another, so the whole range is announced, for this
    // role alone. An empty list has no valid index to announce.
    if (!m_personas.isEmpty())
        emit dataChanged(index(0), index(int(m_personas.size()) - 1), {IsSelectedRole});
}

int ConversationOptionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_personas.size());
}

QVariant ConversationOptionsModel::data(const QModelIndex &index, int role) const
{
    // A row whose persona has been destroyed but not yet reloaded gives an empty value.
    const PersonaRecord *persona = index.isValid() ? personaAt(index.row()) : nullptr;
    if (!persona)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return persona->name();
    case DetailsRole: return persona->details();
    case IsSelectedRole: return isSelected(*persona);
    }
    return {};
}

QHash<int, QByteArray> ConversationOptionsModel::roleNames() const
{
    return {{NameRole, "name"}, {DetailsRole, "details"}, {IsSelectedRole, "isSelected"}};
}

PersonaRecord *ConversationOptionsModel::personaAt(int row) const
{
    return row >= 0 && row < m_personas.size() ? m_personas.at(row).data() : nullptr;
}

QString ConversationOptionsModel::systemPrompt() const
{
    return m_conversation ? m_conversation->systemPrompt() : QString();
}

bool ConversationOptionsModel::canEdit() const
{
    return m_conversation && !m_conversation->isDeleted();
}

void ConversationOptionsModel::setSystemPrompt(const QString &text)
{
    if (!canEdit() || text == m_conversation->systemPrompt())
        return;
    // Marks the edit for saveEdits(); text equal to the current prompt returns above and causes no
    // save.
    m_unsavedEdits = true;
    m_conversation->setSystemPrompt(text);
}

bool ConversationOptionsModel::isSelected(const PersonaRecord &persona) const
{
    // Selection is not stored but follows from equal text: two personas with the same prompt are
    // both checked, and changing one character by hand unchecks them.
    return m_conversation && persona.prompt() == m_conversation->systemPrompt();
}

void ConversationOptionsModel::applyPersona(int row)
{
    const PersonaRecord *persona = personaAt(row);
    if (!persona || !canEdit())
        return;
    // Works as a toggle: applying the selected persona again clears the prompt.
    setSystemPrompt(isSelected(*persona) ? QString() : persona->prompt());
}

void ConversationOptionsModel::close()
{
    saveEdits();
    if (m_view)
        m_view->setShowingOptions(false);
}

void ConversationOptionsModel::saveEdits()
{
    if (!m_unsavedEdits)
        return;
    // Cleared before saving, so signals raised by the save can't start it again. It also stays
    // cleared when the conversation is deleted or the save fails, so those edits aren't tried
    // again.
    m_unsavedEdits = false;
    // A save that fails is logged and rolled back; the sheet shows no message.
    if (m_context && canEdit() && m_context->hasChanges())
        PersistenceController::save(*m_context);
}

} // namespace halvern
