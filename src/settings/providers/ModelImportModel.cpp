/*
 * Offers a provider's models as a searchable list with ticks and emits the ticked ones for import.
 * The models stay in their given order in m_models; m_shown lists the indices that match the
 * search, and m_ticked holds ids rather than rows, so ticks survive a change of filter. Row
 * numbers coming from the view count shown rows and must go through m_shown. refilter() rebuilds
 * that mapping, while the tick methods leave it alone and announce changed roles.
 */
#include "settings/providers/ModelImportModel.h"

#include "model/search/TextFolding.h"
#include "platform/i18n/Localization.h"

namespace halvern {

namespace {
QString categoryWord(ProviderCategory category)
{
    // The raw value is part of the translation key, so changing it means changing the key in the
    // translations too.
    return localized(QStringLiteral("category.") + rawValue(category));
}
} // namespace

ModelImportModel::ModelImportModel(QString providerName, ProviderCategory category, QList<ModelOption> models,
                                   QSet<QString> tickedIDs, QObject *parent)
    : QAbstractListModel(parent), m_providerName(std::move(providerName)), m_category(category),
      m_models(std::move(models)), m_ticked(std::move(tickedIDs))
{
    // Fills m_shown, which starts empty; without this call no rows would show before the first
    // search.
    refilter();
}

int ModelImportModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ModelImportModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    // Two steps from row to model: with m_shown {0, 2, 5}, row 1 is m_models[2].
    const ModelOption &model = m_models.at(m_shown.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return model.name;
    case ModelIDRole: return model.id;
    case VisionRole: return model.supportsVision;
    case ReasoningRole: return model.supportsReasoning;
    case TickedRole: return m_ticked.contains(model.id);
    }
    return {};
}

QHash<int, QByteArray> ModelImportModel::roleNames() const
{
    return {{ModelIDRole, "modelID"}, {NameRole, "name"}, {VisionRole, "supportsVision"},
            {ReasoningRole, "supportsReasoning"}, {TickedRole, "ticked"}};
}

QString ModelImportModel::title() const
{
    return localized(QStringLiteral("models.select.") + rawValue(m_category));
}

QString ModelImportModel::subtitle() const
{
    return localizedFormat(QStringLiteral("models.section.fmt"), {m_providerName, categoryWord(m_category)});
}

void ModelImportModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    refilter();
}

QString ModelImportModel::statusText() const
{
    return localizedFormat(QStringLiteral("provider.import.status"), {shownCount(), tickedCount()});
}

QString ModelImportModel::importButtonText() const
{
    const QString label = localized(QStringLiteral("common.import"));
    // Counts distinct ticked ids, those hidden by the search included: three give the label
    // followed by "(3)".
    return m_ticked.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label).arg(m_ticked.size());
}

QList<ModelOption> ModelImportModel::tickedModels() const
{
    QList<ModelOption> out;
    // Walks the models rather than the set, because a QSet has no order: the result keeps the
    // list's order. Ticked models hidden by the search are included, and an id that no model
    // carries yields nothing.
    for (const ModelOption &model : m_models) {
        if (m_ticked.contains(model.id))
            out << model;
    }
    return out;
}

void ModelImportModel::setTicked(int row, bool ticked)
{
    if (row < 0 || row >= m_shown.size())
        return;
    const QString id = m_models.at(m_shown.at(row)).id;
    // Setting the state a row already has emits nothing, so a check box bound to TickedRole can
    // write its value back without starting a loop.
    if (ticked == m_ticked.contains(id))
        return;
    if (ticked)
        m_ticked.insert(id);
    else
        m_ticked.remove(id);
    // A duplicated id (the provider client drops them, a caller might not) ticks every row of it.
    emit dataChanged(index(0), index(int(m_shown.size()) - 1), {TickedRole});
    emit tickedChanged();
    emit statusTextChanged();
}

void ModelImportModel::tickShown()
{
    // Adds to the ticks already there: searching, ticking all, then searching for something else
    // and ticking again collects both groups.
    for (int i : std::as_const(m_shown))
        m_ticked.insert(m_models.at(i).id);
    // With no rows the last index would be index(-1), which is invalid, so no range is announced.
    if (!m_shown.isEmpty())
        emit dataChanged(index(0), index(int(m_shown.size()) - 1), {TickedRole});
    emit tickedChanged();
    emit statusTextChanged();
}

void ModelImportModel::untickShown()
{
    // Goes by the ids of the shown rows; models filtered out keep their ticks unless they share an
    // id with a shown one.
    for (int i : std::as_const(m_shown))
        m_ticked.remove(m_models.at(i).id);
    if (!m_shown.isEmpty())
        emit dataChanged(index(0), index(int(m_shown.size()) - 1), {TickedRole});
    emit tickedChanged();
    emit statusTextChanged();
}

void ModelImportModel::importTicked()
{
    if (m_ticked.isEmpty())
        return;
    // Changes nothing here: the ticks and the filter stay as they are after the signal.
    emit imported(tickedModels());
}

void ModelImportModel::refilter()
{
    // Case- and diacritic-insensitive, as the platform's localised comparison.
    const std::string needle = foldText(m_searchText.trimmed());
    // Indices are collected in ascending order, so the shown rows keep the order of m_models and
    // two results can be compared directly.
    QList<int> shown;
    for (int i = 0; i < m_models.size(); ++i) {
        const ModelOption &model = m_models.at(i);
        // A match in either the id or the name is enough. A search of blanks alone is empty after
        // trimming and shows every model.
        if (needle.empty() || foldedContains(model.id.toStdString(), needle)
            || foldedContains(model.name.toStdString(), needle))
            shown << i;
    }
    // Typing that leaves the same matches causes no reset, so the view keeps its scroll position.
    if (shown == m_shown)
        return;
    beginResetModel();
    m_shown = shown;
    endResetModel();
    emit shownChanged();
    emit statusTextChanged();
}

} // namespace halvern
