#pragma once

#include "../account/SessionTestSupport.h"

#include "platform/async/TaskHandle.h"
#include "platform/async/Time.h"
#include "roleplay/RoleplayAPI.h"
#include "roleplay/setup/RoleplayModelPickerOptions.h"
#include "roleplay/store/RoleplayStore.h"

#include <QCoroTimer>
#include <QStringList>

#include <functional>

namespace halvern::test {

// A signed-in account against the service fake, with every roleplay call run through the real
// authorized request (one refresh and one repeat on 401).
class RoleplayWorld {
public:
    explicit RoleplayWorld(fakes::ServiceFake &fake) : session(fake)
    {
        user = session.storeSession();
        session.launch();
        RoleplayAPI::timeouts() = RoleplayAPI::Timeouts{};
    }
    ~RoleplayWorld() { RoleplayAPI::timeouts() = RoleplayAPI::Timeouts{}; }

    template<typename T>
    QCoro::Task<T> authorized(std::function<QCoro::Task<T>(QString)> body)
    {
        return session.session->authorizedRequest<T>(std::move(body));
    }

    // The bearer token the fake saw on a logged request.
    static std::string bearerOf(const fakes::ServiceLogEntry &entry) { return entry.request.bearer().value_or(""); }

    SessionWorld session;
    StoredSession user;
};

// How a test's story library tells time: the real clock, or by hand through `time`.
enum class StoreTime { real, manual };

// A signed-in account with its story library, fresh for each test function. With manual time
// the store reads the clock and sleeps only through `time`, so a test moves time itself; with
// the real clock there is no `time`.
struct RoleplayStoreWorld : RoleplayWorld {
    RoleplayStoreWorld(fakes::ServiceFake &fake, StoreTime storeTime, qint64 startMs = 0)
        : RoleplayWorld(fake),
          time(storeTime == StoreTime::manual ? std::optional<ManualTime>(std::in_place, startMs) : std::nullopt),
          store(*session.session, time ? static_cast<Clock &>(*time) : SystemClock::shared(),
                time ? static_cast<Sleeper &>(*time) : RealSleeper::shared())
    {
    }

    std::optional<ManualTime> time;
    RoleplayStore store;
};

// The ids of records, in order.
template<typename Record>
QStringList idsOf(const QList<Record> &records)
{
    QStringList ids;
    for (const Record &record : records)
        ids << record.id();
    return ids;
}

// A story turn that runs until it is cancelled.
inline TaskHandle runningTurn()
{
    return launchDetached([](CancelToken cancel) -> QCoro::Task<> {
        while (!cancel.isCancelled())
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    });
}

// The error `run` threw, as an exception_ptr; null when it succeeded.
inline std::exception_ptr failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template<typename E>
std::optional<E> errorAs(std::exception_ptr failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const E &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// A signed-in library store against the service fake, with story model menus a test sets in
// `groups`; the default model is the first one offered.
struct RoleplaySetupWorld : RoleplayStoreWorld {
    explicit RoleplaySetupWorld(fakes::ServiceFake &fake) : RoleplayStoreWorld(fake, StoreTime::real) {}

    RoleplayModelSource models()
    {
        return {[this] { return groups; }, [this] { return groups.isEmpty() ? QString() : groups[0].models[0].id; }};
    }
    // A group whose models are named after their ids in upper case.
    static RoleplayModelGroup group(const QString &title, const QStringList &ids, bool own = false)
    {
        RoleplayModelGroup result{title, title, own, {}};
        for (const QString &id : ids)
            result.models.append(ModelOption{id, id.toUpper(), false, false, {}});
        return result;
    }

    QList<RoleplayModelGroup> groups;
};

} // namespace halvern::test
