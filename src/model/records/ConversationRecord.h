#pragma once

#include "model/store/Record.h"
#include "model/values/AgentPermission.h"
#include "model/values/StoredEnums.h"

#include <QList>

namespace halvern {

class MessageRecord;

// One chat conversation: title, provider and model, reasoning effort, system prompt, the agent's
// permission mode and saved rules, the project folder of code mode, the compaction summary, and
// its messages (deleted with it).
class ConversationRecord : public StoredRecord<13> {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QVariant providerID READ providerIDValue NOTIFY providerIDChanged)
    Q_PROPERTY(QString modelID READ modelID WRITE setModelID NOTIFY modelIDChanged)
    Q_PROPERTY(QString reasoningRaw READ reasoningRaw WRITE setReasoningRaw NOTIFY reasoningRawChanged)
    Q_PROPERTY(QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY systemPromptChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt WRITE setUpdatedAt NOTIFY updatedAtChanged)
    Q_PROPERTY(QVariant permissionModeRaw READ permissionModeRawValue NOTIFY permissionModeRawChanged)
    Q_PROPERTY(QVariant permissionRulesData READ permissionRulesDataValue NOTIFY permissionRulesDataChanged)
    Q_PROPERTY(QVariant workspacePath READ workspacePathValue NOTIFY workspacePathChanged)
    Q_PROPERTY(QVariant contextSummary READ contextSummaryValue NOTIFY contextSummaryChanged)
    Q_PROPERTY(QVariant summaryCoversUntil READ summaryCoversUntilValue NOTIFY summaryCoversUntilChanged)
    Q_PROPERTY(halvern::ReasoningLevel reasoning READ reasoning WRITE setReasoning NOTIFY reasoningChanged)
    Q_PROPERTY(halvern::AgentPermissionMode permissionMode READ permissionMode WRITE setPermissionMode NOTIFY permissionModeChanged)
    Q_PROPERTY(QList<halvern::PermissionRule> permissionRules READ permissionRules WRITE setPermissionRules NOTIFY permissionRulesChanged)

public:
    enum Column {
        Id,
        Title,
        ProviderID,
        ModelID,
        ReasoningRaw,
        SystemPrompt,
        CreatedAt,
        UpdatedAt,
        PermissionModeRaw,
        PermissionRulesData,
        WorkspacePath,
        ContextSummary,
        SummaryCoversUntil,
    };

    static const EntityDescriptor &entity();

    // Not inserted into any context; the five optional attributes start absent.
    ConversationRecord(const QUuid &id, const QString &title, const std::optional<QUuid> &providerID,
                       const QString &modelID, const QString &reasoningRaw, const QString &systemPrompt,
                       const QDateTime &createdAt, const QDateTime &updatedAt);

    QString title() const { return textValue(Title); }
    void setTitle(const QString &v) { setStoredValue(Title, v); }
    std::optional<QUuid> providerID() const { return optionalUuid(ProviderID); }
    void setProviderID(const std::optional<QUuid> &v) { setStoredValue(ProviderID, fromOptional(v)); }
    QString modelID() const { return textValue(ModelID); }
    void setModelID(const QString &v) { setStoredValue(ModelID, v); }
    QString reasoningRaw() const { return textValue(ReasoningRaw); }
    void setReasoningRaw(const QString &v) { setStoredValue(ReasoningRaw, v); }
    QString systemPrompt() const { return textValue(SystemPrompt); }
    void setSystemPrompt(const QString &v) { setStoredValue(SystemPrompt, v); }
    QDateTime createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const QDateTime &v) { setStoredValue(CreatedAt, v); }
    QDateTime updatedAt() const { return dateValue(UpdatedAt); }
    void setUpdatedAt(const QDateTime &v) { setStoredValue(UpdatedAt, v); }
    std::optional<QString> permissionModeRaw() const { return optionalText(PermissionModeRaw); }
    void setPermissionModeRaw(const std::optional<QString> &v) { setStoredValue(PermissionModeRaw, fromOptional(v)); }
    std::optional<QByteArray> permissionRulesData() const { return optionalBlob(PermissionRulesData); }
    void setPermissionRulesData(const std::optional<QByteArray> &v) { setStoredValue(PermissionRulesData, fromOptional(v)); }
    std::optional<QString> workspacePath() const { return optionalText(WorkspacePath); }
    void setWorkspacePath(const std::optional<QString> &v) { setStoredValue(WorkspacePath, fromOptional(v)); }
    std::optional<QString> contextSummary() const { return optionalText(ContextSummary); }
    void setContextSummary(const std::optional<QString> &v) { setStoredValue(ContextSummary, fromOptional(v)); }
    std::optional<QDateTime> summaryCoversUntil() const { return optionalDate(SummaryCoversUntil); }
    void setSummaryCoversUntil(const std::optional<QDateTime> &v) { setStoredValue(SummaryCoversUntil, fromOptional(v)); }

    // Medium for a text that is no level.
    ReasoningLevel reasoning() const;
    void setReasoning(ReasoningLevel level);
    // Manual when absent or unknown; manual is stored as no value.
    AgentPermissionMode permissionMode() const;
    void setPermissionMode(AgentPermissionMode mode);
    // No rules when absent or undecodable (the bytes stay); an empty list stores no value.
    QList<PermissionRule> permissionRules() const;
    void setPermissionRules(const QList<PermissionRule> &rules);

    // Clears the summary when `date` is not after the time it covers until. Does not save.
    void discardSummaryIfCovering(const QDateTime &date);

    // The conversation's messages in its context, pending changes included, in no order.
    QList<MessageRecord *> messages() const;
    // Whether it has any message, without reading them all. Unreadable messages count as none.
    bool hasMessages() const;
    // The message with the latest creation time (the first stored of several with that time),
    // read alone; null without messages or when they cannot be read.
    MessageRecord *latestMessage() const;

signals:
    void titleChanged();
    void providerIDChanged();
    void modelIDChanged();
    void reasoningRawChanged();
    void systemPromptChanged();
    void createdAtChanged();
    void updatedAtChanged();
    void permissionModeRawChanged();
    void permissionRulesDataChanged();
    void workspacePathChanged();
    void contextSummaryChanged();
    void summaryCoversUntilChanged();
    void reasoningChanged();
    void permissionModeChanged();
    void permissionRulesChanged();
    // A message was added to or removed from this conversation.
    void messagesChanged();

protected:
    void attributeChanged(int column) override;
    void inverseChanged(const EntityDescriptor &source, int column) override;

private:
    ConversationRecord();
    static Record *make();

    QVariant providerIDValue() const { return storedValue(ProviderID); }
    QVariant permissionModeRawValue() const { return storedValue(PermissionModeRaw); }
    QVariant permissionRulesDataValue() const { return storedValue(PermissionRulesData); }
    QVariant workspacePathValue() const { return storedValue(WorkspacePath); }
    QVariant contextSummaryValue() const { return storedValue(ContextSummary); }
    QVariant summaryCoversUntilValue() const { return storedValue(SummaryCoversUntil); }
};

} // namespace halvern
