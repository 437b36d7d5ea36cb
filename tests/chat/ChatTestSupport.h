#pragma once

#include "chat/controller/ChatEnvironment.h"
#include "chat/controller/ChatGenerationRegistry.h"
#include "chat/controller/ChatView.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/async/Waker.h"
#include "platform/defaults/UserDefaults.h"
#include "providers/APIError.h"

#include <QCoroTimer>
#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace halvern::test {

// A turn the way a test scripts it: what it writes into the reply, then how it ends.
struct ScriptedTurn {
    enum class End { complete, waitForStop, fail, returnWhenStopped };
    QString text;                          // written as the reply's content (with one update)
    bool writeParts = false;               // also stores one text part
    std::optional<qint64> contextTokens;   // reported context size
    End end = End::complete;
    QString error = QStringLiteral("The provider refused.");
};

// Plays scripted turns in order (the last repeats) and records every request.
struct ScriptedTurns {
    QList<ScriptedTurn> turns{ScriptedTurn{}};
    QList<ChatRunRequest> requests;
    int started = 0;

    static QCoro::Task<> play(std::shared_ptr<ScriptedTurns> self, ChatRunRequest request)
    {
        const ScriptedTurn turn = self->turns.value(self->started, self->turns.last());
        ++self->started;
        self->requests.append(request);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!turn.text.isEmpty() && request.response && !request.response->isDeleted()) {
            request.response->setContent(turn.text);
            if (turn.writeParts)
                request.response->setParts({MessagePart(turn.text)});
            if (request.onUpdate)
                request.onUpdate();
        }
        if (turn.contextTokens && request.response)
            request.response->setContextTokens(turn.contextTokens);
        switch (turn.end) {
        case ScriptedTurn::End::complete:
            co_return;
        case ScriptedTurn::End::fail:
            throw APIError::provider(turn.error);
        case ScriptedTurn::End::waitForStop:
        case ScriptedTurn::End::returnWhenStopped:
            while (!request.token.isCancelled()) {
                Waker waker;
                waker.watch(request.token);
                co_await waker.wait();
            }
            if (turn.end == ScriptedTurn::End::waitForStop)
                throw Cancelled();
            co_return;
        }
    }

    static ChatRunFactory factory(std::shared_ptr<ScriptedTurns> self)
    {
        return [self](ChatRunRequest request) { return play(self, std::move(request)); };
    }
};

// Records the cost lookups instead of asking the service.
class RecordingCostLookup : public MessageCostLookup {
public:
    QList<QList<QPointer<MessageRecord>>> calls;
    QCoro::Task<> fillMessageCosts(QList<QPointer<MessageRecord>> messages, int, RequestContext) override
    {
        calls.append(messages);
        co_return;
    }
};

// A conversation on a provider with a vision and a text model, in a store file of its own, and
// a screen environment whose remote parties are scripted.
struct ChatFixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("prefs.json"))};
    ChatGenerationRegistry registry;
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    ProviderRecord *provider = nullptr;
    ConversationRecord *conversation = nullptr;
    std::shared_ptr<ScriptedTurns> turns = std::make_shared<ScriptedTurns>();
    std::shared_ptr<RecordingCostLookup> costs = std::make_shared<RecordingCostLookup>();
    QStringList removedMedia;
    QList<QUuid> discardedJournals;
    QString mediaFolder;
    bool mediaFolderFails = false;
    // When set, the media folder (asked for on the background thread) waits for a release, so a
    // test can look at the state while the attachments are being written.
    std::shared_ptr<QSemaphore> mediaFolderGate;
    qint64 clockMs = 1700000000000;
    bool builtIn = false;
    // What the check for the service's image upload answers, and how often it was asked.
    bool serviceMedia = false;
    int serviceMediaChecks = 0;

    ChatFixture()
    {
        container = ModelContainer::open(dir.filePath(QStringLiteral("chat.store")), storeSchema());
        context = container->mainContext();
        mediaFolder = dir.filePath(QStringLiteral("media"));
        QDir().mkpath(mediaFolder);
        provider = context->insert(std::make_unique<ProviderRecord>(
            QUuid::createUuid(), QStringLiteral("P"), ProviderKind::openAI, ProviderCategory::chat,
            QStringLiteral("http://127.0.0.1:1"),
            QList<ModelOption>{ModelOption{QStringLiteral("vision"), QStringLiteral("V"), false, true, {}},
                               ModelOption{QStringLiteral("text"), QStringLiteral("T"), false, false, {}}},
            true, QStringLiteral("cred"), at(0)));
        conversation = context->insert(std::make_unique<ConversationRecord>(
            QUuid::createUuid(), QStringLiteral("New Chat"), provider->id(), QStringLiteral("vision"),
            QStringLiteral("medium"), QString(), at(0), at(0)));
        context->save();
    }

    QDateTime at(qint64 seconds) const { return QDateTime::fromMSecsSinceEpoch(1700000000000 + seconds * 1000, Qt::UTC); }

    ChatEnvironment environment()
    {
        ChatEnvironment env;
        env.defaults = &defaults;
        env.registry = &registry;
        env.runFactory = ScriptedTurns::factory(turns);
        env.costs = costs;
        env.readKey = [](const QString &id) { return id == u"cred" ? QStringLiteral("sk-test") : QString(); };
        env.mediaFolder = [this] {
            if (mediaFolderGate)
                mediaFolderGate->acquire();
            if (mediaFolderFails)
                throw std::runtime_error("no media folder");
            return mediaFolder;
        };
        env.files = {[this](const QString &location) { removedMedia.append(location); },
                     [this](const QUuid &id) { discardedJournals.append(id); }};
        env.serviceMediaAvailable = [this] {
            ++serviceMediaChecks;
            return serviceMedia;
        };
        env.isBuiltInProvider = [this](const QUuid &) { return builtIn; };
        // Every reading is one millisecond later, so creation order is well defined.
        env.now = [this] { return QDateTime::fromMSecsSinceEpoch(clockMs++, Qt::UTC); };
        return env;
    }

    std::unique_ptr<ChatView> makeView() { return std::make_unique<ChatView>(context, conversation, environment()); }

    MessageRecord *addMessage(MessageRole role, const QString &content, bool isError = false)
    {
        auto *m = context->insert(std::make_unique<MessageRecord>(
            QUuid::createUuid(), role, content, QDateTime::fromMSecsSinceEpoch(clockMs++, Qt::UTC), isError,
            conversation));
        return m;
    }
};

} // namespace halvern::test
