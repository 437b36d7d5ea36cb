#pragma once

#include "AccountModule.h"

#include <deque>

namespace halvern::fakes {

// The media-generation routes ("workspace/api/generate/…", X-Model-Key) and the public result
// files ("files/…"). Submits create jobs whose record answers follow a script, one answer per
// record fetch (the last repeats) or, for a held job, one per advanceJob().
class MediaModule : public ServiceModule {
public:
    // How the upload route answers the attachment id.
    enum class UploadId { string, number, empty, missing };

    struct Upload {
        std::string kind;
        std::string name;
        std::string bytes;
        std::string id;
    };

    MediaModule(ServiceCore &core, AccountModule &account);
    void reset() override;

    // The catalogue answer: a document (any JSON, malformed ones too) or any reply (a non-JSON
    // 200, an error). The default is the demo catalogue.
    void setCatalog(const nlohmann::json &document);
    void setCatalogReply(FakeReply reply);
    static nlohmann::json demoCatalog();

    void setUploadId(UploadId mode);
    std::vector<Upload> uploads() const;

    // Every submit is refused with this reply from now on (402 {"error":"Insufficient balance"}…).
    void refuseSubmits(std::optional<FakeReply> reply);
    // The bodies of the submits so far, in order (refused ones too).
    std::vector<nlohmann::json> submits() const;
    // The id and the record script of the next job a submit creates; afterwards "job-<n>" and
    // the standard script (processing, then completed with one PNG result).
    void setNextJob(const std::string &id, std::vector<FakeReply> script = {});

    // A job that exists without a submit (a restart resumes it).
    void addJob(const std::string &id, std::vector<FakeReply> script, bool held = false);
    // A held job answers its current step until advanceJob moves it on.
    void holdJob(const std::string &id, bool held = true);
    void advanceJob(const std::string &id);
    int recordFetches(const std::string &id) const;

    // Record answers for scripts.
    static FakeReply record(const nlohmann::json &generation);
    static FakeReply status(const std::string &status, std::vector<std::string> results = {},
                            std::optional<std::string> error = std::nullopt);

    // A public file at "files/<path>" (the reply may carry any type, be empty, stall or fail).
    void setFile(const std::string &path, FakeReply reply);
    static FakeReply file(const std::string &bytes, const std::string &contentType);
    // A small picture the app can decode.
    static std::string pngBytes();

private:
    struct Job {
        std::vector<FakeReply> script;
        size_t position = 0;
        bool held = false;
        int fetches = 0;
    };

    std::vector<FakeReply> standardScript();
    bool keyAccepted(const ServiceCall &call) const;
    FakeReply catalog(const ServiceCall &call);
    FakeReply upload(const ServiceCall &call);
    FakeReply submit(const ServiceCall &call);
    FakeReply recordOf(const ServiceCall &call);
    FakeReply publicFile(const ServiceCall &call);

    ServiceCore &m_core;
    AccountModule &m_account;
    std::optional<FakeReply> m_catalogReply;
    UploadId m_uploadId = UploadId::string;
    std::vector<Upload> m_uploads;
    std::optional<FakeReply> m_submitRefusal;
    std::vector<nlohmann::json> m_submits;
    std::optional<std::pair<std::string, std::vector<FakeReply>>> m_nextJob;
    std::map<std::string, Job> m_jobs;
    std::map<std::string, FakeReply> m_files;
    uint64_t m_serial = 0;
};

} // namespace halvern::fakes
