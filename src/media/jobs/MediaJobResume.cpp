#include "media/jobs/MediaJobResume.h"

#include "media/jobs/GenerationJobRunner.h"
#include "media/jobs/MediaJobState.h"
#include "media/jobs/PartialFileSweep.h"
#include "media/jobs/PendingMediaFile.h"
#include "model/media/MediaFolder.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/TaskHandle.h"
#include "platform/i18n/Localization.h"

#include <QCoreApplication>

namespace halvern {

namespace {

// The unfinished records with (or without) a job id; a store that cannot be read has none.
QList<GeneratedMediaRecord *> generatingRecords(ModelContext &context, bool withTaskID)
{
    FetchDescriptor descriptor;
    descriptor.whereEqual(GeneratedMediaRecord::GenerationStatusRaw, QStringLiteral("generating"));
    descriptor.whereOp(GeneratedMediaRecord::TaskID,
                       withTaskID ? FetchDescriptor::Op::NotEqual : FetchDescriptor::Op::Equal, QVariant());
    try {
        return context.fetch<GeneratedMediaRecord>(descriptor);
    } catch (...) {
        return {};
    }
}

bool isLeftAlone(const GeneratedMediaRecord &record)
{
    return record.isDeleted() || activeMediaJobIDs().contains(record.id());
}

void follow(GeneratedMediaRecord *record, const QString &taskID, const std::shared_ptr<ModelContext> &context)
{
    const QUuid id = record->id();
    activeMediaJobIDs().insert(id);
    QPointer<GeneratedMediaRecord> guarded(record);
    // The run holds the context, so the record stays alive however long the job takes.
    TaskHandle handle = launchDetached(
        [guarded, taskID, context](CancelToken token) -> QCoro::Task<> {
            if (guarded)
                co_await resumeMediaJob(guarded.data(), taskID, context, token);
        },
        QStringLiteral("media job follower"));
    // However the run ends, the record is free for the next pass only then.
    handle.onFinished(QCoreApplication::instance(), [id] { activeMediaJobIDs().remove(id); });
    MediaJobFollowers::add(handle);
}

// Results of an earlier run that were downloaded but never recorded are removed before any
// job of this run downloads into the folder; what killed runs left half-written there and in
// the Pictures and Videos folders goes too, on a worker (this run's own files are safe from
// that sweep, however late it comes).
void sweepEarlierDownloads(ModelContext &context)
{
    QString folder;
    try {
        folder = mediaDirectory();
    } catch (...) {
        // Without a media folder the Pictures and Videos folders are still swept.
    }
    sweepEarlierPartialFiles(folder);
    if (folder.isEmpty())
        return;
    sweepPendingMediaFiles(folder, [&context](const QString &finalName) {
        FetchDescriptor descriptor;
        descriptor.whereEqual(GeneratedMediaRecord::Location, finalName);
        try {
            return !context.fetch<GeneratedMediaRecord>(descriptor).isEmpty();
        } catch (...) {
            return false;
        }
    });
}

} // namespace

void resumeMediaJobs(std::shared_ptr<ModelContext> context)
{
    if (!context)
        return;
    sweepEarlierDownloads(*context);
    for (GeneratedMediaRecord *record : generatingRecords(*context, false))
        if (!isLeftAlone(*record))
            markMediaJobFailed(*record, localized(QStringLiteral("media.error.interrupted")));

    for (GeneratedMediaRecord *record : generatingRecords(*context, true)) {
        if (isLeftAlone(*record))
            continue;
        const std::optional<QString> taskID = record->taskID();
        if (record->providerKindRaw() == std::optional<QString>(QStringLiteral("corvina")) && taskID)
            follow(record, *taskID, context);
        else
            markMediaJobFailed(*record, localized(QStringLiteral("media.error.providerRemoved")));
    }
    PersistenceController::save(*context);
}

} // namespace halvern
