/*
 * Holds the process-wide state that media jobs share and sorts the errors that end a job. An
 * exception pointer is rethrown and caught by type, which tells a cancellation, a final failure
 * and a resumable one apart. Time and sleep come from a replacement set through use(), or else
 * from the real sources. No lock guards this state, so it belongs to one thread.
 */
#include "media/jobs/MediaJobState.h"

#include "model/records/GeneratedMediaRecord.h"
#include "platform/async/CancelToken.h"
#include "platform/async/Time.h"
#include "providers/APIError.h"

#include <QCoreApplication>

#include <chrono>

namespace halvern {

namespace {
// Both pointers are borrowed: what is passed to use() must stay alive until use() replaces it.
const Clock *g_clock = nullptr;
Sleeper *g_sleeper = nullptr;
std::function<qint64()> g_monotonic;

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

void markMediaJobFailed(GeneratedMediaRecord &record, const QString &reason)
{
    record.setGenerationStatusRaw(QStringLiteral("failed"));
    record.setStatusDetail(std::nullopt);
    record.setFailureReason(reason);
}

// A 404 is final, while 408, 429 and 503 are not.
bool isFinalHttpError(const APIError &error)
{
    const int code = error.statusCode();
    return error.which() == APIError::Case::httpError && code >= 400 && code <= 499 && code != 408 && code != 429;
}

// A null pointer and exceptions of other types, Cancelled included, end in true.
bool isResumableGenerationError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.which() != APIError::Case::taskFailed
            && apiError.which() != APIError::Case::noGeneratedMedia && !isFinalHttpError(apiError);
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

qint64 MediaJobTime::monotonicMs()
{
    if (g_monotonic)
        return g_monotonic();
    // The steady clock's zero point is arbitrary, so only the difference between two readings
    // means anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MediaJobTime::use(const Clock *clock, Sleeper *sleeper, std::function<qint64()> monotonic)
{
    g_clock = clock;
    g_sleeper = sleeper;
    g_monotonic = std::move(monotonic);
}

void MediaJobFollowers::add(const TaskHandle &handle)
{
    // Appended before the handler is registered, so the removal cannot run first and leave an
    // ended handle in the list.
    followers().append(handle);
    // The list forgets a follower when it ends, so it never grows over a long session.
    handle.onFinished(QCoreApplication::instance(), [handle] { followers().removeAll(handle); });
}

QList<TaskHandle> MediaJobFollowers::running()
{
    // A copy, so cancelAll() can loop over it while ended handles leave the shared list.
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
