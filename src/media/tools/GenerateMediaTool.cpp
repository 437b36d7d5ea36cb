/*
 * Turns one image or video request into a library record, a submitted job and a text answer.
 * Sign-in, network setting, prompt, model and parameters are checked before the record exists, so
 * a bad request leaves nothing in the library. Once the job is under way, a failure is caught,
 * written to the record by recordFailure and then thrown again as an error or a cancellation. The
 * record's id sits in the set of active jobs from just before the work starts until finishMediaJob
 * takes it out. The answer ends in a line of record ids that mediaRecordIDs can read back.
 */
#include "media/tools/GenerateMediaTool.h"

#include "agent/media/ServiceModelKey.h"
#include "media/catalog/MediaCatalog.h"
#include "media/jobs/GenerationJobRunner.h"
#include "media/jobs/MediaJobResume.h"
#include "media/jobs/MediaJobState.h"
#include "media/tools/MediaToolChoice.h"
#include "media/tools/ReferenceImages.h"
#include "model/account/AccountService.h"
#include "model/persistence/PersistenceController.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/ProviderRecord.h"
#include "model/store/ModelContext.h"
#include "platform/async/Time.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/i18n/Localization.h"
#include "providers/APIError.h"
#include "providers/GenerationClient.h"

#include <QCoreApplication>
#include <QTimer>

namespace halvern {

namespace {

using json = nlohmann::json;

const QString providerName = QStringLiteral("DazirodAv");
// Shared by answerText, which writes it, and mediaRecordIDs, which looks for it at the start of a
// line. If it changes, answers written with the old prefix no longer yield ids.
const QString idsPrefix = QStringLiteral("media_record_ids: ");

// Used for both kinds. Only the prompt is required; the other three fall back to the default
// model, the default values and no reference images.
const char *const parametersSchema =
    R"json({"type":"object","properties":{"prompt":{"type":"string","description":"Detailed description of what to generate"},"model":{"type":"string","description":"Optional model id from list_media_models"},"params":{"type":"object","description":"Optional parameters by name, e.g. {\"aspect_ratio\":\"16:9\"}"},"use_attached_images":{"type":"boolean","description":"Use the user's latest attached images as reference images"}},"required":["prompt"]})json";

[[noreturn]] void fail(const QString &message)
{
    throw AgentToolError(message);
}

// Joins the summary sentence, the notes and the id line in that order, so the ids stay on the last
// line however many notes there are.
QString answerText(MediaKind kind, const MediaCatalogEntry &entry, const QList<GeneratedMediaRecord *> &records,
                   const QStringList &notes)
{
    QStringList lines;
    lines << QStringLiteral("Generated ") + QString::number(records.size()) + QLatin1Char(' ')
            + (kind == MediaKind::video ? QStringLiteral("video(s)") : QStringLiteral("image(s)"))
            + QStringLiteral(" with ") + entry.mode.model + QStringLiteral(" (") + entry.series.name
            + QStringLiteral(" · ") + entry.mode.label
            + QStringLiteral("). They are saved in the app's library and already shown to the user.");
    lines << notes;
    QStringList ids;
    for (const GeneratedMediaRecord *record : records)
        ids << Record::uuidText(record->id());
    lines << idsPrefix + ids.join(QLatin1Char(','));
    return lines.join(QLatin1Char('\n'));
}

bool isStillGenerating(const GeneratedMediaRecord &record)
{
    // Compared as an optional, so a record without a status counts as not generating.
    return record.generationStatusRaw() == std::optional<QString>(QStringLiteral("generating"));
}

// An exception_ptr can't be inspected directly, so the error is thrown again here to learn its
// type. Anything other than an APIError ends up as false.
bool isTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.which() == APIError::Case::timeout;
    } catch (...) {
    }
    return false;
}

// Writes what a failure after the record exists means for it and returns the text the call
// ends with; nothing for a stop, which ends the call as a cancellation.
std::optional<QString> recordFailure(GeneratedMediaRecord &record, const std::exception_ptr &failure)
{
    // A missing id and an empty one are treated alike: run stores the id only after the submit has
    // returned one.
    const bool hasTaskID = !record.taskID().value_or(QString()).isEmpty();
    // The record can be deleted while the job is being awaited; then its status is left alone, but
    // the caller still gets its text.
    const bool live = !record.isDeleted();
    if (isCancellation(failure)) {
        // A record whose results were already saved keeps its outcome.
        if (live && isStillGenerating(record)) {
            // With a task id the job already exists at the service, so the status stays
            // "generating" and only the detail changes, which leaves the record open to being
            // resumed. Without an id there is nothing to resume, and the record is marked failed.
            if (hasTaskID) {
                record.setStatusDetail(localized(QStringLiteral("video.status.resumable")));
            } else {
                markMediaJobFailed(record, localized(QStringLiteral("chat.stopped")));
            }
        }
        return std::nullopt;
    }
    const QString description = describeError(failure);
    // Needs a live record, a task id and an error of the resumable kind. The status stays
    // "generating" here too, and the text tells the model not to submit again, since a second
    // submit would start another job.
    if (live && hasTaskID && isResumableGenerationError(failure)) {
        record.setStatusDetail(description);
        return QStringLiteral("The generation is still running on the server (") + description
            + QStringLiteral("). It will be saved to the library when it finishes. Do not submit it again.");
    }
    if (live)
        markMediaJobFailed(record, description);
    return QStringLiteral("Generation failed: ") + description;
}

} // namespace

void finishMediaJob(GeneratedMediaRecord *record, ModelContext &context)
{
    activeMediaJobIDs().remove(record->id());
    // Also stores the status or detail that recordFailure has just set, as run calls this after
    // it.
    PersistenceController::save(context);
}

AgentToolDefinition GenerateMediaTool::definition() const
{
    // The two kinds differ in name, article and parameter hint; the rest of the text and the
    // schema are common to both.
    const bool video = m_kind == MediaKind::video;
    const QString article = video ? QStringLiteral("a video") : QStringLiteral("an image");
    const QString typical = video ? QStringLiteral("Typical parameters: seconds, resolution, aspect_ratio. Video takes "
                                                   "one to several minutes.")
                                  : QStringLiteral("Typical parameters: aspect ratio / size.");
    const QString description =
        QStringLiteral("Generate ") + article
        + QStringLiteral(" with DazirodAv from a text prompt. Costs the user's DazirodAv balance, so only call it when "
                         "the user asked for ")
        + article
        + QStringLiteral(". The result is saved to the app's library and shown to the user in the chat — do not "
                         "repeat the file path or URL. Omit `model` to use the default model. ")
        + typical
        + QStringLiteral(" Use list_media_models to see models and parameter values. Write the prompt in detail "
                         "(subject, style, composition, lighting); keep the user's language unless the model needs "
                         "English. To edit an image, animate a picture (image-to-video) or remove a background, set "
                         "use_attached_images to true: the images the user attached most recently in this chat are "
                         "uploaded as reference images.");
    return { video ? QStringLiteral("generate_video") : QStringLiteral("generate_image"), description,
             QString::fromUtf8(parametersSchema) };
}

std::optional<QString> GenerateMediaTool::summary(const AgentToolArguments &arguments) const
{
    const QString prompt = stringArgument(arguments, "prompt").value_or(QString());
    const QString model = stringArgument(arguments, "model").value_or(QString());
    if (!model.isEmpty())
        return model + QStringLiteral(" · ") + prompt;
    return prompt;
}

QString GenerateMediaTool::ruleKey(const AgentToolArguments &) const
{
    // run also uses this string to look up the default model in the catalog, so it has to match
    // the keys of that map.
    return m_kind == MediaKind::video ? QStringLiteral("video") : QStringLiteral("image");
}

QList<QUuid> GenerateMediaTool::mediaRecordIDs(const QString &answer)
{
    QList<QUuid> ids;
    for (const QString &line : answer.split(QLatin1Char('\n'))) {
        if (!line.startsWith(idsPrefix))
            continue;
        for (const QString &piece : line.mid(idsPrefix.size()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Trims spaces and tabs by hand, so "id1, id2" reads the same as "id1,id2".
            qsizetype begin = 0;
            qsizetype end = piece.size();
            while (begin < end && (piece[begin] == u' ' || piece[begin] == u'\t'))
                ++begin;
            while (end > begin && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
                --end;
            const QString text = piece.mid(begin, end - begin);
            // Only the plain 36-character form counts, as a UUID text reads.
            const QUuid id = QUuid::fromString(text);
            // QUuid also parses the form in braces, which has 38 characters; the length test turns
            // it away. A text that doesn't parse gives a null id and is skipped as well.
            if (text.size() == 36 && !id.isNull())
                ids << id;
        }
        // Later lines with the prefix are not read, even when this one held no valid id.
        break;
    }
    return ids;
}

QCoro::Task<QString> GenerateMediaTool::run(AgentToolArguments arguments, AgentToolContext toolContext,
                                            CancelToken token)
{
    ModelContext *raw = toolContext.modelContext.data();
    ProviderRecord *provider = serviceProvider(raw);
    const std::optional<QString> serviceKey = serviceModelKey(raw);
    if (!provider || !serviceKey)
        fail(QStringLiteral("The user is not signed in to DazirodAv."));
    // The run holds the context, so the record stays alive to the end of the job.
    const std::shared_ptr<ModelContext> context = raw->shared_from_this();
    // The key and the credential id are copied into the coroutine's frame, so nothing after the
    // awaits has to go back to the provider record.
    const QString key = *serviceKey;
    const QString credentialID = provider->credentialID();
    // Only a stored false blocks the call; an empty optional compares unequal and lets it through.
    if (UserDefaults::standard().boolean(QStringLiteral("network_access")) == std::optional<bool>(false))
        fail(QStringLiteral("Network access is turned off in the app settings."));
    // Trimmed first, so a prompt of nothing but white space counts as missing.
    const QString prompt = stringArgument(arguments, "prompt").value_or(QString()).trimmed();
    if (prompt.isEmpty())
        fail(QStringLiteral("Missing prompt."));

    const CorvinaGeneration::Catalog catalog = co_await loadMediaCatalog(key, token);

    QList<ChatAttachment> attached;
    // get<bool>() throws on other JSON types, so the type is tested first; a text such as "true"
    // counts as not set.
    const bool useAttached = arguments.is_object() && arguments.contains("use_attached_images")
        && arguments["use_attached_images"].is_boolean() && arguments["use_attached_images"].get<bool>();
    if (useAttached) {
        attached = latestAttachedImages(toolContext.conversationID, context.get());
        // Ends the call rather than generating without the images the model asked for.
        if (attached.isEmpty())
            fail(QStringLiteral("No attached images found in this chat. Ask the user to attach the image first."));
    }

    // Whether images are attached decides which modes are on offer, so the attachments have to be
    // collected before this step.
    const QList<MediaCatalogEntry> candidates = mediaCandidates(catalog.series, m_kind, !attached.isEmpty());
    const QString kindKey = ruleKey(arguments);
    const std::optional<QString> defaultModel =
        catalog.defaults.contains(kindKey) ? std::optional<QString>(catalog.defaults.value(kindKey)) : std::nullopt;
    const MediaCatalogEntry entry = chooseMediaMode(candidates, stringArgument(arguments, "model").value_or(QString()),
                                                    defaultModel, !attached.isEmpty());
    // Missing "params" become a JSON null, which buildMediaParams treats like an empty object,
    // leaving the defaults in place.
    const json given = arguments.is_object() && arguments.contains("params") ? arguments["params"] : json();
    const MediaParams params = buildMediaParams(entry.mode, entry.mode.model, prompt, given);

    // From here on the job is in the library, and every way out goes through finishMediaJob.
    auto made = std::make_unique<GeneratedMediaRecord>(
        QUuid::createUuid(), m_kind, prompt, entry.mode.model, providerName, QString(), QStringLiteral("generating"),
        localized(QStringLiteral("video.status.submittingTask")), std::nullopt, MediaJobTime::clock().now());
    made->setProviderBaseURL(AccountService::serviceBaseURL().toString());
    made->setCredentialID(credentialID);
    made->setProviderKindRaw(QStringLiteral("corvina"));
    // The context takes ownership; the plain pointer is used from here on.
    GeneratedMediaRecord *record = context->insert(std::move(made));
    // Saved before anything is uploaded or submitted, so the library already holds the job when
    // the first request goes out.
    PersistenceController::save(*context);
    activeMediaJobIDs().insert(record->id());

    QStringList notes;
    if (params.ignoredNote)
        notes << *params.ignoredNote;
    QList<GeneratedMediaRecord *> saved;
    std::exception_ptr failure;
    try {
        CorvinaGeneration::References refs;
        if (!attached.isEmpty()) {
            // Inside the try block, so a failed upload marks the record as failed: there is no
            // task id yet.
            const UploadedReferences uploaded = co_await uploadReferenceImages(attached, entry.mode, key, token);
            refs = uploaded.refs;
            notes << uploaded.notes;
        }
        const CorvinaGeneration::Mode mode = entry.mode;
        const json body = params.params;
        const QString jobID = co_await CorvinaGeneration::submit(mode, prompt, body, refs, key, token);
        // Stored and saved before polling starts, because the task id is what lets recordFailure
        // keep a job resumable. Anything that fails before this point is final.
        if (!record->isDeleted())
            record->setTaskID(jobID);
        PersistenceController::save(*context);
        const double limit = m_kind == MediaKind::video ? videoJobTimeLimit : imageJobTimeLimit;
        const MediaStatusHandler onStatus = recordStatusHandler(record);
        saved = co_await pollGenerationJob(record, jobID, key, context, limit, onStatus, token);
    } catch (...) {
        // Only kept here; the success and failure endings follow below, and both call
        // finishMediaJob.
        failure = std::current_exception();
    }

    if (!failure) {
        const QString answer = answerText(m_kind, entry, saved, notes);
        finishMediaJob(record, *context);
        co_return answer;
    }
    const std::optional<QString> message = recordFailure(*record, failure);
    // True only for a timeout on a live record with a task id. For example, a video that outlasts
    // videoJobTimeLimit is followed further, while a timeout during the submit is not, as no id
    // was stored. A stop gives no message and so never qualifies.
    const bool followLater = message && isTimeout(failure) && !record->isDeleted()
        && !record->taskID().value_or(QString()).isEmpty();
    // Has to come before the resume pass, which would otherwise find the id still in the active
    // set.
    finishMediaJob(record, *context);
    if (followLater) {
        // Queued, so the pass runs after this call has let go of the record and takes it over.
        QTimer::singleShot(0, QCoreApplication::instance(), [context] { resumeMediaJobs(context); });
    }
    // recordFailure returns no text only for a cancellation, so the stop is passed on as one and
    // not as a tool error.
    if (!message)
        throw Cancelled();
    fail(*message);
}

} // namespace halvern
