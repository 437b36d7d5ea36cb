#pragma once

#include "AccountModule.h"

#include <map>

namespace halvern::fakes {

// The portrait routes of the roleplay workspace with a world of their own: pictures listed by
// "roleId" or "sessionId", scripted quotes, generations that answer a pending picture which
// turns ready after a number of single fetches (or on command, or fails), per-picture images
// with a chosen Content-Type, deletes, and raw elements mixed into lists. Every route checks
// the bearer token like the rest of the workspace.
class PortraitModule : public ServiceModule {
public:
    PortraitModule(ServiceCore &core, AccountModule &account);
    void reset() override;

    // --- world (thread-safe)
    // Stores a picture as given (an "id" "por-N" is made when it has none); returns its id.
    std::string addPortrait(nlohmann::json portrait);
    std::optional<nlohmann::json> portrait(const std::string &id) const;
    std::vector<nlohmann::json> portraits() const;
    // Sets "status" (and "error" when given) of a stored picture, as the service's worker does.
    void finish(const std::string &id, const std::string &status, const std::string &error = {});

    // Answers every list with this object as it is (malformed shapes included).
    void setListAnswer(nlohmann::json answer);
    // Raw values appended to every list's "portraits" array (non-objects, undecodable objects).
    void setListExtras(nlohmann::json extras);
    // The top-level quote answer. Default: unlocked, model "pix-1" named "Pix One", $0.02.
    void setQuote(nlohmann::json answer);
    // Generated pictures turn ready on the nth fetch of their own (0: only through finish()).
    void setReadyAfterFetches(int fetches);
    // Generated pictures turn "failed" with this error on their first fetch instead.
    void setFailGenerations(std::string error);
    // Replaces the generate answer (for example one without a usable "portrait").
    void setGenerateAnswer(nlohmann::json answer);

    // The image of one picture; pictures without one get the default image.
    void setImage(const std::string &id, std::string bytes, std::string contentType);
    // The image every other picture gets; empty bytes answer 404.
    void setDefaultImage(std::string bytes, std::string contentType);

    // A small valid PNG (4 x 4).

private:
    FakeReply list(const ServiceCall &call);
    FakeReply quote(const ServiceCall &call);
    FakeReply generate(const ServiceCall &call);
    FakeReply fetchOne(const ServiceCall &call);
    FakeReply remove(const ServiceCall &call);
    FakeReply image(const ServiceCall &call);
    nlohmann::json *find(const std::string &id);

    ServiceCore &m_core;
    AccountModule &m_account;
    std::vector<nlohmann::json> m_portraits; // newest first
    std::map<std::string, int> m_fetches;
    std::map<std::string, std::pair<std::string, std::string>> m_images;
    std::pair<std::string, std::string> m_defaultImage;
    std::optional<nlohmann::json> m_listAnswer;
    nlohmann::json m_listExtras;
    nlohmann::json m_quote;
    std::optional<nlohmann::json> m_generateAnswer;
    std::optional<std::string> m_failGenerations;
    int m_readyAfter = 1;
    uint64_t m_serial = 0;
};

} // namespace halvern::fakes
