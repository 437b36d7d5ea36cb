/*
 * Lists the providers of one category for a view and starts the actions on them. Rows hold a
 * guarded pointer to the record and a remembered flag for its key, so other values are read live
 * from the record. Saves and rollbacks of the context lead to reload, which resets the model only
 * when the set or order of records changed; changes inside a record arrive by its own signals.
 * Deleting takes two steps, a request that remembers the candidate and a confirmation. Editors
 * share the context, so what they save comes back through the same reload.
 */
#include "settings/providers/ProviderListModel.h"

#include "model/account/AccountStore.h"
#include "model/keychain/KeychainStore.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/ProviderDeletion.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"
#include "settings/providers/ProviderEditorModel.h"
#include "ui/providers/ProviderLogo.h"

#include <QLocale>
#include <QQmlEngine>

namespace halvern {

ProviderListModel::ProviderListModel(std::shared_ptr<ModelContext> context, ProviderCategory category, QObject *parent)
    : QAbstractListModel(parent), m_context(std::move(context)), m_category(category)
{
    // The live query: whatever is saved (by an editor, the seed, a delete) or rolled back shows.
    connect(m_context.get(), &ModelContext::didSave, this, &ProviderListModel::reload);
    connect(m_context.get(), &ModelContext::didRollback, this, &ProviderListModel::reload);
    // Titles are announced through textsChanged, and of the row values just the two roles named
    // below are refreshed. The empty check matters because the last index would otherwise be built
    // from row -1.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        emit textsChanged();
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SummaryRole, EnableLabelRole});
    });
    reload();
}

int ProviderListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows exist under the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProviderListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    // The record can be destroyed before a reload drops its row; the guarded pointer is null then
    // and the row answers with empty values.
    const ProviderRecord *record = row.record;
    if (!record)
        return {};
    switch (role) {
    case ProviderRole: return QVariant::fromValue(static_cast<QObject *>(row.record.data()));
    case Qt::DisplayRole:
    case NameRole: return record->name();
    case SummaryRole: return modelSummary(*record);
    // Taken from the row, not the keychain, so painting a row does not cost a key read.
    // refreshKeys brings it up to date.
    case HasKeyRole: return row.hasKey;
    case IsEnabledRole: return record->isEnabled();
    case CanDeleteRole: return !AccountStore::isBuiltInProvider(record->id());
    case EnableLabelRole: return localizedFormat(QStringLiteral("provider.enable.named %@"), {record->name()});
    // This role and LogoRole make the same choice from the same three values, so the address and
    // the asset belong together.
    case IconURLRole: return ProviderLogo::choose(record->iconURL(), record->baseURL(), record->kind()).iconURL;
    case LogoRole:
        return ProviderLogo::assetSource(ProviderLogo::choose(record->iconURL(), record->baseURL(), record->kind()).asset);
    }
    return {};
}

QHash<int, QByteArray> ProviderListModel::roleNames() const
{
    return {{ProviderRole, "provider"}, {NameRole, "name"}, {SummaryRole, "summary"}, {HasKeyRole, "hasKey"},
            {IsEnabledRole, "isEnabled"}, {CanDeleteRole, "canDelete"}, {EnableLabelRole, "enableLabel"},
            {IconURLRole, "iconURL"}, {LogoRole, "logo"}};
}

QString ProviderListModel::title() const
{
    return localized(QStringLiteral("provider.list.title.") + rawValue(m_category));
}

QString ProviderListModel::emptyTitle() const
{
    return localized(QStringLiteral("provider.list.empty.") + rawValue(m_category));
}

QString ProviderListModel::emptySymbol() const
{
    switch (m_category) {
    case ProviderCategory::chat: return QStringLiteral("bubble.left.and.bubble.right");
    case ProviderCategory::image: return QStringLiteral("photo");
    case ProviderCategory::video: return QStringLiteral("video");
    }
    return {};
}

QString ProviderListModel::deleteCandidateName() const
{
    return m_deleteCandidate ? m_deleteCandidate->name() : QString();
}

ProviderRecord *ProviderListModel::providerAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record.data() : nullptr;
}

QString ProviderListModel::modelSummary(const ProviderRecord &provider)
{
    QStringList names;
    for (const ModelOption &model : provider.models())
        names << model.name;
    if (names.isEmpty())
        return QString();
    return localizedList(names);
}

bool ProviderListModel::readHasKey(const ProviderRecord &record)
{
    return !KeychainStore::read(record.credentialID()).isEmpty();
}

void ProviderListModel::reload()
{
    QList<ProviderRecord *> records;
    // A failed fetch leaves the present rows standing instead of showing an empty list.
    try {
        FetchDescriptor all;
        all.sorted(ProviderRecord::CreatedAt);
        records = m_context->fetch<ProviderRecord>(all);
    } catch (const StoreError &error) {
        qCWarning(persistenceLog).noquote() << "Provider list fetch failed:" << error.localizedDescription();
        return;
    }
    QList<ProviderRecord *> listed;
    for (ProviderRecord *record : records) {
        if (record->category() == m_category)
            listed << record;
    }
    // The same records in the same order need no reset, so flipping a switch, which saves and so
    // comes back here, does not make the view rebuild its rows. A destroyed record counts as null
    // in this list and therefore forces the reset.
    QList<ProviderRecord *> current;
    for (const Row &row : std::as_const(m_rows))
        current << row.record.data();
    if (listed == current)
        return;

    // Known flags are carried over, so the keychain is read just for records that are new to the
    // list. A destroyed record is entered under null, so a new record at the same address cannot
    // inherit its flag.
    QHash<const ProviderRecord *, bool> knownKeys;
    for (const Row &row : std::as_const(m_rows))
        knownKeys.insert(row.record.data(), row.hasKey);
    beginResetModel();
    m_rows.clear();
    for (ProviderRecord *record : listed) {
        const auto known = knownKeys.constFind(record);
        m_rows.append({record, known != knownKeys.constEnd() ? *known : readHasKey(*record)});
        watch(record);
    }
    endResetModel();
    emit countChanged();
}

// Qt::UniqueConnection works with member functions but not with lambdas, which is why the signals
// go to onRecordChanged and the record is found there through sender().
void ProviderListModel::watch(ProviderRecord *record)
{
    // Unique connections: a record listed again after a reload is not watched twice.
    for (auto signal : {&ProviderRecord::nameChanged, &ProviderRecord::modelsChanged, &ProviderRecord::isEnabledChanged,
                        &ProviderRecord::iconURLChanged, &ProviderRecord::baseURLChanged, &ProviderRecord::kindChanged,
                        &ProviderRecord::credentialIDChanged}) {
        connect(record, signal, this, &ProviderListModel::onRecordChanged, Qt::UniqueConnection);
    }
}

void ProviderListModel::onRecordChanged()
{
    recordChanged(qobject_cast<ProviderRecord *>(sender()));
}

// A record that has left the list stays connected while it lives; rowOf then gives -1 and nothing
// is emitted. With no roles named, dataChanged covers the whole row, but hasKey still comes from
// the remembered flag.
void ProviderListModel::recordChanged(ProviderRecord *record)
{
    const int row = rowOf(record);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

int ProviderListModel::rowOf(const ProviderRecord *record) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).record == record)
            return i;
    }
    return -1;
}

void ProviderListModel::setEnabled(int row, bool enabled)
{
    ProviderRecord *record = providerAt(row);
    // An unchanged value ends here, so a view that writes back what it just read causes no save.
    if (!record || record->isEnabled() == enabled)
        return;
    record->setIsEnabled(enabled);
    // No store saves by itself here: the switch is written at once, as every settings row is.
    PersistenceController::save(*m_context);
}

// Nothing is deleted yet: the record is remembered by pointer, not by row, so a reload between
// request and confirmation cannot shift the choice to another provider.
void ProviderListModel::requestDelete(int row)
{
    ProviderRecord *record = providerAt(row);
    if (!record || AccountStore::isBuiltInProvider(record->id()))
        return;
    m_deleteCandidate = record;
    emit deleteCandidateChanged();
}

void ProviderListModel::cancelDelete()
{
    if (!m_deleteCandidate)
        return;
    m_deleteCandidate = nullptr;
    emit deleteCandidateChanged();
}

bool ProviderListModel::confirmDelete()
{
    // The candidate is copied, cleared and announced before the deletion, so deleteCandidateName
    // no longer reads the record when it goes. The rows are not touched here; they follow when the
    // context reports a save.
    ProviderRecord *record = m_deleteCandidate;
    m_deleteCandidate = nullptr;
    emit deleteCandidateChanged();
    if (!record)
        return false;
    return deleteProvider(*m_context, record);
}

// A changed key sends no signal to this model, so this has to be called after one. Rows whose flag
// stays the same emit nothing: if one of three keys was added, one row is announced.
void ProviderListModel::refreshKeys()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        if (!row.record)
            continue;
        const bool hasKey = readHasKey(*row.record);
        if (hasKey != row.hasKey) {
            row.hasKey = hasKey;
            emit dataChanged(index(i), index(i), {HasKeyRole});
        }
    }
}

// Each call builds a separate editor without a parent. The QML engine owns it and may collect it
// once nothing refers to it, so C++ callers must not delete it.
ProviderEditorModel *ProviderListModel::makeEditor(int row)
{
    ProviderRecord *record = providerAt(row);
    if (!record)
        return nullptr;
    auto *editor = new ProviderEditorModel(m_context, record, m_category);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

ProviderEditorModel *ProviderListModel::makeNewEditor()
{
    // The null record makes this an editor for a new provider, which takes this list's category.
    auto *editor = new ProviderEditorModel(m_context, nullptr, m_category);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

} // namespace halvern
