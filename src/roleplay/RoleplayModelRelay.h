#pragma once

#include "platform/async/CancelToken.h"
#include "platform/async/TaskHandle.h"
#include "providers/RelayReply.h"
#include "providers/StreamDriver.h"
#include "roleplay/JSONValue.h"
#include "roleplay/RoleplayStreamEvent.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class AccountSession;
class Sleeper;

// The user's own provider that answers a relayed model call.
struct RoleplayRelayTarget {
    QString providerName; // named in the error the service is told about
    AIService::ProviderSettings provider;
    QString apiKey;
    QString modelName; // the model's name at that provider
};

// Finds the provider of an own-provider model id ("app:" + UUID + "/" + model name). Only a
// provider the user could pick as a model qualifies, so a model named by the service never
// spends the key of a provider the user switched off.
class RoleplayRelayResolver {
public:
    virtual ~RoleplayRelayResolver() = default;
    virtual std::optional<RoleplayRelayTarget> resolveProvider(const QString &modelID) const = 0;
    // The name the missing-provider error cites: the model name when the id parses, else the id.
    virtual QString missingModelName(const QString &modelID) const = 0;
};

class ModelContext;

// Resolves own-provider ids against the providers of a data space: the provider must be
// enabled, a chat provider and have its key stored, the same rule that offers its models as
// story model choices. A model the service names never spends a switched-off provider's key.
class RoleplayProviderResolver : public RoleplayRelayResolver {
public:
    using ContextSource = std::function<std::shared_ptr<ModelContext>()>;
    using KeyReader = std::function<QString(const QString &credentialID)>;
    RoleplayProviderResolver(ContextSource context, KeyReader readKey)
        : m_context(std::move(context)), m_readKey(std::move(readKey))
    {
    }
    std::optional<RoleplayRelayTarget> resolveProvider(const QString &modelID) const override;
    QString missingModelName(const QString &modelID) const override;

private:
    ContextSource m_context;
    KeyReader m_readKey;
};

// The resolver of the running program: the current data space and the keychain.
std::shared_ptr<const RoleplayRelayResolver> defaultRelayResolver();

// The provider call of a relay: streams the reply, handing each new piece of text to `onDelta`.
using RoleplayRelayProviderCall = std::function<QCoro::Task<QString>(
    AIService::ProviderSettings provider, QString apiKey, QString model, QList<AIService::RelayMessage> messages,
    std::function<void(const QString &)> onDelta, CancelToken cancel)>;

// What a relay needs from the rest of the program; tests replace each part.
struct RoleplayRelayEnvironment {
    AccountSession *account = nullptr;
    std::shared_ptr<const RoleplayRelayResolver> resolver;
    Sleeper *sleeper = nullptr;
    RoleplayRelayProviderCall providerCall;

    // The shared account, the real sleeper, the provider client and `resolver`.
    static RoleplayRelayEnvironment standard(std::shared_ptr<const RoleplayRelayResolver> resolver);
};

// Answers the model calls the service hands over during one turn: runs each on the user's
// provider and streams the reply back to "chat/model-relay/<id>" in small JSON bodies. One
// relay belongs to one turn (or one act-for-me run). Main thread only.
//
// Such models stand in a story as "app:" + provider UUID + "/" + the model's id at that
// provider; the service treats the id as opaque text and only this client reads it.
class RoleplayModelRelay : public QObject {
    Q_OBJECT
public:
    struct ModelRef {
        QUuid providerID;
        QString modelName; // may itself hold "/"
        friend bool operator==(const ModelRef &, const ModelRef &) = default;
    };

    // The provider and model of an own-provider id; none for a service model id, an id whose
    // provider part is no UUID, or an empty model name.
    static std::optional<ModelRef> parseModelID(const QString &modelID);
    // The id itself for a service model; the model name marked as the user's own otherwise.
    static QString displayName(const QString &modelID);

    // The pause before each post; batching the provider's fine deltas keeps the service at
    // about eight posts a second per request.
    static constexpr std::chrono::milliseconds cycle{120};

    explicit RoleplayModelRelay(RoleplayRelayEnvironment environment, QObject *parent = nullptr);

    // Starts a relay for the request unless one already runs for its id.
    void handle(const RoleplayModelRequest &request);
    // Stops every relay: a wait or post in progress ends and nothing more is posted.
    void cancelAll();
    const QHash<QString, TaskHandle> &tasks() const { return m_tasks; }

    // The body of one relay; never fails. Runs without the relay object, so a relay released
    // mid-turn lets its running requests finish.
    static QCoro::Task<> run(RoleplayRelayEnvironment environment, RoleplayModelRequest request, CancelToken cancel);

private:
    RoleplayRelayEnvironment m_environment;
    QHash<QString, TaskHandle> m_tasks;
};

} // namespace halvern
