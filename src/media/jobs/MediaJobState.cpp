#include "media/jobs/MediaJobState.h"

#include "platform/async/CancelToken.h"
#include "platform/async/Time.h"
#include "providers/APIError.h"

#include <QCoreApplication>

namespace halvern {

namespace {
const Clock *g_clock = nullptr;
Sleeper *g_sleeper = nullptr;

QList<TaskHandle> &followers()
{
    static QList<TaskHandle> list;
    return list;
}
} // namespace

QSet<QUuid> &activeMediaJobIDs()
{
    static QSet<QUuid> ids;
    return ids;
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
    }
    return false;
}

bool isResumableGenerationError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        switch (apiError.which()) {
        case APIError::Case::taskFailed:
        case APIError::Case::noGeneratedMedia:
            return false;
        case APIError::Case::httpError: {
            const int code = apiError.statusCode();
            return !(code >= 400 && code <= 499 && code != 408 && code != 429);
        }
        default:
            return true;
        }
    } catch (...) {
    }
    return true;
}

const Clock &MediaJobTime::clock()
{
    return g_clock ? *g_clock : SystemClock::shared();
}

Sleeper &MediaJobTime::sleeper()
{
    return g_sleeper ? *g_sleeper : RealSleeper::shared();
}

void MediaJobTime::use(const Clock *clock, Sleeper *sleeper)
{
    g_clock = clock;
    g_sleeper = sleeper;
}

void MediaJobFollowers::add(const TaskHandle &handle)
{
    followers().append(handle);
    // The list forgets a follower when it ends, so it never grows over a long session.
    handle.onFinished(QCoreApplication::instance(), [handle] { followers().removeAll(handle); });
}

QList<TaskHandle> MediaJobFollowers::running()
{
    QList<TaskHandle> list;
    for (const TaskHandle &handle : followers())
        if (!handle.isFinished())
            list.append(handle);
    return list;
}

void MediaJobFollowers::cancelAll()
{
    for (const TaskHandle &handle : running())
        handle.cancel();
}

} // namespace halvern
