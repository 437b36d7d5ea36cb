/*
 * Describes the five columns of a persona, builds personas either blank through make() or filled
 * through the setters, and maps a changed column to its signal.
 */
#include "model/records/PersonaRecord.h"

namespace halvern {

const EntityDescriptor &PersonaRecord::entity()
{
    // Same order as the Column enum, whose values are the column numbers used by the accessors and
    // attributeChanged.
    static const EntityDescriptor descriptor{
        "PersonaRecord",
        {
            {"id", ColumnType::Uuid},
            {"name", ColumnType::Text},
            {"details", ColumnType::Text},
            {"prompt", ColumnType::Text},
            {"createdAt", ColumnType::Date},
        },
        &PersonaRecord::make,
    };
    return descriptor;
}

PersonaRecord::PersonaRecord() : StoredRecord(entity(), QUuid()) {}

Record *PersonaRecord::make()
{
    return new PersonaRecord();
}

PersonaRecord::PersonaRecord(const QUuid &id, const QString &name, const QString &details, const QString &prompt,
                             const QDateTime &createdAt)
    : StoredRecord(entity(), id)
{
    setName(name);
    setDetails(details);
    setPrompt(prompt);
    setCreatedAt(createdAt);
}

void PersonaRecord::attributeChanged(int column)
{
    switch (Column(column)) {
    // The id has no property and therefore no signal to emit.
    case Id: break;
    case Name: emit nameChanged(); break;
    case Details: emit detailsChanged(); break;
    case Prompt: emit promptChanged(); break;
    case CreatedAt: emit createdAtChanged(); break;
    }
}

} // namespace halvern
