/*
 * Lists the stored personas by creation time and keeps the rows in step with the context. A save
 * or rollback triggers reload(), which resets the model if the set or order of records changed;
 * edits to a listed record arrive through its own signals and refresh just that row. The editors
 * made here share the context, so their saves come back through the same path. Rows are guarded
 * pointers, since a record can be destroyed before the next reload.
 */
#include "settings/pages/PersonaLibraryModel.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/PersonaRecord.h"
#include "model/store/ModelContext.h"
#include "platform/log/Log.h"

#include <QQmlEngine>

namespace halvern {

PersonaLibraryModel::PersonaLibraryModel(std::shared_ptr<ModelContext> context, QObject *parent)
    : QAbstractListModel(parent), m_context(std::move(context))
{
    // The live query: whatever is saved (an editor, the chat's options, the seed) or rolled back shows.
    connect(m_context.get(), &ModelContext::didSave, this, &PersonaLibraryModel::reload);
    connect(m_context.get(), &ModelContext::didRollback, this, &PersonaLibraryModel::reload);
    reload();
}

int PersonaLibraryModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant PersonaLibraryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PersonaRecord *persona = m_rows.at(index.row());
    // The record of this row has been destroyed and the list not yet reloaded; the row shows empty
    // values until then.
    if (!persona)
        return {};
    switch (role) {
    // Taken from m_rows again because `persona` is a pointer to const, which cannot become a
    // QObject pointer that QML may write through.
    case PersonaRole: return QVariant::fromValue(static_cast<QObject *>(m_rows.at(index.row()).data()));
    case Qt::DisplayRole:
    case NameRole: return persona->name();
    case SubtitleRole: return subtitle(*persona);
    }
    return {};
}

QHash<int, QByteArray> PersonaLibraryModel::roleNames() const
{
    return {{PersonaRole, "persona"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}};
}

PersonaRecord *PersonaLibraryModel::personaAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).data() : nullptr;
}

QString PersonaLibraryModel::subtitle(const PersonaRecord &persona)
{
    return persona.details().isEmpty() ? persona.prompt() : persona.details();
}

void PersonaLibraryModel::reload()
{
    QList<PersonaRecord *> records;
    try {
        FetchDescriptor all;
        all.sorted(PersonaRecord::CreatedAt);
        records = m_context->fetch<PersonaRecord>(all);
    } catch (const StoreError &error) {
        qCWarning(persistenceLog).noquote() << "Persona list fetch failed:" << error.localizedDescription();
        // The previous rows stay, so a failed fetch does not empty the page.
        return;
    }
    QList<PersonaRecord *> current;
    for (const auto &row : std::as_const(m_rows))
        current << row.data();
    // Compares pointers and their order, not the fields, so a save that merely changed texts
    // causes no reset and the view keeps its delegates. A destroyed record reads as null here,
    // differs from what was fetched and so forces the reset.
    if (records == current)
        return;
    beginResetModel();
    m_rows.clear();
    for (PersonaRecord *record : records) {
        m_rows.append(record);
        // Records that stay listed are connected again at each reset; without UniqueConnection one
        // edit would then call the slot several times. That flag works with member functions, not
        // with lambdas.
        for (auto signal : {&PersonaRecord::nameChanged, &PersonaRecord::detailsChanged, &PersonaRecord::promptChanged})
            connect(record, signal, this, &PersonaLibraryModel::onRecordChanged, Qt::UniqueConnection);
    }
    endResetModel();
    emit countChanged();
}

void PersonaLibraryModel::onRecordChanged()
{
    // sender() is valid only while a signal is being delivered, so this slot must not be called
    // directly. Rows dropped from the list are not disconnected; for their records rowOf() gives
    // -1 and nothing is emitted.
    const int row = rowOf(qobject_cast<PersonaRecord *>(sender()));
    if (row >= 0)
        emit dataChanged(index(row), index(row), {NameRole, SubtitleRole});
}

int PersonaLibraryModel::rowOf(const PersonaRecord *record) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i) == record)
            return i;
    }
    return -1;
}

PersonaEditorModel *PersonaLibraryModel::makeEditor(int row)
{
    PersonaRecord *persona = personaAt(row);
    if (!persona)
        return nullptr;
    auto *editor = new PersonaEditorModel(m_context, persona);
    // The editor has no parent, so the JavaScript collector deletes it once QML holds no more
    // references. It keeps its own share of the context and can outlive this list.
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

PersonaEditorModel *PersonaLibraryModel::makeNewEditor()
{
    auto *editor = new PersonaEditorModel(m_context, nullptr);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

void PersonaLibraryModel::remove(int row)
{
    // A stale or out-of-range row gives null here and removes nothing.
    PersonaRecord *persona = personaAt(row);
    if (!persona)
        return;
    m_context->remove(persona);
    PersistenceController::save(*m_context);
    // A save that wrote nothing (or failed and rolled back) still lists the store's state.
    reload();
}

} // namespace halvern
