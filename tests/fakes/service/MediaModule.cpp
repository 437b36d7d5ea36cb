/*
 * Plays a media-generation backend: a model catalogue, uploads, submits, job records and result
 * files, all in memory. A submit creates a job with a script of replies, record fetches walk
 * through that script, and a completed standard job points to a PNG that the public file route
 * serves. The generation routes accept a request when the account module finds an owner for its
 * X-Model-Key. Setters replace the catalogue, refuse submits or prepare the next job, under the
 * world lock shared with the account module.
 */
#include "MediaModule.h"

#include "ServiceReplies.h"

namespace halvern::fakes {

namespace {
using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;
} // namespace

MediaModule::MediaModule(ServiceCore &core, AccountModule &account) : m_core(core), m_account(account)
{
    // Must come before requests arrive: it fills m_catalogReply, which catalog dereferences
    // without a check.
    reset();
    core.route("GET", "workspace/api/generate/models", [this](const ServiceCall &call) { return catalog(call); });
    core.route("POST", "workspace/api/generate/upload", [this](const ServiceCall &call) { return upload(call); });
    core.route("POST", "workspace/api/generate/submit", [this](const ServiceCall &call) { return submit(call); });
    // A job id may hold "/": everything after "record/" is the id.
    core.route("GET", "workspace/api/generate/record/{id*}", [this](const ServiceCall &call) { return recordOf(call); });
    core.route("GET", "files/{path*}", [this](const ServiceCall &call) { return publicFile(call); });
    core.addModule(this);
}

void MediaModule::reset()
{
    Lock lock(m_core.worldLock());
    m_catalogReply = FakeReply::json(demoCatalog());
    m_uploadId = UploadId::string;
    m_uploads.clear();
    m_submitRefusal.reset();
    m_submits.clear();
    m_nextJob.reset();
    m_jobs.clear();
    m_files.clear();
    // Restarts the numbering of result files; m_files is emptied in the same reset, so the reused
    // paths cannot meet old files.
    m_serial = 0;
}

// Mixes full and sparse entries: the "pix-matting" reference has no label, kind or max, and
// "motion-1" has no refs at all. The "n" parameter has a max of 4 and a max_by entry of 2 for the
// size "2048x2048". json::array marks the lists of objects, since nlohmann's plain braces turn a
// list of pairs that start with a string into an object.
json MediaModule::demoCatalog()
{
    return {
        {"series",
         json::array(
             {{{"id", "pix"},
               {"name", "Pix Studio"},
               {"modes",
                json::array(
                    {{{"model", "pix-2-t2i"},
                      {"label", "Text to image"},
                      {"group", "image"},
                      {"refs", json::array({{{"field", "images"}, {"label", "Reference"}, {"kind", "image"}, {"max", 4}, {"required", false}}})},
                      {"params",
                       json::array({{{"name", "prompt"}, {"ui", "prompt"}, {"required", true}},
                                    {{"name", "size"}, {"ui", "select"}, {"options", {"1024x1024", "2048x2048"}}, {"default", "1024x1024"}},
                                    {{"name", "n"}, {"ui", "number"}, {"min", 1}, {"max", 4}, {"step", 1}, {"default", 1},
                                     {"max_by", {{"param", "size"}, {"values", {{"2048x2048", 2}}}}}},
                                    {{"name", "watermark"}, {"ui", "bool"}, {"default", false}, {"advanced", true}}})}},
                     {{"model", "pix-matting"}, {"label", "Cut out"}, {"group", "matting"},
                      {"refs", json::array({{{"field", "image"}, {"required", true}}})},
                      {"params", json::array({{{"name", "prompt"}, {"ui", "prompt"}}})}}})}},
              {{"id", "motion"},
               {"name", "Motion"},
               {"modes",
                json::array({{{"model", "motion-1"},
                              {"label", "Text to video"},
                              {"group", "video"},
                              {"params", json::array({{{"name", "prompt"}, {"ui", "prompt"}, {"required", true}},
                                                      {{"name", "duration"}, {"ui", "select"}, {"options", {5, 10}}, {"default", 5}}})}}})}}})},
        {"defaults", {{"image", "pix-2-t2i"}, {"video", "motion-1"}}}};
}

void MediaModule::setCatalog(const json &document)
{
    setCatalogReply(FakeReply::json(document));
}

void MediaModule::setCatalogReply(FakeReply reply)
{
    Lock lock(m_core.worldLock());
    m_catalogReply = std::move(reply);
}

void MediaModule::setUploadId(UploadId mode)
{
    Lock lock(m_core.worldLock());
    m_uploadId = mode;
}

std::vector<MediaModule::Upload> MediaModule::uploads() const
{
    Lock lock(m_core.worldLock());
    return m_uploads;
}

void MediaModule::refuseSubmits(std::optional<FakeReply> reply)
{
    Lock lock(m_core.worldLock());
    m_submitRefusal = std::move(reply);
}

std::vector<json> MediaModule::submits() const
{
    Lock lock(m_core.worldLock());
    return m_submits;
}

void MediaModule::setNextJob(const std::string &id, std::vector<FakeReply> script)
{
    Lock lock(m_core.worldLock());
    // Waits for one accepted submit. A second call before that replaces the first.
    m_nextJob = std::make_pair(id, std::move(script));
}

// An existing job with this id is replaced and starts over at step 0 with no fetches counted. An
// empty script becomes the standard one, so a job added here has at least one answer for recordOf.
void MediaModule::addJob(const std::string &id, std::vector<FakeReply> script, bool held)
{
    Lock lock(m_core.worldLock());
    Job job;
    job.script = script.empty() ? standardScript() : std::move(script);
    job.held = held;
    m_jobs[id] = std::move(job);
}

void MediaModule::holdJob(const std::string &id, bool held)
{
    Lock lock(m_core.worldLock());
    m_jobs[id].held = held;
}

void MediaModule::advanceJob(const std::string &id)
{
    Lock lock(m_core.worldLock());
    Job &job = m_jobs[id];
    // Stays on the last step once it is reached. Adding to the position instead of subtracting
    // from the size avoids unsigned wrap-around for an empty script.
    if (job.position + 1 < job.script.size())
        ++job.position;
}

int MediaModule::recordFetches(const std::string &id) const
{
    Lock lock(m_core.worldLock());
    const auto it = m_jobs.find(id);
    return it == m_jobs.end() ? 0 : it->second.fetches;
}

FakeReply MediaModule::record(const json &generation)
{
    return FakeReply::json({{"generation", generation}});
}

FakeReply MediaModule::status(const std::string &state, std::vector<std::string> results, std::optional<std::string> error)
{
    // "results" is there even when empty, as an empty array, while "error" appears only when
    // given.
    json generation = {{"status", state}, {"results", results}};
    if (error)
        generation["error"] = *error;
    return record(generation);
}

void MediaModule::setFile(const std::string &path, FakeReply reply)
{
    Lock lock(m_core.worldLock());
    m_files[path] = std::move(reply);
}

FakeReply MediaModule::file(const std::string &bytes, const std::string &contentType)
{
    FakeReply reply = FakeReply::text(bytes, 200, contentType);
    return reply;
}

std::string MediaModule::pngBytes()
{
    return ServiceReplies::samplePNG();
}

std::vector<FakeReply> MediaModule::standardScript()
{
    // The file is stored without the "files/" part, because the route captures only what follows
    // it: the first job's "/files/jobs/1/0.png" is found under "jobs/1/0.png".
    const std::string path = "jobs/" + std::to_string(++m_serial) + "/0.png";
    m_files[path] = file(pngBytes(), "image/png");
    return {status("processing"), status("completed", {"/files/" + path})};
}

bool MediaModule::keyAccepted(const ServiceCall &call) const
{
    // A missing header becomes an empty key, which userForKey refuses, as it does a disabled one.
    // A key of any user will do.
    return m_account.userForKey(call.request.header("X-Model-Key").value_or("")).has_value();
}

FakeReply MediaModule::catalog(const ServiceCall &call)
{
    if (!keyAccepted(call))
        return ServiceReplies::keyError(401, "invalid key");
    return *m_catalogReply;
}

FakeReply MediaModule::upload(const ServiceCall &call)
{
    if (!keyAccepted(call))
        return ServiceReplies::keyError(401, "invalid key");
    // The id is taken before the upload is stored, so the first is 42 and the second 43. uploads()
    // shows the bare "42", while the string mode answers "att-42".
    Upload stored{call.request.queryItem("kind").value_or(""), call.request.queryItem("name").value_or(""),
                  call.request.body, std::to_string(42 + m_uploads.size())};
    m_uploads.push_back(stored);
    json attachment = json::object();
    switch (m_uploadId) {
    case UploadId::string: attachment["id"] = "att-" + stored.id; break;
    case UploadId::number: attachment["id"] = std::stoll(stored.id); break;
    case UploadId::empty: attachment["id"] = ""; break;
    case UploadId::missing: break;
    }
    return FakeReply::json({{"attachment", attachment}});
}

FakeReply MediaModule::submit(const ServiceCall &call)
{
    if (!keyAccepted(call))
        return ServiceReplies::keyError(401, "invalid key");
    // Recorded before the refusal, so refused bodies are listed as well; a request without JSON is
    // recorded as null. A job prepared by setNextJob stays waiting through refusals.
    m_submits.push_back(call.request.json.value_or(json()));
    if (m_submitRefusal)
        return *m_submitRefusal;
    std::string id;
    std::vector<FakeReply> script;
    if (m_nextJob) {
        id = m_nextJob->first;
        script = std::move(m_nextJob->second);
        m_nextJob.reset();
    } else {
        // Counts all submits, refused or not: after two refusals the next job is "job-3".
        id = "job-" + std::to_string(m_submits.size());
    }
    addJob(id, std::move(script));
    return FakeReply::json({{"generation", {{"id", id}}}});
}

FakeReply MediaModule::recordOf(const ServiceCall &call)
{
    if (!keyAccepted(call))
        return ServiceReplies::keyError(401, "invalid key");
    const auto it = m_jobs.find(call.capture("id"));
    if (it == m_jobs.end())
        return ServiceReplies::keyError(404, "generation not found");
    Job &job = it->second;
    ++job.fetches;
    // Copied before the step moves on, so the first fetch gets the first answer. With two steps,
    // fetches give step 0, step 1, then step 1 again. A held job counts the fetch but stays where
    // it is.
    FakeReply answer = job.script.at(job.position);
    if (!job.held && job.position + 1 < job.script.size())
        ++job.position;
    return answer;
}

FakeReply MediaModule::publicFile(const ServiceCall &call)
{
    // Result files need no key, unlike the generation routes.
    const auto it = m_files.find(call.capture("path"));
    if (it == m_files.end())
        return ServiceReplies::keyError(404, "not found");
    return it->second;
}

} // namespace halvern::fakes
