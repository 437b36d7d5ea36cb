/*
 * Runs a relayed conversation against a provider and returns the reply as plain text, reporting
 * its growth on the way. relayConversation first reshapes the messages, then streamDialect
 * produces snapshots of the whole reply. The emitter thins these out, textOf flattens them and
 * RelayForwarder turns them into pieces. A last offer after the stream completes the pieces, so
 * that joined together they match the returned text as long as the snapshots only grow.
 */
#include "providers/RelayReply.h"

#include "providers/ProviderRequests.h"

namespace halvern::AIService {

namespace {

QString textOf(const QList<MessagePart> &parts)
{
    // Parts whose text() is null add nothing.
    QString joined;
    for (const MessagePart &part : parts)
        if (const QString *text = part.text())
            joined += *text;
    return joined;
}

} // namespace

RelayConversation relayConversation(const QList<RelayMessage> &messages)
{
    RelayConversation out;
    QStringList system;
    for (const RelayMessage &message : messages) {
        if (message.first == u"system") {
            system.append(message.second);
            continue;
        }
        // A role other than "system" and "assistant" counts as user, unknown ones included.
        const MessageRole role = message.first == u"assistant" ? MessageRole::assistant : MessageRole::user;
        // Two user messages "a" and "b" become one, "a\n\nb". A system message between them does
        // not break the run, since it was taken out above.
        if (!out.messages.isEmpty() && out.messages.last().role == role)
            out.messages.last().content += QStringLiteral("\n\n") + message.second;
        else
            out.messages.append(ChatPayloadMessage(role, message.second));
    }
    out.systemText = system.join(QStringLiteral("\n\n"));
    // Covers an empty list, a list of system messages only and one that opens with the assistant,
    // so the result holds at least one message.
    if (out.messages.isEmpty() || out.messages.first().role != MessageRole::user)
        out.messages.prepend(ChatPayloadMessage(MessageRole::user, QStringLiteral("（继续）")));
    return out;
}

void RelayForwarder::offer(const QString &joined)
{
    // After "Hel", an offer of "Hello" passes on "lo". A repeated, shorter or rewritten text is
    // ignored and leaves the state as it was, because pieces already given out cannot be taken
    // back.
    if (joined.size() > m_forwarded.size() && joined.startsWith(m_forwarded)) {
        const QString piece = joined.mid(m_forwarded.size());
        // Stored before the callback runs, so a piece is not offered twice even if the callback
        // throws.
        m_forwarded = joined;
        if (m_onDelta)
            m_onDelta(piece);
    }
}

QCoro::Task<QString> streamRelayReply(const ProviderRecord &provider, QString apiKey, QString modelID,
                                      QList<RelayMessage> messages, std::function<void(const QString &)> onDelta,
                                      CancelToken token, RequestContext context)
{
    return streamRelayReply(ProviderSettings::of(provider), std::move(apiKey), std::move(modelID), std::move(messages),
                            std::move(onDelta), std::move(token), std::move(context));
}

QCoro::Task<QString> streamRelayReply(ProviderSettings provider, QString apiKey, QString modelID,
                                      QList<RelayMessage> messages, std::function<void(const QString &)> onDelta,
                                      CancelToken token, RequestContext context)
{
    validateProvider(provider, apiKey, modelID);
    const QString key = usableAPIKey(apiKey);
    const RelayConversation conversation = relayConversation(messages);

    // The emitter's handler refers to this object, so it must be declared first and live until the
    // stream has been awaited.
    RelayForwarder forwarder(std::move(onDelta));
    PartsEmitter emitter([&forwarder](const QList<MessagePart> &parts) { forwarder.offer(textOf(parts)); });
    const QList<AgentToolDefinition> noTools;
    auto attempt = streamDialect(provider.kind, provider.baseURL, key, modelID, conversation.messages,
                                 conversation.systemText, std::nullopt, noTools, emitter, token, context);
    const StreamedStep step = co_await attempt;

    const QString text = textOf(step.parts);
    // A tail the throttle held back goes out now.
    forwarder.offer(text);
    if (text.isEmpty())
        throw APIError(APIError::Case::invalidResponse);
    co_return QString(text);
}

} // namespace halvern::AIService
