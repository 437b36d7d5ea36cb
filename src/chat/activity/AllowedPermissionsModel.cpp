/*
 * Serves a cached copy of one conversation's stored rules to a list view. Setting a view or a
 * conversation goes through attach, which moves the signal connections and then calls reload, the
 * one place where the cache is replaced. Revoking writes to the conversation rather than to the
 * cache; the row goes when the conversation's change signal leads back to reload.
 */
#include "AllowedPermissionsModel.h"

#include "ChatView.h"
#include "ToolPresentation.h"

#include "model/persistence/PersistenceController.h"
#include "model/records/ConversationRecord.h"
#include "model/store/ModelContext.h"
#include "platform/i18n/Localization.h"

namespace halvern {

AllowedPermissionsModel::AllowedPermissionsModel(QObject *parent) : QAbstractListModel(parent)
{
    // Tool titles are localised texts.
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        // An empty list has no last row: size 0 would give row -1.
        if (!m_rules.isEmpty())
            emit dataChanged(index(0), index(int(m_rules.size()) - 1), {TitleRole});
    });
}

void AllowedPermissionsModel::setView(ChatView *view)
{
    if (m_view == view)
        return;
    m_view = view;
    // revoke saves the conversation's change through this context, so both are taken from the same
    // view. A null view clears both, and attach then empties the list.
    m_context = view ? view->modelContext() : nullptr;
    attach(view ? view->conversation() : nullptr);
    emit viewChanged();
}

void AllowedPermissionsModel::setConversation(std::shared_ptr<ModelContext> context, ConversationRecord *conversation)
{
    m_context = std::move(context);
    attach(conversation);
}

void AllowedPermissionsModel::attach(ConversationRecord *conversation)
{
    // Without this the model would keep reacting to the previous conversation, and attaching the
    // same one twice would run reload twice per change.
    if (m_conversation)
        disconnect(m_conversation, nullptr, this, nullptr);
    m_conversation = conversation;
    if (m_conversation) {
        // Rules saved by a running turn, revoked here or restored by a rollback all show.
        connect(m_conversation, &ConversationRecord::permissionRulesChanged, this, &AllowedPermissionsModel::reload);
        // The QPointer is already null when destroyed is emitted, so reload finds no conversation
        // and clears the rows.
        connect(m_conversation, &QObject::destroyed, this, &AllowedPermissionsModel::reload);
    }
    reload();
}

void AllowedPermissionsModel::reload()
{
    const QList<PermissionRule> rules = m_conversation ? m_conversation->permissionRules() : QList<PermissionRule>();
    if (rules == m_rules)
        return;
    const bool countChanges = rules.size() != m_rules.size();
    beginResetModel();
    m_rules = rules;
    endResetModel();
    if (countChanges)
        emit countChanged();
}

int AllowedPermissionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rules.size());
}

QVariant AllowedPermissionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rules.size())
        return {};
    const PermissionRule &rule = m_rules.at(index.row());
    switch (role) {
    case ToolRole: return rule.tool;
    case PatternRole: return rule.pattern;
    case Qt::DisplayRole:
    case TitleRole: return toolTitle(rule.tool);
    case IconRole: return toolIcon(rule.tool);
    }
    return {};
}

QHash<int, QByteArray> AllowedPermissionsModel::roleNames() const
{
    return {{ToolRole, "tool"}, {PatternRole, "pattern"}, {TitleRole, "title"}, {IconRole, "icon"}};
}

bool AllowedPermissionsModel::revoke(int row)
{
    if (row < 0 || row >= m_rules.size())
        return false;
    // A copy: the list is rebuilt while the rule is removed.
    const PermissionRule rule = m_rules.at(row);
    return revoke(rule);
}

bool AllowedPermissionsModel::revoke(const PermissionRule &rule)
{
    if (!m_conversation || !m_context || m_conversation->isDeleted())
        return false;
    // Starts from the conversation's current list, not from m_rules. With A, B, A stored, revoking
    // A writes back just B.
    QList<PermissionRule> rules = m_conversation->permissionRules();
    rules.removeAll(rule);
    m_conversation->setPermissionRules(rules);
    return PersistenceController::save(*m_context);
}

} // namespace halvern
