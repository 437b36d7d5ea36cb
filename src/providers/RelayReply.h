#pragma once

#include "model/account/RequestIDSink.h"
#include "platform/async/CancelToken.h"
#include "providers/ConversationHistory.h"
#include "providers/StreamDriver.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace halvern {
class ProviderRecord;
}

// A plain text reply from the user's own provider, for the roleplay model relay.
namespace halvern::AIService {

// One message as the service sent it: role text, content.
using RelayMessage = QPair<QString, QString>;

// The system text ("system" messages joined with a blank line) and the rest as user and
// assistant messages, runs of one role merged, starting with a user message.
struct RelayConversation {
    QString systemText;
    QList<ChatPayloadMessage> messages;
};
RelayConversation relayConversation(const QList<RelayMessage> &messages);

// Passes on only the text that extends what was passed before.
class RelayForwarder {
public:
    explicit RelayForwarder(std::function<void(const QString &)> onDelta) : m_onDelta(std::move(onDelta)) {}
    void offer(const QString &joined);
    const QString &forwarded() const { return m_forwarded; }

private:
    std::function<void(const QString &)> m_onDelta;
    QString m_forwarded;
};

// Streams the reply; `onDelta` gets each new piece of text on the main thread. Returns the whole
// text; invalidResponse when the reply holds no text (reasoning only). No tools, no reasoning
// setting, no retry. The provider is read before the call first waits.
QCoro::Task<QString> streamRelayReply(const ProviderRecord &provider, QString apiKey, QString modelID,
                                      QList<RelayMessage> messages, std::function<void(const QString &)> onDelta,
                                      CancelToken token = {}, RequestContext context = {});
QCoro::Task<QString> streamRelayReply(ProviderSettings provider, QString apiKey, QString modelID,
                                      QList<RelayMessage> messages, std::function<void(const QString &)> onDelta,
                                      CancelToken token = {}, RequestContext context = {});

} // namespace halvern::AIService
