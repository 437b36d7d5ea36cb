#pragma once

#include "platform/async/TaskHandle.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <exception>
#include <functional>

namespace halvern {

class Clock;
class Sleeper;

// The records whose jobs are followed in this process (the agent tools, the studio, resumed
// jobs). A resume pass leaves them alone. Main thread only.
QSet<QUuid> &activeMediaJobIDs();

// True for a stop of the task, never for a failure.
bool isCancellation(const std::exception_ptr &error);

class APIError;
class GeneratedMediaRecord;

// Ends a record's job for good: "failed" with `reason`, no progress text.
void markMediaJobFailed(GeneratedMediaRecord &record, const QString &reason);

// An HTTP answer from 400 to 499 other than 408 and 429: asking again cannot change it.
bool isFinalHttpError(const APIError &error);

// False for failures the service decided for good (a failed job, a job without results, a 4xx
// answer other than 408 and 429); true for everything else, which leaves the record "generating"
// so that a later resume pass follows the job again.
bool isResumableGenerationError(const std::exception_ptr &error);

// Where media jobs read the time and wait: the wall clock for dates, a monotonic count of
// milliseconds for how long a job has run (a step of the wall clock must neither stretch nor cut
// it), and the sleeper for waits. Tests put virtual time in; nullptr and an empty source go back
// to the system clock, the steady clock and real sleeps.
struct MediaJobTime {
    static const Clock &clock();
    static Sleeper &sleeper();
    static qint64 monotonicMs();
    static void use(const Clock *clock, Sleeper *sleeper, std::function<qint64()> monotonic = {});
};

// The followers resume passes started and that have not ended yet, so that tests and the app
// can wait for them or stop them.
class MediaJobFollowers {
public:
    static void add(const TaskHandle &handle);
    static QList<TaskHandle> running();
    static void cancelAll();
};

} // namespace halvern
