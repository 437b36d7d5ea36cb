#pragma once

#include "model/store/Record.h"
#include "model/values/ChatAttachment.h"
#include "model/values/MessagePart.h"
#include "model/values/StoredEnums.h"

#include <QPointer>

#include <memory>

namespace halvern {

class ConversationRecord;
class LivePartsBox;

// One message of a conversation: a user's message, an assistant's reply with its structured
// parts and token counts, or an error shown in the conversation. Deleted with its conversation.
class MessageRecord : public StoredRecord<13> {
    Q_OBJECT
    Q_MOC_INCLUDE("model/records/ConversationRecord.h")
    Q_PROPERTY(QString roleRaw READ roleRaw WRITE setRoleRaw NOTIFY roleRawChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY createdAtChanged)
    Q_PROPERTY(bool isError READ isError WRITE setIsError NOTIFY isErrorChanged)
    Q_PROPERTY(QVariant attachmentsData READ attachmentsDataValue NOTIFY attachmentsDataChanged)
    Q_PROPERTY(QVariant partsData READ partsDataValue NOTIFY partsDataChanged)
    Q_PROPERTY(QVariant contextTokens READ contextTokensValue NOTIFY contextTokensChanged)
    Q_PROPERTY(QVariant inputTokens READ inputTokensValue NOTIFY inputTokensChanged)
    Q_PROPERTY(QVariant outputTokens READ outputTokensValue NOTIFY outputTokensChanged)
    Q_PROPERTY(QVariant chargeRequestIDsRaw READ chargeRequestIDsRawValue NOTIFY chargeRequestIDsRawChanged)
    Q_PROPERTY(QVariant chargedQuota READ chargedQuotaValue NOTIFY chargedQuotaChanged)
    Q_PROPERTY(halvern::ConversationRecord *conversation READ conversation NOTIFY conversationChanged)
    Q_PROPERTY(halvern::MessageRole role READ role NOTIFY roleChanged)
    Q_PROPERTY(QList<halvern::MessagePart> parts READ parts WRITE setParts NOTIFY partsChanged)
    Q_PROPERTY(QList<halvern::ChatAttachment> attachments READ attachments WRITE setAttachments NOTIFY attachmentsChanged)

public:
    enum Column {
        Id,
        RoleRaw,
        Content,
        CreatedAt,
        IsError,
        AttachmentsData,
        PartsData,
        ContextTokens,
        InputTokens,
        OutputTokens,
        ChargeRequestIDsRaw,
        ChargedQuota,
        Conversation,
    };

    static const EntityDescriptor &entity();

    // Not inserted into any context; optional attributes start absent.
    MessageRecord(const QUuid &id, MessageRole role, const QString &content, const QDateTime &createdAt,
                  bool isError, ConversationRecord *conversation);
    // The same with attachments; a non-empty list is stored as its JSON array (an encoding
    // failure is logged and leaves attachmentsData absent).
    MessageRecord(const QUuid &id, MessageRole role, const QString &content, const QDateTime &createdAt,
                  bool isError, const QList<ChatAttachment> &attachments, ConversationRecord *conversation);
    ~MessageRecord() override;

    QString roleRaw() const { return textValue(RoleRaw); }
    void setRoleRaw(const QString &v) { setStoredValue(RoleRaw, v); }
    QString content() const { return textValue(Content); }
    void setContent(const QString &v) { setStoredValue(Content, v); }
    QDateTime createdAt() const { return dateValue(CreatedAt); }
    void setCreatedAt(const QDateTime &v) { setStoredValue(CreatedAt, v); }
    bool isError() const { return boolValue(IsError); }
    void setIsError(bool v) { setStoredValue(IsError, v); }
    std::optional<QByteArray> attachmentsData() const { return optionalBlob(AttachmentsData); }
    void setAttachmentsData(const std::optional<QByteArray> &v) { setStoredValue(AttachmentsData, fromOptional(v)); }
    std::optional<QByteArray> partsData() const { return optionalBlob(PartsData); }
    void setPartsData(const std::optional<QByteArray> &v) { setStoredValue(PartsData, fromOptional(v)); }
    std::optional<qint64> contextTokens() const { return optionalInt64(ContextTokens); }
    void setContextTokens(const std::optional<qint64> &v) { setStoredValue(ContextTokens, fromOptional(v)); }
    std::optional<qint64> inputTokens() const { return optionalInt64(InputTokens); }
    void setInputTokens(const std::optional<qint64> &v) { setStoredValue(InputTokens, fromOptional(v)); }
    std::optional<qint64> outputTokens() const { return optionalInt64(OutputTokens); }
    void setOutputTokens(const std::optional<qint64> &v) { setStoredValue(OutputTokens, fromOptional(v)); }
    std::optional<QString> chargeRequestIDsRaw() const { return optionalText(ChargeRequestIDsRaw); }
    void setChargeRequestIDsRaw(const std::optional<QString> &v) { setStoredValue(ChargeRequestIDsRaw, fromOptional(v)); }
    std::optional<qint64> chargedQuota() const { return optionalInt64(ChargedQuota); }
    void setChargedQuota(const std::optional<qint64> &v) { setStoredValue(ChargedQuota, fromOptional(v)); }

    // The conversation the message belongs to, or null.
    ConversationRecord *conversation() const;
    std::optional<QUuid> conversationID() const { return optionalUuid(Conversation); }
    void setConversation(ConversationRecord *conversation);

    // "user" and "system" read as such; every other text as assistant.
    MessageRole role() const;

    // The live parts of a streaming reply, else the stored parts (through the parts cache).
    // Undecodable stored parts read as none and are logged; the bytes stay as they are.
    QList<MessagePart> parts() const;
    // Stores the parts (an empty list stores no value); never touches the live parts.
    void setParts(const QList<MessagePart> &parts);

    // The attachments held in attachmentsData; data that does not decode reads as none (logged,
    // the bytes stay). Writing an empty list stores no value; a list that cannot be encoded is
    // logged and the former bytes are kept.
    QList<ChatAttachment> attachments() const;
    void setAttachments(const QList<ChatAttachment> &attachments);

    // The service request ids of the reply: chargeRequestIDsRaw split at ",", empty pieces dropped.
    QStringList chargeRequestIDs() const;
    // Adds the ids not yet present, in order, and clears chargedQuota so the charge is fetched again.
    void addChargeRequestIDs(const QStringList &ids);
    // One model step's usage: contextTokens becomes `input`; inputTokens and outputTokens grow.
    void addUsage(qint64 input, qint64 output);

    // In memory only: a message built for a one-off model call, never inserted into a store.
    bool isScratch() const { return m_isScratch; }
    void setIsScratch(bool scratch) { m_isScratch = scratch; }

signals:
    void roleRawChanged();
    void contentChanged();
    void createdAtChanged();
    void isErrorChanged();
    void attachmentsDataChanged();
    void partsDataChanged();
    void contextTokensChanged();
    void inputTokensChanged();
    void outputTokensChanged();
    void chargeRequestIDsRawChanged();
    void chargedQuotaChanged();
    void conversationChanged();
    void roleChanged();
    void partsChanged();
    void attachmentsChanged();

protected:
    void attributeChanged(int column) override;

private:
    MessageRecord();
    static Record *make();
    void observeBox(const std::shared_ptr<LivePartsBox> &box) const;

    QVariant attachmentsDataValue() const { return storedValue(AttachmentsData); }
    QVariant partsDataValue() const { return storedValue(PartsData); }
    QVariant contextTokensValue() const { return storedValue(ContextTokens); }
    QVariant inputTokensValue() const { return storedValue(InputTokens); }
    QVariant outputTokensValue() const { return storedValue(OutputTokens); }
    QVariant chargeRequestIDsRawValue() const { return storedValue(ChargeRequestIDsRaw); }
    QVariant chargedQuotaValue() const { return storedValue(ChargedQuota); }

    QPointer<ConversationRecord> m_conversation; // the object set in memory, if any
    mutable std::weak_ptr<LivePartsBox> m_observedBox;
    bool m_isScratch = false;
};

} // namespace halvern
