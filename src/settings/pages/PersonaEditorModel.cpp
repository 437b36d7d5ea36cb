/*
 * Holds the text typed for one persona apart from its record until it is saved. The constructor
 * fills the copies from the record, the setters change the copies and emit entryChanged, which
 * also refreshes canSave, and save() validates them, writes them into a new or existing record and
 * commits the context. When the record is gone or the commit fails, the reason lands in m_error,
 * where it stays until another message replaces it or dismissError() clears it.
 */
#include "settings/pages/PersonaEditorModel.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/PersonaRecord.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"

#include <QUuid>

namespace halvern {

// m_isNew is settled here because m_persona is a QPointer and turns null when the record is
// destroyed; testing the pointer later could not tell a new persona from a deleted one.
PersonaEditorModel::PersonaEditorModel(std::shared_ptr<ModelContext> context, PersonaRecord *persona, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_persona(persona), m_isNew(persona == nullptr)
{
    if (persona) {
        m_name = persona->name();
        m_details = persona->details();
        m_prompt = persona->prompt();
    }
}

QString PersonaEditorModel::titleKey() const
{
    return m_isNew ? QStringLiteral("persona.add") : QStringLiteral("persona.edit");
}

void PersonaEditorModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit entryChanged();
}

void PersonaEditorModel::setDetails(const QString &details)
{
    if (details == m_details)
        return;
    m_details = details;
    emit entryChanged();
}

void PersonaEditorModel::setPrompt(const QString &prompt)
{
    if (prompt == m_prompt)
        return;
    m_prompt = prompt;
    emit entryChanged();
}

bool PersonaEditorModel::isValid(const QString &name, const QString &prompt)
{
    // Trimming serves the test alone: a prompt of "  hi " passes and keeps its spaces.
    return !name.trimmed().isEmpty() && !prompt.trimmed().isEmpty();
}

bool PersonaEditorModel::save()
{
    if (!canSave())
        return false;
    const QString name = m_name.trimmed();
    const QString details = m_details.trimmed();
    if (m_isNew) {
        // m_isNew stays true afterwards, so a retry after a failed save inserts a fresh record
        // with another UUID and a later creation time.
        m_context->insert(std::make_unique<PersonaRecord>(QUuid::createUuid(), name, details, m_prompt,
                                                          QDateTime::currentDateTimeUtc()));
    } else {
        if (!m_persona) {
            // The persona went away while its sheet was open: nothing left to write into.
            setError(localized(QStringLiteral("persona.error.gone")));
            return false;
        }
        m_persona->setName(name);
        m_persona->setDetails(details);
        m_persona->setPrompt(m_prompt);
    }
    if (PersistenceController::save(*m_context))
        return true;
    // The store rolled back (a new persona left the context, an edit got its stored values
    // back); the copies here still hold what was typed, so a second try writes it again.
    const auto &error = m_context->lastError();
    setError(error ? error->localizedDescription() : localized(QStringLiteral("persona.error.save")));
    return false;
}

void PersonaEditorModel::dismissError()
{
    setError(QString());
}

void PersonaEditorModel::setError(const QString &message)
{
    // A second failure with the same text emits nothing, as the message is already showing.
    if (message == m_error)
        return;
    m_error = message;
    emit errorMessageChanged();
}

} // namespace halvern
