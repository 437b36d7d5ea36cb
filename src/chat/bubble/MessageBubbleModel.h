#pragma once

#include "chat/bubble/AssistantPartsModel.h"
#include "chat/markdown/MarkdownDocument.h"
#include "model/values/ChatAttachment.h"
#include "model/values/MessagePart.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

class MessageRecord;

// What one message bubble shows and decides. It reads a stored message (and follows its
// changes) or, for previews and tests, values set one by one. The list that hosts the bubble
// sets the screen's flags: the conversation, whether this reply is being written, selection.
class MessageBubbleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(QString messageID READ messageID WRITE setMessageID NOTIFY contentChanged)
    // "user", "assistant" or "system".
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY contentChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY textChanged)
    Q_PROPERTY(bool isError READ isError WRITE setIsError NOTIFY contentChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt WRITE setCreatedAt NOTIFY contentChanged)
    // The parts as their stored JSON array (previews); a message's parts come from the record.
    Q_PROPERTY(QString partsJson READ partsJson WRITE setPartsJson NOTIFY contentChanged)
    // Each {id, kind, name, location, mimeType}, in stored order.
    Q_PROPERTY(QVariantList attachments READ attachmentsValue NOTIFY contentChanged)
    Q_PROPERTY(QString attachmentsJson READ attachmentsJson WRITE setAttachmentsJson NOTIFY contentChanged)

    Q_PROPERTY(QString conversationID READ conversationID WRITE setConversationID NOTIFY stateChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating WRITE setGenerating NOTIFY stateChanged)
    Q_PROPERTY(bool isSelecting READ isSelecting WRITE setSelecting NOTIFY stateChanged)
    Q_PROPERTY(bool isSelected READ isSelected WRITE setSelected NOTIFY stateChanged)

    Q_PROPERTY(bool isUser READ isUser NOTIFY contentChanged)
    // "parts", "markdown", "plain", "thinking" or "none": what the bubble's body shows.
    Q_PROPERTY(QString contentKind READ contentKind NOTIFY derivedChanged)
    Q_PROPERTY(bool showsAssistantActions READ showsAssistantActions NOTIFY derivedChanged)
    // User and error messages sit in a padded, filled bubble.
    Q_PROPERTY(bool isFilled READ isFilled NOTIFY contentChanged)
    // Spoken text: follows a reply being written once it is finished, not at every update (each
    // would copy the whole reply into the view once more).
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY accessibleLabelChanged)
    Q_PROPERTY(halvern::AssistantPartsModel *partsModel READ partsModel CONSTANT)
    // The Markdown blocks of an assistant's reply, fed here so the text of a streaming reply never
    // has to pass through the view at each update (empty for other messages).
    Q_PROPERTY(halvern::MarkdownDocument *markdown READ markdown CONSTANT)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    // How long the copy button shows its confirmation, in milliseconds.
    Q_PROPERTY(int copyConfirmationMs READ copyConfirmationMs WRITE setCopyConfirmationMs NOTIFY copiedChanged)

public:
    explicit MessageBubbleModel(QObject *parent = nullptr);
    ~MessageBubbleModel() override;

    QObject *message() const;
    void setMessage(QObject *message);

    QString messageID() const { return m_id; }
    void setMessageID(const QString &id);
    QString role() const { return m_role; }
    void setRole(const QString &role);
    QString content() const { return m_content; }
    void setContent(const QString &content);
    bool isError() const { return m_isError; }
    void setIsError(bool isError);
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &date);
    QString partsJson() const { return m_partsJson; }
    void setPartsJson(const QString &json);
    QList<MessagePart> parts() const { return m_parts; }
    QList<ChatAttachment> attachments() const { return m_attachments; }
    QVariantList attachmentsValue() const;
    QString attachmentsJson() const;
    void setAttachmentsJson(const QString &json);

    QString conversationID() const { return m_conversationID; }
    void setConversationID(const QString &id);
    bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating);
    bool isSelecting() const { return m_isSelecting; }
    void setSelecting(bool selecting);
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);

    bool isUser() const { return m_role == QLatin1String("user"); }
    bool isAssistant() const { return m_role == QLatin1String("assistant"); }
    QString contentKind() const;
    bool showsAssistantActions() const;
    bool isFilled() const { return isUser() || m_isError; }
    QString accessibleLabel() const;
    AssistantPartsModel *partsModel() const { return m_partsModel; }
    MarkdownDocument *markdown() const { return m_markdown; }
    bool copied() const { return m_copied; }
    // How long after a reply ends its label is told to have changed.
    static constexpr int kLabelDelayMs = 100;

    int copyConfirmationMs() const { return m_copyConfirmationMs; }
    void setCopyConfirmationMs(int ms);

    // The content as escaped rich text with the chat's line spacing for `bodySize`, shown
    // verbatim (never Markdown). `revision` only makes bindings re-read it.
    Q_INVOKABLE QString plainHtml(qreal bodySize, int revision = 0) const;
    // The message's date relative to now, in the display language.
    Q_INVOKABLE QString relativeTime() const;
    // Puts the message's text (never its parts or attachments) on the clipboard.
    Q_INVOKABLE void copyText() const;
    // Copies, then shows the confirmation for a while; every click clears it after its own delay.
    Q_INVOKABLE void copyWithConfirmation();

signals:
    void messageChanged();
    // The message's text (and what reads it). Apart from the other fields, so a streamed token
    // re-reads only the text, never the attachments, role or dates.
    void textChanged();
    // Every other field of the message.
    void contentChanged();
    void stateChanged();
    void derivedChanged();
    void copiedChanged();
    void accessibleLabelChanged();

private:
    void readRecord();
    void readParts();
    void setParts(const QList<MessagePart> &parts, bool stored);
    // Announces a new text, and the derived values when the text changed one of them.
    void announceText(const QString &kindBefore, bool actionsBefore);
    void feedMarkdown();

    QPointer<MessageRecord> m_record;
    AssistantPartsModel *m_partsModel;
    MarkdownDocument *m_markdown;
    QString m_id;
    QString m_role = QStringLiteral("assistant");
    QString m_content;
    bool m_isError = false;
    QDateTime m_createdAt;
    QString m_partsJson;
    QList<MessagePart> m_parts;
    bool m_partsStored = false;
    QList<ChatAttachment> m_attachments;
    QString m_conversationID;
    bool m_isGenerating = false;
    bool m_isSelecting = false;
    bool m_isSelected = false;
    bool m_copied = false;
    int m_copyConfirmationMs = 1500;
};

} // namespace halvern
