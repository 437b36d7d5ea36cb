#pragma once

#include "model/values/AgentPermission.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvern {

class ChatView;
class ConversationRecord;
class ModelContext;

// The permission rules a conversation saved through "always allow", in stored order, each with
// its tool's title and icon, and their revoking. Follows the stored rules, so the list empties
// (and the section hides) when the last one goes. Main thread only.
class AllowedPermissionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatView.h")
    // The chat screen whose conversation (and model context) the rules belong to.
    Q_PROPERTY(halvern::ChatView *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ToolRole = Qt::UserRole + 1, PatternRole, TitleRole, IconRole };

    explicit AllowedPermissionsModel(QObject *parent = nullptr);

    ChatView *view() const { return m_view; }
    void setView(ChatView *view);
    // The same without a screen: the conversation and the context that saves it.
    void setConversation(std::shared_ptr<ModelContext> context, ConversationRecord *conversation);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rules.size()); }
    const QList<PermissionRule> &rules() const { return m_rules; }

    // Removes every stored rule with the same tool and pattern as the rule of `row`, keeping the
    // others in order, and saves. A failed save is logged and rolled back, and the rule stays.
    Q_INVOKABLE bool revoke(int row);
    bool revoke(const PermissionRule &rule);

signals:
    void viewChanged();
    void countChanged();

private:
    void attach(ConversationRecord *conversation);
    void reload();

    QPointer<ChatView> m_view;
    std::shared_ptr<ModelContext> m_context;
    QPointer<ConversationRecord> m_conversation;
    QList<PermissionRule> m_rules;
};

} // namespace halvern
