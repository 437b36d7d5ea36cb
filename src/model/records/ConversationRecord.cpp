/*
 * Maps a conversation to its stored attributes and offers typed views over the raw ones. The
 * setters store values by Column index, and a changed column reported to attributeChanged becomes
 * Qt signals. Reasoning level, permission mode and permission rules are not kept separately: they
 * are converted from their raw columns at each read, with a fallback for what cannot be decoded.
 * Messages are not held here either but fetched through the record's context, so a record without
 * a context, or a failed read, looks like a conversation without messages.
 */
#include "model/records/ConversationRecord.h"

#include "model/records/MessageRecord.h"
#include "model/store/ModelContext.h"
#include "model/values/DecodingError.h"
#include "platform/log/Log.h"

namespace halvern {

const EntityDescriptor &ConversationRecord::entity()
{
    // Built on the first call and shared by later ones. The entries follow the order of Column and
    // number 13, as in StoredRecord<13>, so a new attribute needs the same place in both lists and
    // a higher count. Those marked true are the ones read through optional accessors.
    static const EntityDescriptor descriptor{
        "ConversationRecord",
        {
            {"id", ColumnType::Uuid},
            {"title", ColumnType::Text},
            {"providerID", ColumnType::Uuid, true},
            {"modelID", ColumnType::Text},
            {"reasoningRaw", ColumnType::Text},
            {"systemPrompt", ColumnType::Text},
            {"createdAt", ColumnType::Date},
            {"updatedAt", ColumnType::Date},
            {"permissionModeRaw", ColumnType::Text, true},
            {"permissionRulesData", ColumnType::Blob, true},
            {"workspacePath", ColumnType::Text, true},
            {"contextSummary", ColumnType::Text, true},
            {"summaryCoversUntil", ColumnType::Date, true},
        },
        &ConversationRecord::make,
    };
    return descriptor;
}

// The id starts null and no attribute is set here; make() is the caller.
ConversationRecord::ConversationRecord() : StoredRecord(entity(), QUuid()) {}

Record *ConversationRecord::make()
{
    return new ConversationRecord();
}

ConversationRecord::ConversationRecord(const QUuid &id, const QString &title, const std::optional<QUuid> &providerID,
                                       const QString &modelID, const QString &reasoningRaw,
                                       const QString &systemPrompt, const QDateTime &createdAt,
                                       const QDateTime &updatedAt)
    : StoredRecord(entity(), id)
{
    setTitle(title);
    setProviderID(providerID);
    setModelID(modelID);
    setReasoningRaw(reasoningRaw);
    setSystemPrompt(systemPrompt);
    setCreatedAt(createdAt);
    setUpdatedAt(updatedAt);
}

ReasoningLevel ConversationRecord::reasoning() const
{
    // Only the answer falls back. The stored text is left alone, so an unknown level stays in the
    // record until setReasoning overwrites it.
    return fromRawValue<ReasoningLevel>(reasoningRaw()).value_or(ReasoningLevel::medium);
}

void ConversationRecord::setReasoning(ReasoningLevel level)
{
    setReasoningRaw(rawValue(level));
}

AgentPermissionMode ConversationRecord::permissionMode() const
{
    const auto raw = permissionModeRaw();
    if (!raw)
        return AgentPermissionMode::manual;
    return fromRawValue<AgentPermissionMode>(*raw).value_or(AgentPermissionMode::manual);
}

void ConversationRecord::setPermissionMode(AgentPermissionMode mode)
{
    // permissionMode() reads an absent value as manual, so the mode set here still reads back
    // unchanged.
    if (mode == AgentPermissionMode::manual)
        setPermissionModeRaw(std::nullopt);
    else
        setPermissionModeRaw(rawValue(mode));
}

QList<PermissionRule> ConversationRecord::permissionRules() const
{
    const auto data = permissionRulesData();
    if (!data)
        return {};
    // Only DecodingError is absorbed; another kind of exception would reach the caller.
    try {
        return decodePermissionRules(*data);
    } catch (const DecodingError &) {
        return {}; // unreadable rules count as none; the next write replaces them
    }
}

void ConversationRecord::setPermissionRules(const QList<PermissionRule> &rules)
{
    if (rules.isEmpty())
        setPermissionRulesData(std::nullopt);
    else
        setPermissionRulesData(encodePermissionRules(rules));
}

void ConversationRecord::discardSummaryIfCovering(const QDateTime &date)
{
    const auto until = summaryCoversUntil();
    // A summary covering until 10:00 is dropped for a date of 09:00 or of exactly 10:00, and kept
    // for 10:01. Without a covering time nothing is cleared.
    if (!until || date > *until)
        return;
    // Text and time go together: a summary left without its time would return early above and
    // could no longer be discarded here.
    setContextSummary(std::nullopt);
    setSummaryCoversUntil(std::nullopt);
}

QList<MessageRecord *> ConversationRecord::messages() const
{
    ModelContext *context = modelContext();
    if (!context)
        return {};
    try {
        // The link is stored on the message side, so the messages are found by matching this
        // record's id.
        return context->fetch<MessageRecord>(FetchDescriptor().whereEqual(MessageRecord::Conversation, QVariant(id())));
    } catch (const StoreError &error) {
        qCWarning(persistenceLog).noquote() << "Messages of a conversation could not be read:" << error.localizedDescription();
        return {};
    }
}

bool ConversationRecord::hasMessages() const
{
    ModelContext *context = modelContext();
    if (!context)
        return false;
    try {
        return context->hasMatch<MessageRecord>(FetchDescriptor().whereEqual(MessageRecord::Conversation, QVariant(id())));
    } catch (const StoreError &error) {
        // False therefore does not prove that the conversation is empty; the log tells the two
        // cases apart.
        qCWarning(persistenceLog).noquote() << "Messages of a conversation could not be read:" << error.localizedDescription();
        return false;
    }
}

MessageRecord *ConversationRecord::latestMessage() const
{
    ModelContext *context = modelContext();
    if (!context)
        return nullptr;
    try {
        // Ties keep the store's order (rowid), the order in which messages() lists them.
        FetchDescriptor latest;
        // False asks for descending order, which puts the newest message first for firstMatch.
        latest.whereEqual(MessageRecord::Conversation, QVariant(id())).sorted(MessageRecord::CreatedAt, false);
        return context->firstMatch<MessageRecord>(latest);
    } catch (const StoreError &error) {
        qCWarning(persistenceLog).noquote() << "Messages of a conversation could not be read:" << error.localizedDescription();
        return nullptr;
    }
}

void ConversationRecord::attributeChanged(int column)
{
    // There is no default, so a column added to the enum stays silent until it gets a case here.
    switch (Column(column)) {
    case Id: break;
    case Title: emit titleChanged(); break;
    case ProviderID: emit providerIDChanged(); break;
    case ModelID: emit modelIDChanged(); break;
    // The typed property is computed from the raw text, so both must notify; permission mode and
    // rules below do the same.
    case ReasoningRaw:
        emit reasoningRawChanged();
        emit reasoningChanged();
        break;
    case SystemPrompt: emit systemPromptChanged(); break;
    case CreatedAt: emit createdAtChanged(); break;
    case UpdatedAt: emit updatedAtChanged(); break;
    case PermissionModeRaw:
        emit permissionModeRawChanged();
        emit permissionModeChanged();
        break;
    case PermissionRulesData:
        emit permissionRulesDataChanged();
        emit permissionRulesChanged();
        break;
    case WorkspacePath: emit workspacePathChanged(); break;
    case ContextSummary: emit contextSummaryChanged(); break;
    case SummaryCoversUntil: emit summaryCoversUntilChanged(); break;
    }
}

void ConversationRecord::inverseChanged(const EntityDescriptor &source, int column)
{
    // Descriptors are compared by address, which works because entity() returns a reference to one
    // shared object.
    if (&source == &MessageRecord::entity() && column == MessageRecord::Conversation)
        emit messagesChanged();
}

} // namespace halvern
