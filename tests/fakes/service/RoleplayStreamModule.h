#pragma once

#include "RoleplayModule.h"

#include <chrono>
#include <deque>

namespace halvern::fakes {

// A scripted story turn: the steps of the stream "chat/stream" answers with, or a refusal at
// open. Event objects may hold the text "$lastMessageId", replaced when sent by the id of the
// message the turn committed last.
class RoleplayTurn {
public:
    enum class Ending { close, abort, missingLastChunk, stall };

    // --- steps
    RoleplayTurn &event(nlohmann::json object);     // "data: <object>\n"
    RoleplayTurn &raw(std::string bytes);           // exactly these bytes (junk, "\r\n", "Data:", …)
    // Stores the message in the story when this step is reached (an "id" is made when none).
    RoleplayTurn &commit(nlohmann::json message);
    RoleplayTurn &patchStory(nlohmann::json keys);
    RoleplayTurn &sleep(std::chrono::milliseconds pause);
    // Sends nothing more until the test opens `gate` or the client leaves.
    RoleplayTurn &stallUntil(std::string gate);
    // Emits a model-request and (with `hold`) holds the stream until the relay of that id ended.
    RoleplayTurn &modelRequest(const std::string &id, const std::string &model, nlohmann::json messages,
                               bool hold = true);
    RoleplayTurn &end(Ending ending);
    static RoleplayTurn refuse(FakeReply reply);

    // --- event builders (every type of the stream)
    static nlohmann::json meta(const std::vector<std::string> &participantIDs);
    static nlohmann::json participantStart(const std::string &participantID, const std::string &name);
    static nlohmann::json delta(const std::string &content, std::optional<std::string> participantID = {});
    static nlohmann::json participantDone(const std::string &participantID, const std::string &messageID,
                                          bool incomplete = false);
    static nlohmann::json participantError(const std::string &participantID, const std::string &message);
    static nlohmann::json storyAppend(const std::string &messageID, const std::string &name,
                                      const std::string &participantID, const std::string &content);
    static nlohmann::json storyMerge(const std::string &messageID, const std::string &content);
    static nlohmann::json summaryUpdated(const std::string &summary);
    static nlohmann::json affection(const std::string &participantID, const std::string &name,
                                    const std::string &messageID, double delta, double value,
                                    const std::string &stage, const std::string &previousStage);
    static nlohmann::json characterCreated(const std::string &roleID, const std::string &participantID,
                                           const std::string &name);
    static nlohmann::json presence(const std::string &participantID, const std::string &name, bool leave,
                                   const std::string &reason, const std::string &messageID);
    static nlohmann::json stageEvent(const std::string &participantID, const std::string &name,
                                     const std::string &stage, std::optional<std::string> messageID = {},
                                     std::optional<std::string> nickname = {});
    static nlohmann::json done(bool incomplete = false, bool reachedLimit = false);
    static nlohmann::json error(const std::string &message);
    static nlohmann::json aborted();

private:
    friend class RoleplayStreamModule;
    struct Step {
        enum class Kind { bytes, commit, patch, sleep, stall, modelRequest } kind;
        std::string data;
        nlohmann::json value;
        std::chrono::milliseconds pause{0};
        bool hold = false; // a model request that holds the stream until its relay ended
    };
    std::vector<Step> m_steps;
    Ending m_ending = Ending::close;
    std::optional<FakeReply> m_refusal;
};

// The story stream "chat/stream" and the relay "chat/model-relay/{id}". A turn is the first
// scripted turn whose matcher takes the body, else the default turn of its mode. The relay
// records every post per id and reports breaches of the client's ordering rules.
class RoleplayStreamModule : public ServiceModule {
public:
    struct RelayPost {
        nlohmann::json body;
        std::chrono::steady_clock::time_point arrived;
        std::chrono::steady_clock::time_point answered; // when the scripted answer was due
        int status = 200;
    };

    RoleplayStreamModule(ServiceCore &core, AccountModule &account, RoleplayModule &world);
    void reset() override;

    // The next turn whose body `when` accepts (every body when none) plays `turn`, once.
    void addTurn(RoleplayTurn turn, std::function<bool(const nlohmann::json &)> when = {});
    // The turn bodies received so far, in order.
    std::vector<nlohmann::json> turns() const;
    // How many streams ended (by their last step) so far.
    int closedStreams() const;

    // --- relay
    // Answers for the posts of one id, in order (status, then a delay before answering); later
    // posts get 200 at once.
    void setRelayAnswers(const std::string &requestID, std::vector<std::pair<int, std::chrono::milliseconds>> answers);
    std::vector<RelayPost> relayPosts(const std::string &requestID) const;
    // The deltas of the id joined in order.
    std::string relayText(const std::string &requestID) const;
    // The terminal body ({"done":true}, {"error":…} or {}), when one came.
    std::optional<nlohmann::json> relayEnd(const std::string &requestID) const;
    bool relayEnded(const std::string &requestID) const { return relayEnd(requestID).has_value(); }
    // Breaches of the relay rules seen so far, as readable lines.
    std::vector<std::string> violations() const;
    // The least pause the client keeps between one post's answer and the next post.
    static constexpr std::chrono::milliseconds minimumGap{100};

private:
    struct Scripted {
        RoleplayTurn turn;
        std::function<bool(const nlohmann::json &)> when;
    };
    struct Relay {
        std::vector<RelayPost> posts;
        std::deque<std::pair<int, std::chrono::milliseconds>> answers;
        std::optional<nlohmann::json> end;
        int requested = 0; // model requests sent with this id
        int ended = 0;     // relays of this id that ended
        std::vector<std::string> gates; // per request: opened when that relay ended
    };

    FakeReply stream(const ServiceCall &call);
    FakeReply relay(const ServiceCall &call);
    FakeReply play(RoleplayTurn turn, const std::string &storyID);
    RoleplayTurn defaultTurn(const nlohmann::json &body);
    static std::string gateFor(const std::string &requestID, int generation);

    ServiceCore &m_core;
    AccountModule &m_account;
    RoleplayModule &m_world;
    std::vector<Scripted> m_scripted;
    std::vector<nlohmann::json> m_turns;
    std::map<std::string, Relay> m_relays;
    std::vector<std::string> m_violations;
    int m_closed = 0;
    uint64_t m_streamSerial = 0;
};

} // namespace halvern::fakes
