/*
 * Holds the values behind one chat bubble and works out what its body, actions and spoken label
 * show. Values come either from a bound record, whose signals lead to readRecord() and
 * readParts(), or from the setters. Both ways feed the Markdown document and the parts model owned
 * here. Changes of fields and state pass on to derivedChanged by themselves, while a new text goes
 * through announceText(), which raises that signal just when a derived value really changed, so
 * streaming stays cheap.
 */
#include "MessageBubbleModel.h"

#include "AssistantPartsModel.h"
#include "ui/RelativeTime.h"
#include "markdown/MarkdownText.h"

#include "model/records/MessageRecord.h"
#include "model/values/DecodingError.h"
#include "platform/i18n/Localization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace halvern {

MessageBubbleModel::MessageBubbleModel(QObject *parent)
    : QObject(parent), m_partsModel(new AssistantPartsModel(this)), m_markdown(new MarkdownDocument(this))
{
    // Every input of the derived values announces itself through these two.
    connect(this, &MessageBubbleModel::contentChanged, this, &MessageBubbleModel::derivedChanged);
    connect(this, &MessageBubbleModel::stateChanged, this, &MessageBubbleModel::derivedChanged);
}

MessageBubbleModel::~MessageBubbleModel() = default;

QObject *MessageBubbleModel::message() const
{
    return m_record.data();
}

void MessageBubbleModel::setMessage(QObject *message)
{
    // An object of another class casts to null and so unbinds the model just as a null message
    // does.
    auto *record = qobject_cast<MessageRecord *>(message);
    if (record == m_record)
        return;
    // Without this, a signal from the old record after unbinding would run readRecord() on a null
    // m_record.
    if (m_record)
        disconnect(m_record, nullptr, this, nullptr);
    m_record = record;
    // With a null message the values read last stay in place.
    if (m_record) {
        // The record's own signals redraw the bubble while a reply streams into it.
        for (auto signal : {&MessageRecord::contentChanged, &MessageRecord::roleChanged, &MessageRecord::isErrorChanged,
                            &MessageRecord::createdAtChanged, &MessageRecord::attachmentsChanged})
            connect(m_record, signal, this, &MessageBubbleModel::readRecord);
        connect(m_record, &MessageRecord::partsChanged, this, &MessageBubbleModel::readParts);
        readRecord();
        readParts();
    }
    emit messageChanged();
}

namespace {

// Stores the value and tells whether it differed, so readRecord() can choose its signals by what
// really changed.
template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void MessageBubbleModel::readRecord()
{
    // Both are taken before the first assignment, since they are computed from the role, error
    // flag and text that change below.
    const QString kindBefore = contentKind();
    const bool actionsBefore = showsAssistantActions();
    bool fields = assign(m_id, m_record->idText());
    const bool role = assign(m_role, rawValue(m_record->role()));
    // assign() stands on the left of || so that it runs even when an earlier field has changed;
    // the other way round, short-circuiting would skip the store.
    fields = assign(m_isError, m_record->isError()) || fields;
    fields = assign(m_createdAt, m_record->createdAt()) || fields;
    fields = assign(m_attachments, m_record->attachments()) || fields;
    const bool text = assign(m_content, m_record->content());
    if (fields || role)
        emit contentChanged();
    // The error flag is counted among the fields and decides whether the document gets the text,
    // so a change there feeds it again as well.
    if (text || role || fields)
        feedMarkdown();
    // The spoken label names the speaker, so a new role reads it again too.
    if (text || role)
        announceText(kindBefore, actionsBefore);
}

// User, system and error messages empty the document. Since m_content is kept, a change back to a
// plain assistant message fills it again.
void MessageBubbleModel::feedMarkdown()
{
    m_markdown->setText(isAssistant() && !m_isError ? m_content : QString());
}

void MessageBubbleModel::announceText(const QString &kindBefore, bool actionsBefore)
{
    emit textChanged();
    // During generation the label stays quiet; setGenerating(false) announces it once the reply
    // has ended.
    if (!m_isGenerating)
        emit accessibleLabelChanged();
    // For a reply without parts, the first token turns "thinking" into "markdown" and is
    // announced; later tokens leave the kind at "markdown" and are not.
    if (contentKind() != kindBefore || showsAssistantActions() != actionsBefore)
        emit derivedChanged();
}

void MessageBubbleModel::readParts()
{
    // Whether parts are stored depends on the record having parts data, not on the decoded list
    // being non-empty.
    setParts(m_record->parts(), m_record->partsData().has_value());
}

void MessageBubbleModel::setParts(const QList<MessagePart> &parts, bool stored)
{
    m_parts = parts;
    m_partsStored = stored;
    m_partsModel->setParts(parts);
    emit derivedChanged();
}

void MessageBubbleModel::setMessageID(const QString &id)
{
    if (id == m_id)
        return;
    m_id = id;
    emit contentChanged();
}

void MessageBubbleModel::setRole(const QString &role)
{
    if (role == m_role)
        return;
    m_role = role;
    // The document is fed before the signals go out, so their handlers find it matching the new
    // role.
    feedMarkdown();
    emit contentChanged();
    emit textChanged();
    emit accessibleLabelChanged();
}

void MessageBubbleModel::setContent(const QString &content)
{
    if (content == m_content)
        return;
    const QString kindBefore = contentKind();
    const bool actionsBefore = showsAssistantActions();
    m_content = content;
    feedMarkdown();
    announceText(kindBefore, actionsBefore);
}

void MessageBubbleModel::setIsError(bool isError)
{
    if (isError == m_isError)
        return;
    m_isError = isError;
    feedMarkdown();
    emit contentChanged();
}

void MessageBubbleModel::setCreatedAt(const QDateTime &date)
{
    if (date == m_createdAt)
        return;
    m_createdAt = date;
    emit contentChanged();
}

void MessageBubbleModel::setPartsJson(const QString &json)
{
    if (json == m_partsJson)
        return;
    m_partsJson = json;
    const QList<MessagePart> parts = decodeMessagePartsOrEmpty(json);
    // Here, unlike with a record, an empty or undecodable array counts as no stored parts.
    setParts(parts, !parts.isEmpty());
    emit contentChanged();
}

QVariantList MessageBubbleModel::attachmentsValue() const
{
    QVariantList out;
    for (const ChatAttachment &attachment : m_attachments)
        out << QVariantMap{{QStringLiteral("id"), attachment.id.toString(QUuid::WithoutBraces).toUpper()},
                           {QStringLiteral("kind"), attachment.kind},
                           {QStringLiteral("name"), attachment.name},
                           {QStringLiteral("location"), attachment.location},
                           {QStringLiteral("mimeType"), attachment.mimeType}};
    return out;
}

QString MessageBubbleModel::attachmentsJson() const
{
    return QString::fromUtf8(ChatAttachment::encodeList(m_attachments));
}

void MessageBubbleModel::setAttachmentsJson(const QString &json)
{
    // JSON that cannot be decoded clears the list instead of keeping the old one. There is no
    // comparison with the previous value, so every call signals.
    try {
        m_attachments = json.isEmpty() ? QList<ChatAttachment>() : ChatAttachment::decodeList(json.toUtf8());
    } catch (const DecodingError &) {
        m_attachments.clear();
    }
    emit contentChanged();
}

void MessageBubbleModel::setConversationID(const QString &id)
{
    if (id == m_conversationID)
        return;
    m_conversationID = id;
    m_partsModel->setConversationID(id);
    emit stateChanged();
}

// The flag reaches the parts model before stateChanged, so handlers see both in the same state.
// The delayed signal has this object as its receiver, so a bubble destroyed within the delay gets
// none.
void MessageBubbleModel::setGenerating(bool generating)
{
    if (generating == m_isGenerating)
        return;
    m_isGenerating = generating;
    m_partsModel->setGenerating(generating);
    emit stateChanged();
    // The label holds the whole reply, and a long one read into the views' script engine makes
    // it collect its garbage at once: told a moment later, not in the turn that ends the reply.
    if (!generating)
        QTimer::singleShot(kLabelDelayMs, this, &MessageBubbleModel::accessibleLabelChanged);
}

void MessageBubbleModel::setSelecting(bool selecting)
{
    if (selecting == m_isSelecting)
        return;
    m_isSelecting = selecting;
    emit stateChanged();
}

void MessageBubbleModel::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    emit stateChanged();
}

// The order of the checks sets the priority: parts win over text, and text wins over the waiting
// state. An assistant error with both parts and text skips the first check and gives "plain"; with
// parts but no text it gives "none" once generation is over.
QString MessageBubbleModel::contentKind() const
{
    const bool plainAssistant = isAssistant() && !m_isError;
    if (plainAssistant && !m_parts.isEmpty())
        return QStringLiteral("parts");
    if (!m_content.isEmpty())
        return plainAssistant ? QStringLiteral("markdown") : QStringLiteral("plain");
    if (m_isGenerating)
        return QStringLiteral("thinking");
    return QStringLiteral("none");
}

bool MessageBubbleModel::showsAssistantActions() const
{
    // m_partsStored lets a finished reply made of tool calls alone, with no text, keep its
    // actions.
    return isAssistant() && !m_isError && (!m_content.isEmpty() || m_partsStored) && !m_isGenerating;
}

QString MessageBubbleModel::accessibleLabel() const
{
    // Any role other than "user", system included, is spoken as the assistant.
    const QString speaker = localized(isUser() ? QStringLiteral("chat.a11y.you") : QStringLiteral("chat.a11y.assistant"));
    return localizedFormat(QStringLiteral("chat.a11y.bubble"), {speaker, m_content});
}

void MessageBubbleModel::setCopyConfirmationMs(int ms)
{
    if (ms == m_copyConfirmationMs)
        return;
    m_copyConfirmationMs = ms;
    emit copiedChanged();
}

QString MessageBubbleModel::plainHtml(qreal bodySize, int) const
{
    // Escaped, so a message can never inject markup; pre-wrap keeps its line breaks and blanks.
    return QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:%1px; -qt-line-height-type:line-distance\">")
               .arg(MarkdownText::lineSpacing(bodySize))
        + m_content.toHtmlEscaped() + QStringLiteral("</p>");
}

QString MessageBubbleModel::relativeTime() const
{
    if (!m_createdAt.isValid())
        return {};
    // The text is computed at the moment of the call and no signal follows the passing of time, so
    // a view has to call again to refresh it.
    return relativeDateText(m_createdAt, QDateTime::currentDateTime(), currentLanguageCode());
}

void MessageBubbleModel::copyText() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_content);
}

void MessageBubbleModel::copyWithConfirmation()
{
    copyText();
    m_copied = true;
    emit copiedChanged();
    // The delay is read at the click; changing copyConfirmationMs later does not move a
    // confirmation already showing.
    QTimer::singleShot(m_copyConfirmationMs, this, [this] {
        m_copied = false;
        emit copiedChanged();
    });
}

} // namespace halvern
