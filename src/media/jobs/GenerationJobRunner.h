#pragma once

#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace halvern {

class GeneratedMediaRecord;
class ModelContext;

// Receives each progress text while a job runs; an empty handler sends it nowhere.
using MediaStatusHandler = std::function<void(const QString &)>;

// The handler the agent tools use: the text goes to the record's statusDetail unless the
// record was deleted meanwhile.
MediaStatusHandler recordStatusHandler(GeneratedMediaRecord *record);

// Time limits of the callers, in seconds.
inline constexpr double imageJobTimeLimit = 300;
inline constexpr double videoJobTimeLimit = 900;
inline constexpr double resumedJobTimeLimit = 1800;

// Follows the service's job `taskID` of `record` until it ends: polls every 3 s, retries failed
// requests after 3, 6, 12, 24, 30, 30 and 30 s and throws the 8th failure in a row, throws a 4xx
// answer other than 408 and 429 at once, and throws APIError timeout once `timeLimit` seconds
// have passed (tested only after a "running" answer). A "completed" job's results are saved by
// saveGenerationResults, whose records it returns; a failed, cancelled or expired job throws
// APIError taskFailed. A stop of `token` throws Cancelled. Elapsed time is monotonic, so a step
// of the wall clock neither prolongs nor cuts a job. Main thread; `context` owns `record`.
QCoro::Task<QList<GeneratedMediaRecord *>> pollGenerationJob(GeneratedMediaRecord *record, QString taskID, QString key,
                                                             std::shared_ptr<ModelContext> context, double timeLimit,
                                                             MediaStatusHandler onStatus, CancelToken token = {});

// Downloads every result into the media folder as "<UPPER-UUID>.<ext>": result 0 completes
// `record` (skipped when it was deleted), each further one a new sibling record. A result that
// is no web address fails its own record with "api.error.noMedia"; a result that cannot be
// downloaded keeps its remote address. A stop while downloading loses no result: the rest keep
// their remote addresses, the context is saved and then Cancelled is thrown. Throws
// noGeneratedMedia for an empty list. Saves the context; returns the completed records.
QCoro::Task<QList<GeneratedMediaRecord *>> saveGenerationResults(QStringList results, GeneratedMediaRecord *record,
                                                                 std::shared_ptr<ModelContext> context,
                                                                 CancelToken token = {});

// Follows the job of a record a resume pass found unfinished, with the key its credential names,
// 1800 s and no progress text, and writes the outcome on the record. Never throws.
QCoro::Task<> resumeMediaJob(GeneratedMediaRecord *record, QString taskID, std::shared_ptr<ModelContext> context,
                             CancelToken token = {});

} // namespace halvern
