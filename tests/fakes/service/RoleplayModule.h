#pragma once

#include "AccountModule.h"

#include <deque>

namespace halvern::fakes {

// The roleplay workspace routes with a stateful world: roles (create, update, delete, promote,
// reference images), stories (create, list, get with messages, PATCH merging top-level keys
// with "roleplayConfig" replaced whole, delete with their temporary roles), messages (posts,
// delete-from-here, truncate-turn, alternatives) and presence. Ids are "role-N", "story-N",
// "msg-N" unless a test seeds records with ids of its own ("/", spaces, "&", non-ASCII).
// The story stream and the relay are in RoleplayStreamModule, portraits in PortraitModule.
class RoleplayModule : public ServiceModule {
public:
    RoleplayModule(ServiceCore &core, AccountModule &account);
    void reset() override;

    // --- world (thread-safe)
    // Stores a role as given (an "id" is made when it has none); returns its id.
    std::string addRole(nlohmann::json role);
    std::string addStory(nlohmann::json story);
    // Appends a message to a story (an "id" is made when it has none); returns its id.
    std::string addMessage(const std::string &storyID, nlohmann::json message);
    std::optional<nlohmann::json> role(const std::string &id) const;
    std::optional<nlohmann::json> story(const std::string &id) const;
    std::vector<nlohmann::json> roles() const;
    std::vector<nlohmann::json> messages(const std::string &storyID) const;
    // Merges top-level keys into a story, as a PATCH does.
    void patchStory(const std::string &storyID, const nlohmann::json &keys);
    // The stored bytes of a reference image.
    std::optional<std::string> referenceImage(const std::string &roleID, const std::string &referenceID) const;

    // Three roles (one built in), a group story and a story-mode story, for the demo world.
    void seedDemo();

    // A fresh message id, for streamed turns.
    std::string nextMessageID();
    double now() const;

private:
    struct Story {
        nlohmann::json object;
        std::vector<nlohmann::json> messages;
    };

    Story *findStory(const std::string &id);
    const Story *findStory(const std::string &id) const;
    void touch(Story &story);

    FakeReply listRoles(const ServiceCall &call);
    FakeReply saveRole(const ServiceCall &call);
    FakeReply deleteRole(const ServiceCall &call);
    FakeReply promoteRole(const ServiceCall &call);
    FakeReply addReference(const ServiceCall &call);
    FakeReply deleteReference(const ServiceCall &call);
    FakeReply referenceImage(const ServiceCall &call);
    FakeReply listStories(const ServiceCall &call);
    FakeReply createStory(const ServiceCall &call);
    FakeReply getStory(const ServiceCall &call);
    FakeReply patchStoryRoute(const ServiceCall &call);
    FakeReply deleteStory(const ServiceCall &call);
    FakeReply postMessage(const ServiceCall &call);
    // The display name of a story's participant ("旁白" for the narrator; empty when unknown).
    static std::string speakerName(const Story &story, const std::string &participantID);
    FakeReply truncateTurn(const ServiceCall &call);
    FakeReply deleteMessage(const ServiceCall &call);
    FakeReply patchMessage(const ServiceCall &call);
    FakeReply presence(const ServiceCall &call);

    // Runs `body` for an authorized request, else answers 401.
    FakeReply authorized(const ServiceCall &call, const std::function<FakeReply()> &body);

    ServiceCore &m_core;
    AccountModule &m_account;
    std::vector<nlohmann::json> m_roles; // newest first, as a library lists them
    std::vector<Story> m_stories;
    std::map<std::pair<std::string, std::string>, std::string> m_referenceImages;
    uint64_t m_serial = 0;
    double m_clock = 1767225600; // seconds; advances one per change, so orders are stable
};

} // namespace halvern::fakes
