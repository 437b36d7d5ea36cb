/*
 * Presents the store's stories as flat rows with a parallel list of heading keys, and runs the
 * rename and delete dialogs over them. A change in the store or the search text leads to a full
 * rebuild that filters, groups and flattens. A dialog holds its target session from begin until
 * commit or cancel; committing starts a detached task on the store and closes the dialog at once,
 * so a failure arrives later through m_actionError. These tasks never touch the rows, which change
 * when the store emits sessionsChanged.
 */
#include "RoleplayStoryListModel.h"

#include "RoleplayStoryGroups.h"

#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/store/RoleplayStore.h"

namespace halvern {

RoleplayStoryListModel::RoleplayStoryListModel(RoleplayStore &store, QObject *parent)
    : QAbstractListModel(parent), m_store(store)
{
    connect(&store, &RoleplayStore::sessionsChanged, this, &RoleplayStoryListModel::rebuild);
    // Stories the store already holds sent their signal before the connection existed, so the
    // first fill is done by hand.
    rebuild();
}

int RoleplayStoryListModel::rowCount(const QModelIndex &parent) const
{
    // Qt expects a flat list to report no children under a valid parent.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RoleplayStoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RoleplaySession &session = m_rows.at(index.row());
    const JSONObject config = session.roleplayConfig();
    // The player is never shown: the row names the story's characters.
    const QList<RoleplayParticipant> characters = RoleplaySession::characterParticipants(config);
    switch (role) {
    case storyIDRole: return session.id();
    case titleRole: return session.title();
    case namesRole: {
        QStringList names;
        for (const RoleplayParticipant &character : characters)
            names << character.name();
        return localizedList(names);
    }
    case avatarNameRole: return characters.isEmpty() ? QString() : characters.first().name();
    case avatarRole: return characters.isEmpty() ? QString() : characters.first().avatar();
    case hasAvatarRole: return !characters.isEmpty();
    case storyModeRole: return RoleplaySession::isStoryMode(config);
    // rebuild appends to both lists together, so the key at a row belongs to the story at that
    // row.
    case groupKeyRole: return m_groupKeys.value(index.row());
    }
    return {};
}

QHash<int, QByteArray> RoleplayStoryListModel::roleNames() const
{
    return {{storyIDRole, "storyID"}, {titleRole, "title"},       {namesRole, "names"},
            {avatarNameRole, "avatarName"}, {avatarRole, "avatar"}, {hasAvatarRole, "hasAvatar"},
            {storyModeRole, "storyMode"}, {groupKeyRole, "groupKey"}};
}

void RoleplayStoryListModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    // Sent before the rebuild, so a listener that reads the rows here still sees those of the old
    // text.
    emit searchTextChanged();
    rebuild();
}

void RoleplayStoryListModel::rebuild()
{
    const int before = count();
    beginResetModel();
    m_rows.clear();
    m_groupKeys.clear();
    const QList<RoleplaySession> kept = RoleplayStoryGroups::filtered(m_store.sessions(), m_searchText);
    for (const RoleplayStoryGroup &group : RoleplayStoryGroups::groupedStories(kept)) {
        const QString key = RoleplayStoryGroups::headerKey(group.first);
        for (const RoleplaySession &session : group.second) {
            m_rows.append(session);
            m_groupKeys.append(key);
        }
    }
    endResetModel();
    // Only a different number of rows is announced: five stories reordered to five reset the model
    // but send no countChanged.
    if (before != count())
        emit countChanged();
}

std::optional<RoleplaySession> RoleplayStoryListModel::storyOf(const QString &storyID) const
{
    return m_store.session(storyID);
}

void RoleplayStoryListModel::setRenameText(const QString &text)
{
    if (m_renameText == text)
        return;
    m_renameText = text;
    emit actionsChanged();
}

void RoleplayStoryListModel::setActionError(const QString &text)
{
    // There is no equality check as in setRenameText, so the same error text occurring twice is
    // announced twice.
    m_actionError = text;
    emit actionsChanged();
}

void RoleplayStoryListModel::beginRename(const QString &storyID)
{
    // An id the store does not know leaves an already open rename as it is.
    const std::optional<RoleplaySession> story = storyOf(storyID);
    if (!story)
        return;
    m_renameText = story->title();
    m_renameTarget = story;
    emit actionsChanged();
}

void RoleplayStoryListModel::commitRename()
{
    // A blank title sends no request; the dialog just closes.
    const QString title = m_renameText.trimmed();
    if (m_renameTarget && !title.isEmpty()) {
        const QString storyID = m_renameTarget->id();
        RoleplayStore *store = &m_store;
        // The task can outlive this model, so it holds a QPointer and tests it after the await.
        // The store is held by plain pointer and must outlive the task.
        QPointer<RoleplayStoryListModel> self(this);
        launchDetached(
            [store, self, storyID, title](CancelToken) -> QCoro::Task<> {
                try {
                    QCoro::Task<> renaming = store->renameSession(storyID, title);
                    co_await std::move(renaming);
                } catch (...) {
                    if (self)
                        self->setActionError(describeError(std::current_exception()));
                }
            },
            QStringLiteral("story rename"));
    }
    // Closes the dialog without waiting for the service. The task has its own copies of the id and
    // title, so clearing the target does not disturb it.
    cancelRename();
}

void RoleplayStoryListModel::cancelRename()
{
    if (!m_renameTarget)
        return;
    m_renameTarget.reset();
    emit actionsChanged();
}

void RoleplayStoryListModel::beginDelete(const QString &storyID)
{
    // Unlike beginRename, an unknown id clears the target and so closes an open delete dialog.
    m_deleteTarget = storyOf(storyID);
    emit actionsChanged();
}

void RoleplayStoryListModel::confirmDelete()
{
    if (m_deleteTarget) {
        const QString storyID = m_deleteTarget->id();
        RoleplayStore *store = &m_store;
        QPointer<RoleplayStoryListModel> self(this);
        launchDetached(
            [store, self, storyID](CancelToken) -> QCoro::Task<> {
                try {
                    QCoro::Task<> deleting = store->deleteSession(storyID);
                    co_await std::move(deleting);
                } catch (...) {
                    if (self)
                        self->setActionError(describeError(std::current_exception()));
                    // Leaves before the signal below, so storyDeleted is never sent for a failed
                    // deletion.
                    co_return;
                }
                if (self)
                    emit self->storyDeleted(storyID);
            },
            QStringLiteral("story delete"));
    }
    cancelDelete();
}

void RoleplayStoryListModel::cancelDelete()
{
    // With no dialog open there is nothing to announce, so actionsChanged is not sent.
    if (!m_deleteTarget)
        return;
    m_deleteTarget.reset();
    emit actionsChanged();
}

void RoleplayStoryListModel::dismissActionError()
{
    if (!m_actionError)
        return;
    m_actionError.reset();
    emit actionsChanged();
}

} // namespace halvern
