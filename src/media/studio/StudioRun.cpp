/*
 * Starts a generation, follows its job to the end and writes the outcome into a record. generate()
 * takes a snapshot of the form, inserts and saves the record, and launches run(), which submits,
 * polls and closes through finishRun(). A run can outlive the studio, lose its record or be
 * replaced by a newer run, so the studio pointer, the record and the run's serial are each checked
 * on their own. The last part times a desktop notification for a video still rendering when the
 * application loses focus.
 */
#include "media/studio/StudioViewModel.h"

#include "media/jobs/GenerationJobRunner.h"
#include "media/jobs/MediaJobState.h"
#include "media/library/MediaStore.h"
#include "media/studio/StudioRequest.h"
#include "model/account/AccountService.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopNotifier.h"
#include "platform/i18n/Localization.h"
#include "ui/AppTab.h"

// The studio's generation run and the reminder of a video still rendering.
namespace halvern {

namespace {

bool isVideoMode(const CorvinaGeneration::Mode &mode)
{
    return mode.group == QLatin1String("video");
}

bool isLive(const QPointer<GeneratedMediaRecord> &record)
{
    // The pointer turns null when the object is destroyed; isDeleted() covers a record that is
    // deleted but still in memory.
    return record && !record->isDeleted();
}

} // namespace


void StudioViewModel::generate()
{
    if (m_generation->isGenerating() || !canGenerate())
        return;
    const std::optional<CorvinaGeneration::Mode> mode = selectedMode();
    ProviderRecord *provider = serviceProvider();
    const std::shared_ptr<ModelContext> context = currentMediaContext();
    if (!mode || !provider || !context)
        return;
    // A setting that was never stored counts as network allowed.
    if (!UserDefaults::standard().boolOr(QStringLiteral("network_access"), true)) {
        m_generation->setErrorMessage(localized(QStringLiteral("chat.error.networkOff")));
        m_generation->setGenerating(false);
        return;
    }
    const QString prompt = trimmedPrompt(m_prompt);
    // The run works from this copy alone, so later edits of the prompt, the mode or the images do
    // not reach a job under way. The shared context in it also keeps the record's owner alive
    // until the run ends.
    RunInput input;
    input.mode = *mode;
    input.prompt = prompt;
    input.params = studioParams(*mode, m_values, prompt);
    input.refs = m_references->attachmentIDsByField();
    input.key = serviceKey();
    input.context = context;

    // Set before the task is launched, so another generate() is turned away at its first test.
    m_generation->setGenerating(true);
    setProgressText(localized(QStringLiteral("video.status.submittingTask")));

    const std::optional<CorvinaGeneration::Series> series = selectedSeries();
    // Any mode group other than "video" makes an image record.
    auto made = std::make_unique<GeneratedMediaRecord>(
        QUuid::createUuid(), isVideoMode(*mode) ? MediaKind::video : MediaKind::image,
        studioRecordPrompt(prompt, series ? series->name : QString(), mode->label), mode->model,
        QStringLiteral("DazirodAv"), QString(), QStringLiteral("generating"),
        localized(QStringLiteral("video.status.submittingTask")), std::nullopt, MediaJobTime::clock().now());
    made->setProviderKindRaw(QStringLiteral("corvina"));
    made->setProviderBaseURL(AccountService::serviceBaseURL().toString());
    made->setCredentialID(provider->credentialID());
    // The context takes ownership; the pointer kept here is only borrowed.
    GeneratedMediaRecord *record = context->insert(std::move(made));
    // Saved before the launch, so the record exists when the service answers with a job id.
    PersistenceController::save(*context);
    input.record = record;
    // Taken out again in finishRun(), or at the end of run() when the studio is gone.
    activeMediaJobIDs().insert(record->id());
    // Asking for permission to notify has no counterpart on the desktop.

    if (m_generationTask)
        m_generationTask->cancel();
    // Tells this run from the one cancelled above: if run 4 ends after run 5 has started, it no
    // longer counts as current and leaves the busy flag alone.
    input.serial = ++m_runSerial;
    QPointer<StudioViewModel> self(this);
    m_generationTask = launchDetached(
        [self, input](CancelToken token) -> QCoro::Task<> {
            if (self)
                co_await self->run(input, token);
        },
        QStringLiteral("studio generation"));
}

void StudioViewModel::stop()
{
    // Only asks the task to end. The record and the busy flag are settled in run(), once the
    // cancellation arrives there as an exception.
    if (m_generationTask)
        m_generationTask->cancel();
}

QCoro::Task<> StudioViewModel::run(RunInput input, CancelToken token)
{
    QPointer<StudioViewModel> self(this);
    const QPointer<GeneratedMediaRecord> record = input.record;
    QList<GeneratedMediaRecord *> results;
    std::exception_ptr failure;
    try {
        const CorvinaGeneration::Mode mode = input.mode;
        const QString prompt = input.prompt;
        const nlohmann::json params = input.params;
        const CorvinaGeneration::References refs = input.refs;
        const QString key = input.key;
        const QString jobID = co_await CorvinaGeneration::submit(mode, prompt, params, refs, key, token);
        // Saved as soon as the job id is known, because the error handling below decides by this
        // id whether the job can be taken up again.
        if (isLive(record)) {
            record->setTaskID(jobID);
            PersistenceController::save(*input.context);
        }
        const double limit = isVideoMode(mode) ? videoJobTimeLimit : imageJobTimeLimit;
        // Progress still reaches the record after the studio is gone; only the studio's own text
        // is skipped.
        const MediaStatusHandler onProgress = [self, record](const QString &text) {
            if (self)
                self->reportProgress(text, record.data());
            else if (isLive(record))
                record->setStatusDetail(text);
        };
        // The record stays alive while its context does; a deleted one is only skipped.
        results = co_await pollGenerationJob(record.data(), jobID, key, input.context, limit, onProgress, token);
        // The first result opens by itself only if this studio's tab is the active one. With no
        // tab stored, chat counts as active.
        if (self && !results.isEmpty()
            && UserDefaults::standard().stringOr(activeTabKey, rawValue(AppTab::chat)) == self->studioTab())
            self->setSelectedItem(results.first());
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const bool hasTaskID = isLive(record) && !record->taskID().value_or(QString()).isEmpty();
        if (isCancellation(failure)) {
            if (isLive(record)) {
                // Cancelled after the submit, the record stays unfinished with a note that it can
                // be resumed; cancelled before it, there is no job to return to and the record is
                // marked as failed.
                if (hasTaskID)
                    record->setStatusDetail(localized(QStringLiteral("video.status.resumable")));
                else
                    markMediaJobFailed(*record, localized(QStringLiteral("chat.stopped")));
            }
        } else {
            const QString description = describeError(failure);
            // A resumable error alone is not enough: without a task id the record fails like with
            // any other error. With one, only its status text changes.
            if (hasTaskID && isResumableGenerationError(failure)) {
                record->setStatusDetail(description);
            } else if (isLive(record)) {
                markMediaJobFailed(*record, description);
            }
            if (self) {
                self->m_generation->setErrorMessage(description);
                // The message is shown for an outdated run too, but only the current run may end
                // the busy state.
                if (self->isCurrentRun(input.serial))
                    self->m_generation->setGenerating(false);
            }
        }
    }

    // Comes before the check of self, so the outcome is saved even when the studio no longer
    // exists.
    PersistenceController::save(*input.context);
    if (!self) {
        if (input.record)
            activeMediaJobIDs().remove(input.record->id());
        co_return;
    }
    self->finishRun(input);
}

void StudioViewModel::finishRun(const RunInput &input)
{
    if (input.record)
        activeMediaJobIDs().remove(input.record->id());
    withdrawVideoReminder();
    // A run that a newer one replaced leaves the studio's busy state to the newer run.
    if (!isCurrentRun(input.serial))
        return;
    setProgressText(QString());
    m_generation->setGenerating(false);
}

void StudioViewModel::reportProgress(const QString &text, GeneratedMediaRecord *record)
{
    setProgressText(text);
    if (record && !record->isDeleted())
        record->setStatusDetail(text);
}

void StudioViewModel::setProgressText(const QString &text)
{
    if (text == m_progressText)
        return;
    m_progressText = text;
    emit progressTextChanged();
}

// The video reminder

void StudioViewModel::applicationStateChanged(Qt::ApplicationState state)
{
    // Only the step out of the active state starts a reminder. Going on from inactive to hidden
    // leaves the pending one and its delay untouched.
    const bool wasActive = m_applicationState == Qt::ApplicationActive;
    m_applicationState = state;
    if (state == Qt::ApplicationActive)
        withdrawVideoReminder();
    else if (wasActive)
        scheduleVideoReminder();
}

void StudioViewModel::scheduleVideoReminder()
{
    if (m_kind != MediaKind::video || !m_generation->isGenerating())
        return;
    // A new reminder replaces one that is still pending.
    withdrawVideoReminder();
    m_reminder = launchDetached(
        [](CancelToken token) -> QCoro::Task<> {
            // The task captures nothing of the studio; cancelling its handle is what stops it.
            const std::chrono::milliseconds delay = std::chrono::seconds(videoReminderSeconds);
            co_await MediaJobTime::sleeper().sleep(delay, token);
            // Covers a sleep that returns instead of throwing when cancelled, so a withdrawn
            // reminder does not notify.
            if (token.isCancelled())
                co_return;
            DesktopNotifier::shared().notify(localized(QStringLiteral("video.notify.title")),
                                             localized(QStringLiteral("video.notify.body")));
        },
        QStringLiteral("video reminder"));
}

void StudioViewModel::withdrawVideoReminder()
{
    if (m_kind != MediaKind::video || !m_reminder)
        return;
    m_reminder->cancel();
    m_reminder.reset();
}

bool StudioViewModel::hasPendingVideoReminder() const
{
    // A reminder that has already fired stays in m_reminder until it is withdrawn or replaced, so
    // the handle alone does not mean pending.
    return m_reminder && !m_reminder->isFinished();
}

} // namespace halvern
