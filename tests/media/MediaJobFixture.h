#pragma once

#include "MediaTestSupport.h"

#include "media/MediaDecoding.h"
#include "media/catalog/CorvinaCatalogCache.h"
#include "media/jobs/MediaJobState.h"
#include "model/keychain/KeychainStore.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/records/StoreSchema.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/MemorySecretBackend.h"
#include "providers/GenerationClient.h"

#include <chrono>
#include <memory>

namespace halvern::test {

// A coroutine started now and watched while the test moves virtual time: the task runs up to
// its first wait at once, and the test reads its end whenever it likes.
template<typename T>
class Started {
public:
    explicit Started(QCoro::Task<T> task) : m_state(std::make_shared<State>())
    {
        m_driver = drive(std::move(task), m_state);
    }
    bool done() const { return m_state->done; }
    // The value, rethrowing what the task threw.
    T value() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return *m_state->value;
    }
    Outcome outcome() const
    {
        return outcomeOf([this] { value(); });
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }
    std::shared_ptr<State> m_state;
    QCoro::Task<> m_driver;
};

// A wall clock that follows virtual time and can be stepped on its own, as a user or a time
// server setting the clock does.
class SteppedWallClock final : public Clock {
public:
    explicit SteppedWallClock(const ManualTime &time) : m_time(time) {}
    qint64 nowMs() const override { return m_time.nowMs() + m_step; }
    void step(std::chrono::milliseconds by) { m_step += by.count(); }

private:
    const ManualTime &m_time;
    qint64 m_step = 0;
};

// The service fake, a keychain in memory, virtual time for the job loop and the catalogue cache,
// and a store in memory with the service's provider.
struct MediaJobFixture {
    std::unique_ptr<ServiceFakeFixture> service;
    std::unique_ptr<MemorySecretBackend> keychain;
    ManualTime time{1'700'000'000'000}; // the sleeper and the monotonic reading
    SteppedWallClock wall{time};
    std::shared_ptr<ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    QString key;
    QString credentialID = QStringLiteral("cred-service");

    fakes::ServiceFake &fake() { return *service->fake; }
    fakes::MediaModule &media() { return service->fake->media(); }

    void start()
    {
        service = startServiceFake();
        installMediaDecoding();
        keychain = std::make_unique<MemorySecretBackend>();
        KeychainStore::setBackend(keychain.get());
        useVirtualTime();
        CorvinaCatalogCache::shared().setClock(&time);
    }
    void useVirtualTime()
    {
        MediaJobTime::use(&wall, &time, [this] { return time.nowMs(); });
    }
    void stop()
    {
        MediaJobFollowers::cancelAll();
        MediaJobTime::use(nullptr, nullptr);
        CorvinaCatalogCache::shared().setClock(nullptr);
        KeychainStore::setBackend(nullptr);
    }
    // A fresh world for each test: a new user and key, an empty store, nothing followed.
    void reset()
    {
        MediaJobFollowers::cancelAll();
        fake().reset();
        key = QString::fromStdString(fake().defaultKeyOf(fake().addUser("ada", "pw")));
        CorvinaCatalogCache::shared().cached.reset();
        activeMediaJobIDs().clear();
        container = ModelContainer::inMemory(storeSchema());
        context = container->mainContext();
        UserDefaults::standard().remove(QStringLiteral("account.providerID@local"));
        UserDefaults::standard().remove(QStringLiteral("network_access"));
        KeychainStore::remove(credentialID);
    }
    // The user signed in: the service's provider in the store, its id stored, its key kept.
    void signIn()
    {
        const QUuid id = QUuid::createUuid();
        context->insert(std::make_unique<ProviderRecord>(id, QStringLiteral("DazirodAv"), ProviderKind::custom,
                                                         ProviderCategory::chat, QStringLiteral("https://svc.example"),
                                                         QList<ModelOption>(), true, credentialID,
                                                         QDateTime::currentDateTimeUtc()));
        QVERIFY(context->save());
        UserDefaults::standard().setString(QStringLiteral("account.providerID@local"),
                                           id.toString(QUuid::WithoutBraces).toUpper());
        KeychainStore::save(key, credentialID);
    }
    // A job's record as the studio or the agent tools leave it after the submit.
    GeneratedMediaRecord *jobRecord(MediaKind kind, const std::optional<QString> &taskID,
                                    const std::optional<QString> &providerKind = QStringLiteral("corvina"),
                                    const std::optional<QString> &status = QStringLiteral("generating"))
    {
        auto record = std::make_unique<GeneratedMediaRecord>(
            QUuid::createUuid(), kind, QStringLiteral("a red fox"), QStringLiteral("pix-2-t2i"),
            QStringLiteral("DazirodAv"), QString(), status, std::nullopt, std::nullopt, time.now());
        record->setTaskID(taskID);
        record->setProviderKindRaw(providerKind);
        record->setCredentialID(credentialID);
        record->setProviderBaseURL(QStringLiteral("https://svc.example/"));
        GeneratedMediaRecord *inserted = context->insert(std::move(record));
        if (!context->save())
            qFatal("the seeded record could not be saved");
        return inserted;
    }
    QList<GeneratedMediaRecord *> allRecords()
    {
        FetchDescriptor descriptor;
        descriptor.sorted(GeneratedMediaRecord::CreatedAt);
        return context->fetch<GeneratedMediaRecord>(descriptor);
    }
    // Waits until a loop sleeps, then moves time by `by`; true at once when `finished` holds.
    bool advanceWhenAsleep(std::chrono::milliseconds by, const std::function<bool()> &finished = {})
    {
        const auto ended = [&] { return finished && finished(); };
        if (!QTest::qWaitFor([&] { return time.pendingSleepers() > 0 || ended(); }, 10000))
            return false;
        if (time.pendingSleepers() > 0)
            time.advance(by);
        return true;
    }
    size_t recordFetches(const std::string &id)
    {
        return size_t(media().recordFetches(id));
    }
};

} // namespace halvern::test
