/*
 * Answers model requests by streaming a provider's reply and posting the text on in batches.
 * handle() starts one task per request id, and run() resolves the provider, then starts a second
 * task that fills a shared ReplyState. On each cycle run() posts what has gathered there. Once the
 * provider has finished and the buffer is empty, a last body reports the end or the error. A
 * cancelled run or a refused post stops the provider as well.
 */
#include "roleplay/RoleplayModelRelay.h"

#include "account/AccountSession.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/engine/RoleplayFailures.h"

namespace halvern {

using RoleplayFailures::isCancellation;

namespace {

// What the provider task shares with the posting loop; both run on the main thread and meet
// only at their suspension points, so no lock is needed.
struct ReplyState {
    // Text received but not yet posted: the provider appends, and the posting loop takes the whole
    // of it.
    QString buffer;
    bool finished = false;
    // Stays null when the provider ended normally. It is set before finished, so a reader that
    // sees finished can rely on it.
    std::exception_ptr failure;
};


// Posts one body through the authorized request; true when the service answered 2xx. Any
// failure, a cancelled post included, counts as not accepted.
QCoro::Task<bool> post(RoleplayRelayEnvironment environment, QString requestID, JSONObject body, CancelToken cancel)
{
    std::function<QCoro::Task<bool>(QString)> send = [requestID, body, cancel](QString token) {
        return RoleplayAPI::postModelRelay(requestID, body, std::move(token), cancel);
    };
    try {
        QCoro::Task<bool> posting = environment.account->authorizedRequest<bool>(std::move(send));
        co_return co_await std::move(posting);
    } catch (...) {
        // The reason is dropped here. For a piece of text, run() takes false as the sign to stop
        // the provider and end.
        co_return false;
    }
}

TaskHandle startProvider(const RoleplayRelayEnvironment &environment, const RoleplayRelayTarget &target,
                         const RoleplayModelRequest &request, std::shared_ptr<ReplyState> state)
{
    QList<AIService::RelayMessage> messages;
    for (const RoleplayModelRequest::Message &message : request.messages)
        messages.append({message.role, message.content});
    // The parameters are references that may be gone while the task still runs, so the lambda
    // captures copies of all it needs.
    RoleplayRelayProviderCall call = environment.providerCall;
    return launchDetached(
        [call, target, messages, state](CancelToken cancel) -> QCoro::Task<> {
            // The callback shares ownership of the state, so a piece that arrives after run() has
            // returned still lands in a live buffer.
            std::function<void(const QString &)> onDelta = [state](const QString &piece) { state->buffer += piece; };
            try {
                QCoro::Task<QString> reply =
                    call(target.provider, target.apiKey, target.modelName, messages, std::move(onDelta), cancel);
                co_await std::move(reply);
            } catch (...) {
                // Kept instead of thrown on, because run() has to turn it into the last body.
                state->failure = std::current_exception();
            }
            state->finished = true;
        },
        QStringLiteral("roleplay relay provider"));
}

} // namespace

RoleplayRelayEnvironment RoleplayRelayEnvironment::standard(std::shared_ptr<const RoleplayRelayResolver> resolver)
{
    RoleplayRelayEnvironment environment;
    environment.account = &AccountSession::shared();
    environment.resolver = std::move(resolver);
    environment.sleeper = &RealSleeper::shared();
    environment.providerCall = [](AIService::ProviderSettings provider, QString apiKey, QString model,
                                  QList<AIService::RelayMessage> messages, std::function<void(const QString &)> onDelta,
                                  CancelToken cancel) {
        return AIService::streamRelayReply(std::move(provider), std::move(apiKey), std::move(model),
                                           std::move(messages), std::move(onDelta), std::move(cancel));
    };
    return environment;
}

RoleplayModelRelay::RoleplayModelRelay(RoleplayRelayEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

void RoleplayModelRelay::handle(const RoleplayModelRequest &request)
{
    // A repeated request for an id still being answered is answered once.
    if (m_tasks.contains(request.id))
        return;
    RoleplayRelayEnvironment environment = m_environment;
    const TaskHandle task = launchDetached(
        [environment, request](CancelToken cancel) { return run(environment, request, std::move(cancel)); },
        QStringLiteral("roleplay relay"));
    // The entry is in place before the finish handler is attached, so the handler has something to
    // remove however early it runs.
    m_tasks.insert(request.id, task);
    const QString id = request.id;
    // Tied to this object: a released relay leaves its running requests alone.
    task.onFinished(this, [this, id, task] {
        // The id alone is not enough. After cancelAll() the same id can be handled anew, and the
        // late end of the cancelled task must not remove the entry of the new one.
        const auto it = m_tasks.constFind(id);
        if (it != m_tasks.constEnd() && *it == task)
            m_tasks.remove(id);
    });
}

void RoleplayModelRelay::cancelAll()
{
    // The map is emptied before the first cancel, so a finish handler that runs meanwhile cannot
    // change the list being walked.
    const QHash<QString, TaskHandle> running = std::exchange(m_tasks, {});
    for (const TaskHandle &task : running)
        task.cancel();
}

QCoro::Task<> RoleplayModelRelay::run(RoleplayRelayEnvironment environment, RoleplayModelRequest request,
                                      CancelToken cancel)
{
    const std::optional<RoleplayRelayTarget> target = environment.resolver->resolveProvider(request.model);
    // Without a provider the service still gets one post, an error that names the model, and no
    // provider task is started.
    if (!target) {
        const QString name = environment.resolver->missingModelName(request.model);
        const QString text = localizedFormat(QStringLiteral("roleplay.model.missingProvider"), {name});
        JSONObject body = {{"error", text.toStdString()}};
        QCoro::Task<bool> posting = post(environment, request.id, std::move(body), cancel);
        co_await std::move(posting);
        co_return;
    }

    auto state = std::make_shared<ReplyState>();
    const TaskHandle provider = startProvider(environment, *target, request, state);
    for (;;) {
        // A sleep that throws, for whatever reason, is treated like a cancellation.
        bool interrupted = false;
        try {
            QCoro::Task<> waiting = environment.sleeper->sleep(cycle, cancel);
            co_await std::move(waiting);
        } catch (...) {
            interrupted = true;
        }
        if (interrupted || cancel.isCancelled()) {
            // The provider runs in a detached task with its own token, so ending this coroutine
            // would not stop it.
            provider.cancel();
            co_return;
        }
        // The buffer is tested before finished, so the tail of a reply is not lost. If the
        // provider ends with "abc" still unposted, this cycle posts "abc", and the next finds the
        // buffer empty and leaves the loop.
        if (!state->buffer.isEmpty()) {
            // Emptied before the post is awaited, so pieces that arrive meanwhile gather in a
            // fresh buffer and are neither lost nor sent twice.
            const QString text = std::exchange(state->buffer, {});
            JSONObject body = {{"delta", text.toStdString()}};
            QCoro::Task<bool> posting = post(environment, request.id, std::move(body), cancel);
            const bool accepted = co_await std::move(posting);
            if (!accepted || cancel.isCancelled()) {
                provider.cancel();
                co_return;
            }
            // Text that came while the post was out goes in the next cycle; the end, too,
            // keeps the pause after a post, so the service never sees two posts closer than it.
            continue;
        }
        if (state->finished)
            break;
    }

    // Stays empty when the provider's failure was a cancellation, and then nothing more is posted.
    std::optional<JSONObject> last;
    if (!state->failure) {
        last = JSONObject{{"done", true}};
    } else if (!isCancellation(state->failure) && !cancel.isCancelled()) {
        // 0xFF1A is the fullwidth colon, so a provider named "Alpha" that fails with "timeout"
        // gives "Alpha：timeout".
        const QString text = target->providerName + QChar(0xFF1A) + describeError(state->failure);
        last = JSONObject{{"error", text.toStdString()}};
    }
    if (last) {
        QCoro::Task<bool> posting = post(environment, request.id, std::move(*last), cancel);
        co_await std::move(posting);
    }
}

} // namespace halvern
