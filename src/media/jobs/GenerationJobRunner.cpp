/*
 * Polls a generation job at the service until it ends and turns its results into files and
 * records. resumeMediaJob calls pollGenerationJob, which hands a completed job's result list to
 * saveGenerationResults. Downloads arrive under pending names, the records are saved with the
 * final names, and only then are the files renamed, so that order must hold. Failures travel
 * upwards as exceptions, and resumeMediaJob turns them into a failed record or a status text. A
 * record can be deleted while its download runs, so it is checked again afterwards.
 */
#include "media/jobs/GenerationJobRunner.h"

#include "media/jobs/MediaJobState.h"
#include "media/jobs/PendingMediaFile.h"
#include "model/keychain/KeychainStore.h"
#include "model/media/MediaFolder.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/GenerationClient.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace halvern {

namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 3s;
// Failed requests in a row that are retried; the next one ends the job.
constexpr int maxRetries = 7;

// `failures` counts the failures before this one: 0 gives 3000 ms, 3 gives 24000, and 4 gives
// 48000, cut to 30000. The exponent stops at 4 because higher ones would hit the same cap.
std::chrono::milliseconds retryDelay(int failures)
{
    const int exponent = std::min(failures, 4);
    return std::chrono::milliseconds(std::min<qint64>(qint64(3000) << exponent, 30000));
}

// Rethrows a 4xx answer that no retry can change.
void throwIfFinalHttpError(const std::exception_ptr &failure)
{
    // Rethrowing is the way to see the type behind the pointer. The bare throw leaves the
    // function, since a sibling handler does not catch it, while everything else is swallowed so
    // that the caller can go on to its retry rules.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        if (isFinalHttpError(error))
            throw;
    } catch (...) {
    }
}

// A status that is neither in this list nor "completed" counts as still running, so the poll goes
// on until the time limit.
bool isEndedStatus(const QString &status)
{
    return status == u"failed" || status == u"cancelled" || status == u"canceled" || status == u"expired";
}

QString savingText(const GeneratedMediaRecord &record)
{
    return localized(record.isVideo() ? QStringLiteral("video.status.saving") : QStringLiteral("image.status.saving"));
}

// What a result record needs of the job's record, read once: the job's record may be deleted
// while its results arrive.
struct JobFacts {
    MediaKind kind;
    QString prompt;
    QString modelID;
    QString providerName;
};

GeneratedMediaRecord *makeSibling(ModelContext &context, const JobFacts &facts)
{
    return context.insert(std::make_unique<GeneratedMediaRecord>(
        QUuid::createUuid(), facts.kind, facts.prompt, facts.modelID, facts.providerName, QString(),
        QStringLiteral("generating"), std::nullopt, std::nullopt, MediaJobTime::clock().now()));
}

void markSucceeded(GeneratedMediaRecord &record, const QString &location)
{
    record.setLocation(location);
    record.setGenerationStatusRaw(QStringLiteral("succeeded"));
    record.setStatusDetail(std::nullopt);
    record.setFailureReason(std::nullopt);
}

// A result that cannot be a web address fails only its own record.
void markNoMedia(GeneratedMediaRecord &record)
{
    markMediaJobFailed(record, APIError(APIError::Case::noGeneratedMedia).errorDescription());
}

// A stop while results download keeps every result of a completed job: the one in progress
// and those after it keep their remote addresses (the same fallback as a failed download).
void keepRemainingAsRemote(const QStringList &results, qsizetype from, GeneratedMediaRecord *current,
                           ModelContext &context, const JobFacts &facts)
{
    // With four results and a stop at index 1, result 1 uses the record already made for it, while
    // 2 and 3 get new siblings.
    for (qsizetype i = from; i < results.size(); ++i) {
        GeneratedMediaRecord *target = i == from ? current : makeSibling(context, facts);
        const std::optional<QUrl> url = CorvinaGeneration::resultURL(results[i]);
        if (url)
            markSucceeded(*target, url->toString());
        else
            markNoMedia(*target);
    }
}

// A downloaded result waiting under its pending name for the save of the record that names it.
struct WaitingFile {
    QPointer<GeneratedMediaRecord> record;
    QString folder;
    QString name; // the final name, which the record's location holds
    QString remote;
    std::shared_ptr<HeldFileLock> lock; // kept until the file has its final name
};

bool isNotMedia(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CorvinaGeneration::MediaContentError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Saves the records, then gives their files the names they hold: a file never has its final
// name before a saved record points at it. A file whose save failed, or whose record is gone,
// is removed; one that cannot be named leaves its record at the remote address.
void saveAndName(ModelContext &context, const QList<WaitingFile> &waiting)
{
    // One save covers the whole batch, so when it fails all the waiting files are discarded.
    const bool saved = PersistenceController::save(context);
    bool renamedFailed = false;
    for (const WaitingFile &file : waiting) {
        if (!saved || !file.record || file.record->isDeleted()) {
            discardPendingMediaFile(file.folder, file.name);
        } else if (!commitPendingMediaFile(file.folder, file.name)) {
            markSucceeded(*file.record, file.remote);
            renamedFailed = true;
        }
    }
    // The first save stored the final names, so the switch to remote addresses needs a save of its
    // own.
    if (renamedFailed)
        PersistenceController::save(context);
}

} // namespace

MediaStatusHandler recordStatusHandler(GeneratedMediaRecord *record)
{
    // The handler can outlive the record: the pointer turns null when the object is destroyed, and
    // isDeleted covers one that is deleted but still in memory.
    QPointer<GeneratedMediaRecord> guarded(record);
    return [guarded](const QString &text) {
        if (guarded && !guarded->isDeleted())
            guarded->setStatusDetail(text);
    };
}

QCoro::Task<QList<GeneratedMediaRecord *>> pollGenerationJob(GeneratedMediaRecord *record, QString taskID, QString key,
                                                             std::shared_ptr<ModelContext> context, double timeLimit,
                                                             MediaStatusHandler onStatus, CancelToken token)
{
    Sleeper &sleeper = MediaJobTime::sleeper();
    const qint64 start = MediaJobTime::monotonicMs();
    token.throwIfCancelled();
    int failures = 0;
    for (;;) {
        CorvinaGeneration::Generation job;
        // C++ allows no co_await inside a catch block, and the retry has to sleep, so the
        // exception is kept here and handled after the block.
        std::exception_ptr failure;
        try {
            job = co_await CorvinaGeneration::fetchGeneration(taskID, key, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            throwIfFinalHttpError(failure);
            if (isCancellation(failure))
                throw Cancelled();
            // The count goes up only after the sleep, so the 8th failure in a row finds 7 here and
            // is thrown without another wait.
            if (failures >= maxRetries)
                std::rethrow_exception(failure);
            const std::chrono::milliseconds delay = retryDelay(failures);
            co_await sleeper.sleep(delay, token);
            token.throwIfCancelled();
            ++failures;
            // Skips the time check below, but the time spent retrying still counts at the next
            // running answer.
            continue;
        }

        // Tested before the time limit, so a job that completes late still has its results saved.
        if (job.status == u"completed") {
            const QStringList results = job.results;
            QList<GeneratedMediaRecord *> saved = co_await saveGenerationResults(results, record, context, token);
            co_return saved;
        }
        if (isEndedStatus(job.status)) {
            const QString reason = job.error && !job.error->isEmpty() ? *job.error
                                                                        : localized(QStringLiteral("media.status.failed"));
            throw APIError::taskFailed(reason);
        }

        // Whole seconds, rounded down: 299900 ms gives 299, which a limit of 300 still lets
        // through.
        const qint64 elapsed = (MediaJobTime::monotonicMs() - start) / 1000;
        if (timeLimit <= double(elapsed))
            throw APIError(APIError::Case::timeout);
        if (onStatus)
            onStatus(localizedFormat(QStringLiteral("studio.status.elapsed"), {qlonglong(elapsed)}));
        const std::chrono::milliseconds interval = pollInterval;
        co_await sleeper.sleep(interval, token);
        token.throwIfCancelled();
        // Only a running answer gets here, so separate spells of failure each start again at 3 s.
        failures = 0;
    }
}

QCoro::Task<QList<GeneratedMediaRecord *>> saveGenerationResults(QStringList results, GeneratedMediaRecord *record,
                                                                 std::shared_ptr<ModelContext> context,
                                                                 CancelToken token)
{
    if (results.isEmpty())
        throw APIError(APIError::Case::noGeneratedMedia);
    const JobFacts facts{record->isVideo() ? MediaKind::video : MediaKind::image, record->prompt(), record->modelID(),
                         record->providerName()};
    // `completed` also takes results that keep a remote address, whereas `waiting` holds only
    // those with a downloaded file still to be named.
    QList<GeneratedMediaRecord *> completed;
    QList<WaitingFile> waiting;
    for (qsizetype i = 0; i < results.size(); ++i) {
        GeneratedMediaRecord *target = nullptr;
        if (i == 0) {
            // A deleted job record loses only result 0; the further results still get siblings,
            // built from `facts`.
            if (record->isDeleted())
                continue;
            target = record;
        } else {
            target = makeSibling(*context, facts);
        }
        QPointer<GeneratedMediaRecord> guarded(target);
        target->setStatusDetail(savingText(*target));

        const std::optional<QUrl> url = CorvinaGeneration::resultURL(results[i]);
        if (!url) {
            markNoMedia(*target);
            continue;
        }

        WaitingFile file;
        std::exception_ptr failure;
        try {
            file.folder = mediaDirectory(true);
            const QString baseName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const QUrl address = *url;
            const CorvinaGeneration::DownloadedFile downloaded =
                co_await CorvinaGeneration::download(address, file.folder, pendingMediaName(baseName), token);
            // The extension is known only once the download is done, so the final name is built
            // here and stays empty on failure.
            file.name = baseName + QLatin1Char('.') + downloaded.extension;
            file.lock = downloaded.lock;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && isCancellation(failure)) {
            keepRemainingAsRemote(results, i, target, *context, facts);
            // Results downloaded before the stop still get saved and named before Cancelled
            // leaves.
            saveAndName(*context, waiting);
            throw Cancelled();
        }
        // The record went away while its file arrived: the file goes with it.
        if (!guarded || guarded->isDeleted()) {
            if (!failure)
                discardPendingMediaFile(file.folder, file.name);
            continue;
        }
        if (failure && isNotMedia(failure)) {
            markMediaJobFailed(*target, describeError(failure));
            continue;
        }
        // A result that could not be fetched stays reachable at the service.
        markSucceeded(*target, failure ? url->toString() : file.name);
        completed.append(target);
        if (!failure) {
            // The record already holds the final name while the file has the pending one;
            // saveAndName settles both after the loop, when a failed rename needs `remote`.
            file.record = target;
            file.remote = url->toString();
            waiting.append(file);
        }
    }
    saveAndName(*context, waiting);
    co_return completed;
}

QCoro::Task<> resumeMediaJob(GeneratedMediaRecord *record, QString taskID, std::shared_ptr<ModelContext> context,
                             CancelToken token)
{
    const QString key = KeychainStore::read(record->credentialID().value_or(QString()));
    std::exception_ptr failure;
    try {
        const MediaStatusHandler nowhere;
        co_await pollGenerationJob(record, taskID, key, context, resumedJobTimeLimit, nowhere, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        PersistenceController::save(*context);
        co_return;
    }
    // Nothing is written here after a stop, so a job stopped while polling stays "generating" and
    // a later resume pass can take it up.
    if (isCancellation(failure) || record->isDeleted())
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        if (error.which() == APIError::Case::taskFailed)
            markMediaJobFailed(*record, error.message());
        else if (error.which() == APIError::Case::noGeneratedMedia || isFinalHttpError(error))
            markMediaJobFailed(*record, error.errorDescription());
        else
            record->setStatusDetail(error.errorDescription());
    } catch (...) {
        // Like a timeout or spent retries above, this changes only the detail: the status stays
        // "generating", which is what resumeMediaJobs looks for.
        record->setStatusDetail(describeError(failure));
    }
    PersistenceController::save(*context);
}

} // namespace halvern
