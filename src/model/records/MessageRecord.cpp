/*
 * Backs a chat message with thirteen stored columns and derives richer values from some of them.
 * The setters write single columns, and attributeChanged turns a column number into the signals of
 * the properties that depend on it. Role, attachments and request ids are worked out from their
 * raw column at each read. Parts are looked up by message id, first in a live box, then in the
 * shared parts cache, and last by decoding the stored bytes. Decoding errors are logged and read
 * as an empty list.
 */
#include "model/records/MessageRecord.h"

#include "model/parts/LiveMessageParts.h"
#include "model/parts/MessagePartsCache.h"
#include "model/records/ConversationRecord.h"
#include "model/store/ModelContext.h"
#include "model/values/DecodingError.h"
#include "platform/json/CheckedNumbers.h"
#include "platform/log/Log.h"

namespace halvern {

const EntityDescriptor &MessageRecord::entity()
{
    // The columns stand in the order of the Column enum, whose values serve as column numbers, so
    // a new column needs the same place in both and a higher count in StoredRecord<13>.
    // ConversationRecord::entity is passed as a function and not called, so this descriptor can be
    // built before that one.
    static const EntityDescriptor descriptor{
        "MessageRecord",
        {
            {"id", ColumnType::Uuid},
            {"roleRaw", ColumnType::Text},
            {"content", ColumnType::Text, false, nullptr, false, true, false, true},
            {"createdAt", ColumnType::Date},
            {"isError", ColumnType::Boolean},
            {"attachmentsData", ColumnType::Blob, true, nullptr, false, false, true},
            {"partsData", ColumnType::Blob, true},
            {"contextTokens", ColumnType::Integer, true},
            {"inputTokens", ColumnType::Integer, true},
            {"outputTokens", ColumnType::Integer, true},
            {"chargeRequestIDsRaw", ColumnType::Text, true},
            {"chargedQuota", ColumnType::Integer, true},
            {"conversation", ColumnType::Uuid, true, &ConversationRecord::entity, true},
        },
        &MessageRecord::make,
    };
    return descriptor;
}

// Serves make(), the factory named in the descriptor: the record starts with a null id and no
// setter has run.
MessageRecord::MessageRecord() : StoredRecord(entity(), QUuid()) {}

MessageRecord::~MessageRecord() = default;

Record *MessageRecord::make()
{
    return new MessageRecord();
}

MessageRecord::MessageRecord(const QUuid &id, MessageRole role, const QString &content, const QDateTime &createdAt,
                             bool isError, ConversationRecord *conversation)
    : StoredRecord(entity(), id)
{
    setRoleRaw(rawValue(role));
    setContent(content);
    setCreatedAt(createdAt);
    setIsError(isError);
    setConversation(conversation);
}

MessageRecord::MessageRecord(const QUuid &id, MessageRole role, const QString &content, const QDateTime &createdAt,
                             bool isError, const QList<ChatAttachment> &attachments, ConversationRecord *conversation)
    : MessageRecord(id, role, content, createdAt, isError, conversation)
{
    if (attachments.isEmpty())
        return;
    try {
        setAttachmentsData(ChatAttachment::encodeList(attachments));
    } catch (const std::exception &) {
        qCWarning(modelsLog).noquote() << QStringLiteral("MessageRecord.attachments encode failed during init");
    }
}

QList<ChatAttachment> MessageRecord::attachments() const
{
    const auto data = attachmentsData();
    if (!data)
        return {};
    try {
        return ChatAttachment::decodeList(*data);
    } catch (const DecodingError &error) {
        qCWarning(modelsLog).noquote() << QStringLiteral("MessageRecord.attachments decode failed: %1").arg(error.localizedDescription());
        return {};
    }
}

void MessageRecord::setAttachments(const QList<ChatAttachment> &attachments)
{
    if (attachments.isEmpty()) {
        setAttachmentsData(std::nullopt);
        return;
    }
    QByteArray data;
    try {
        data = ChatAttachment::encodeList(attachments);
    } catch (const std::exception &error) {
        // Keep the former bytes, as the parts do: dropping them would lose every attachment.
        qCWarning(modelsLog).noquote() << QStringLiteral("MessageRecord.attachments encode failed: %1").arg(QString::fromUtf8(error.what()));
        return;
    }
    setAttachmentsData(data);
}

QStringList MessageRecord::chargeRequestIDs() const
{
    // An absent value becomes an empty text and so an empty list; "a,,b" gives "a" and "b".
    return chargeRequestIDsRaw().value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void MessageRecord::addChargeRequestIDs(const QStringList &ids)
{
    QStringList all = chargeRequestIDs();
    // The check runs against the growing list, so repeats within `ids` are dropped too: stored
    // "a,b" plus "b", "c", "c" becomes "a,b,c". An id must hold no comma, or it would read back as
    // several.
    for (const QString &id : ids)
        if (!all.contains(id))
            all << id;
    setChargeRequestIDsRaw(all.isEmpty() ? std::nullopt : std::optional<QString>(all.join(QLatin1Char(','))));
    // Cleared even when every id was already present.
    setChargedQuota(std::nullopt);
}

void MessageRecord::addUsage(qint64 input, qint64 output)
{
    // Replaced, not summed, unlike the two totals below: steps of (100, 20) and then (150, 30) on
    // a new message leave contextTokens 150, inputTokens 250 and outputTokens 50.
    setContextTokens(input);
    setInputTokens(CheckedNumbers::saturatingAdd(inputTokens().value_or(0), input));
    setOutputTokens(CheckedNumbers::saturatingAdd(outputTokens().value_or(0), output));
}

ConversationRecord *MessageRecord::conversation() const
{
    const auto id = conversationID();
    if (!id)
        return nullptr;
    // The stored id decides; the pointer is only a shortcut, used while it names the same
    // conversation. Being a QPointer, it turns null when that object is destroyed, and the lookup
    // below takes over.
    if (m_conversation && m_conversation->id() == *id)
        return m_conversation;
    // Without a context there is nowhere to look, so the result is null although an id is stored.
    ModelContext *context = modelContext();
    if (!context)
        return nullptr;
    try {
        return context->find<ConversationRecord>(*id);
    } catch (const StoreError &error) {
        qCWarning(persistenceLog).noquote() << "Conversation of a message could not be read:" << error.localizedDescription();
        return nullptr;
    }
}

void MessageRecord::setConversation(ConversationRecord *conversation)
{
    if (isDeleted())
        return;
    // Set before the column is written, so a listener told of the change by that write already
    // finds the new object through conversation().
    m_conversation = conversation;
    setStoredValue(Conversation, conversation ? QVariant(conversation->id()) : QVariant());
}

MessageRole MessageRecord::role() const
{
    // The comparison is case-sensitive, so "User" or an empty text reads as assistant.
    const QString raw = roleRaw();
    if (raw == QLatin1StringView("user"))
        return MessageRole::user;
    if (raw == QLatin1StringView("system"))
        return MessageRole::system;
    return MessageRole::assistant;
}

void MessageRecord::observeBox(const std::shared_ptr<LivePartsBox> &box) const
{
    // Runs at each read of live parts; without this check every read would add a connection, and
    // one change would emit partsChanged many times. The weak reference does not keep the box
    // alive, and once it has expired a new box gets its own connection.
    if (m_observedBox.lock() == box)
        return;
    m_observedBox = box;
    connect(box.get(), &LivePartsBox::partsChanged, const_cast<MessageRecord *>(this), &MessageRecord::partsChanged);
}

QList<MessagePart> MessageRecord::parts() const
{
    if (auto box = LiveMessageParts::box(id())) {
        observeBox(box);
        return box->parts();
    }
    const auto data = partsData();
    if (!data)
        return {};
    const QString key = idText();
    MessagePartsCache &cache = MessagePartsCache::shared();
    // The entry counts only if it was made from the very bytes now stored, so a direct
    // setPartsData needs no cache removal: the bytes differ and are decoded afresh. Failed decodes
    // are not cached and are tried and logged again at the next read.
    if (auto entry = cache.object(key); entry && entry->data == *data)
        return entry->parts;
    try {
        QList<MessagePart> parts = decodeMessageParts(*data);
        cache.setObject(key, std::make_shared<const MessagePartsCache::Entry>(MessagePartsCache::Entry{*data, parts}));
        return parts;
    } catch (const DecodingError &error) {
        qCWarning(modelsLog).noquote() << QStringLiteral("MessageRecord.parts decode failed: %1").arg(error.localizedDescription());
        return {};
    }
}

void MessageRecord::setParts(const QList<MessagePart> &parts)
{
    // Leaves both the column and the cache as they are.
    if (isDeleted())
        return;
    const QString key = idText();
    if (parts.isEmpty()) {
        setPartsData(std::nullopt);
        MessagePartsCache::shared().removeObject(key);
        return;
    }
    QByteArray data;
    try {
        data = encodeMessageParts(parts);
    } catch (const std::exception &error) {
        qCWarning(modelsLog).noquote() << QStringLiteral("MessageRecord.parts encode failed: %1").arg(QString::fromUtf8(error.what()));
        return;
    }
    // Reached only after encoding succeeded; a failure above keeps the former bytes and their
    // cache entry. Caching the same bytes with the list spares the next read a decode.
    setPartsData(data);
    MessagePartsCache::shared().setObject(key, std::make_shared<const MessagePartsCache::Entry>(MessagePartsCache::Entry{data, parts}));
}

void MessageRecord::attributeChanged(int column)
{
    // A column with a derived property emits both signals, or readers of role, attachments or
    // parts would miss a raw write. partsChanged also comes from the live box, without any column
    // change.
    switch (Column(column)) {
    case Id: break;
    case RoleRaw:
        emit roleRawChanged();
        emit roleChanged();
        break;
    case Content: emit contentChanged(); break;
    case CreatedAt: emit createdAtChanged(); break;
    case IsError: emit isErrorChanged(); break;
    case AttachmentsData:
        emit attachmentsDataChanged();
        emit attachmentsChanged();
        break;
    case PartsData:
        emit partsDataChanged();
        emit partsChanged();
        break;
    case ContextTokens: emit contextTokensChanged(); break;
    case InputTokens: emit inputTokensChanged(); break;
    case OutputTokens: emit outputTokensChanged(); break;
    case ChargeRequestIDsRaw: emit chargeRequestIDsRawChanged(); break;
    case ChargedQuota: emit chargedQuotaChanged(); break;
    case Conversation: emit conversationChanged(); break;
    }
}

} // namespace halvern
