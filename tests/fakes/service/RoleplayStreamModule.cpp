/*
 * Plays the answer to a chat turn as a stream of timed chunks and checks how the client relays
 * model output back while that stream is held. A posted turn is matched against the scripted
 * turns, with a built-in turn chosen by mode as the fallback, and play() turns its steps into
 * chunks whose actions change the story world as they are reached. A model-request step registers
 * a relay and can hold the stream on a gate, which relay() releases when the client posts the end
 * of that relay. Both sides meet in the relay records, and breaches of the relay protocol are
 * collected as text for a test to read instead of failing the request.
 */
#include "RoleplayStreamModule.h"

#include "ServiceReplies.h"

#include <atomic>

namespace halvern::fakes {

namespace {
using json = nlohmann::json;
using Lock = std::lock_guard<std::recursive_mutex>;
using Clock = std::chrono::steady_clock;

// Reads a string member leniently: a non-object, a missing key and a value of another type all
// give an empty string, so callers need no checks of their own on a request body.
std::string text(const json &object, const char *key)
{
    const auto it = object.is_object() ? object.find(key) : object.end();
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Opened gates stay open in the server, so every world gets names of its own.
std::atomic<int> worldSerial{0};

// Walks arrays and objects to any depth and replaces values that equal the placeholder exactly. A
// longer string that merely contains it stays as it is, and so do object keys.
void replacePlaceholder(json &value, const std::string &messageID)
{
    if (value.is_string() && value.get<std::string>() == "$lastMessageId")
        value = messageID;
    else if (value.is_structured())
        for (auto &element : value)
            replacePlaceholder(element, messageID);
}
} // namespace

// --- turn scripts

RoleplayTurn &RoleplayTurn::event(json object)
{
    // play() tells an event from raw bytes by whether the value is null, so the object given here
    // must not be null.
    m_steps.push_back({Step::Kind::bytes, {}, std::move(object)});
    return *this;
}

RoleplayTurn &RoleplayTurn::raw(std::string bytes)
{
    // The null value marks these bytes to be sent as they are, without the "data: " prefix or a
    // line end. Bytes that are not valid UTF-8 have to come this way, because dump() throws on
    // them in an event.
    m_steps.push_back({Step::Kind::bytes, std::move(bytes), json()});
    return *this;
}

RoleplayTurn &RoleplayTurn::commit(json message)
{
    m_steps.push_back({Step::Kind::commit, {}, std::move(message)});
    return *this;
}

RoleplayTurn &RoleplayTurn::patchStory(json keys)
{
    m_steps.push_back({Step::Kind::patch, {}, std::move(keys)});
    return *this;
}

RoleplayTurn &RoleplayTurn::sleep(std::chrono::milliseconds pause)
{
    m_steps.push_back({Step::Kind::sleep, {}, json(), pause});
    return *this;
}

RoleplayTurn &RoleplayTurn::stallUntil(std::string gate)
{
    // The gate name is used unchanged, so whoever releases it needs exactly this string. Relay
    // gates differ: play() builds their names and adds a serial.
    m_steps.push_back({Step::Kind::stall, std::move(gate), json()});
    return *this;
}

// Adds the event that asks the client to run a model and post the output to the relay route under
// this id. With hold the steps after it wait for that relay to end; without it the stream runs on
// at once.
RoleplayTurn &RoleplayTurn::modelRequest(const std::string &id, const std::string &model, json messages, bool hold)
{
    m_steps.push_back({Step::Kind::modelRequest, id,
                       json{{"type", "model-request"}, {"id", id}, {"model", model}, {"messages", std::move(messages)}}});
    m_steps.back().hold = hold;
    return *this;
}

RoleplayTurn &RoleplayTurn::end(Ending ending)
{
    m_ending = ending;
    return *this;
}

RoleplayTurn RoleplayTurn::refuse(FakeReply reply)
{
    // A refused turn has no steps: stream() returns the stored reply before play() is reached, so
    // no stream is opened or counted as closed.
    RoleplayTurn turn;
    turn.m_refusal = std::move(reply);
    return turn;
}

json RoleplayTurn::meta(const std::vector<std::string> &participantIDs)
{
    // Starting from an explicit array makes an empty participant list come out as [] and not as
    // null.
    json queue = json::array();
    for (const auto &id : participantIDs)
        queue.push_back({{"participantId", id}});
    return {{"type", "meta"}, {"queue", queue}};
}

json RoleplayTurn::participantStart(const std::string &participantID, const std::string &name)
{
    return {{"type", "participant-start"}, {"participantId", participantID}, {"name", name}};
}

json RoleplayTurn::delta(const std::string &content, std::optional<std::string> participantID)
{
    // Without a participant the key is left out altogether, not sent as null.
    json event = {{"type", "delta"}, {"content", content}};
    if (participantID)
        event["participantId"] = *participantID;
    return event;
}

json RoleplayTurn::participantDone(const std::string &participantID, const std::string &messageID, bool incomplete)
{
    return {{"type", "participant-done"}, {"participantId", participantID}, {"messageId", messageID}, {"incomplete", incomplete}};
}

json RoleplayTurn::participantError(const std::string &participantID, const std::string &message)
{
    return {{"type", "participant-error"}, {"participantId", participantID}, {"message", message}};
}

json RoleplayTurn::storyAppend(const std::string &messageID, const std::string &name, const std::string &participantID,
                               const std::string &content)
{
    return {{"type", "story-event"}, {"action", "append"}, {"messageId", messageID}, {"characterName", name},
            {"participantId", participantID}, {"content", content}};
}

json RoleplayTurn::storyMerge(const std::string &messageID, const std::string &content)
{
    return {{"type", "story-event"}, {"action", "merge"}, {"messageId", messageID}, {"content", content}};
}

json RoleplayTurn::summaryUpdated(const std::string &summary)
{
    return {{"type", "summary-updated"}, {"summary", summary}};
}

json RoleplayTurn::affection(const std::string &participantID, const std::string &name, const std::string &messageID,
                             double delta, double value, const std::string &stage, const std::string &previousStage)
{
    return {{"type", "affection"}, {"participantId", participantID}, {"name", name}, {"messageId", messageID},
            {"delta", delta}, {"value", value}, {"stage", stage}, {"previousStage", previousStage}};
}

json RoleplayTurn::characterCreated(const std::string &roleID, const std::string &participantID, const std::string &name)
{
    return {{"type", "character-created"}, {"roleId", roleID}, {"participantId", participantID}, {"name", name}};
}

json RoleplayTurn::presence(const std::string &participantID, const std::string &name, bool leave,
                            const std::string &reason, const std::string &messageID)
{
    return {{"type", "presence"}, {"participantId", participantID}, {"name", name},
            {"action", leave ? "leave" : "return"}, {"reason", reason}, {"messageId", messageID}};
}

json RoleplayTurn::stageEvent(const std::string &participantID, const std::string &name, const std::string &stage,
                              std::optional<std::string> messageID, std::optional<std::string> nickname)
{
    json event = {{"type", "stage-event"}, {"participantId", participantID}, {"name", name}, {"stage", stage}};
    if (messageID)
        event["messageId"] = *messageID;
    if (nickname)
        event["nickname"] = *nickname;
    return event;
}

json RoleplayTurn::done(bool incomplete, bool reachedLimit)
{
    return {{"type", "done"}, {"incomplete", incomplete}, {"reachedLimit", reachedLimit}};
}

json RoleplayTurn::error(const std::string &message)
{
    return {{"type", "error"}, {"message", message}};
}

json RoleplayTurn::aborted()
{
    return {{"type", "aborted"}};
}

// --- module

RoleplayStreamModule::RoleplayStreamModule(ServiceCore &core, AccountModule &account, RoleplayModule &world)
    : m_core(core), m_account(account), m_world(world)
{
    // The handlers capture this module by pointer, so it must stay alive for as long as the core
    // can dispatch requests to them.
    core.route("POST", "workspace/api/chat/stream", [this](const ServiceCall &call) { return stream(call); });
    core.route("POST", "workspace/api/chat/model-relay/{requestId}", [this](const ServiceCall &call) { return relay(call); });
    core.addModule(this);
    reset();
}

void RoleplayStreamModule::reset()
{
    Lock lock(m_core.worldLock());
    m_scripted.clear();
    m_turns.clear();
    m_relays.clear();
    m_violations.clear();
    m_closed = 0;
    // Each reset moves the serial to a range of its own, 2^20 apart: the first world starts at
    // 1048576, the second at 2097152. Gate names carry the serial, so a gate opened in an earlier
    // world cannot let a new stream through unless one world plays over a million turns.
    m_streamSerial = uint64_t(++worldSerial) << 20;
}

// Generation counts the requests for one id from 0, so the first for "m1" gives
// "relay-ended:m1#0". play() appends "@" and the stream serial to get the full gate name.
std::string RoleplayStreamModule::gateFor(const std::string &requestID, int generation)
{
    return "relay-ended:" + requestID + "#" + std::to_string(generation);
}

// Scripts are tried in the order they were added. One without a condition fits any turn, so added
// first it is used before a more specific one behind it.
void RoleplayStreamModule::addTurn(RoleplayTurn turn, std::function<bool(const json &)> when)
{
    Lock lock(m_core.worldLock());
    m_scripted.push_back({std::move(turn), std::move(when)});
}

std::vector<json> RoleplayStreamModule::turns() const
{
    Lock lock(m_core.worldLock());
    return m_turns;
}

int RoleplayStreamModule::closedStreams() const
{
    Lock lock(m_core.worldLock());
    return m_closed;
}

FakeReply RoleplayStreamModule::stream(const ServiceCall &call)
{
    // Authorization comes before the body is recorded, so a turn rejected here does not show up in
    // turns().
    if (!m_account.authorize(call.request))
        return ServiceReplies::workspaceError(401, "token expired", "unauthorized");
    const json body = call.request.json.value_or(json());
    if (!body.is_object())
        return ServiceReplies::workspaceError(400, "the turn must be a JSON object", "invalid_request");
    // Recorded before a script is looked for, so a turn that a script refuses is still listed.
    m_turns.push_back(body);
    for (auto it = m_scripted.begin(); it != m_scripted.end(); ++it) {
        // A script whose condition fails stays queued for a later turn and does not block the ones
        // behind it.
        if (it->when && !it->when(body))
            continue;
        // The turn is moved out first because erase() invalidates the iterator. Each script thus
        // serves a single turn.
        RoleplayTurn turn = std::move(it->turn);
        m_scripted.erase(it);
        if (turn.m_refusal)
            return *turn.m_refusal;
        return play(std::move(turn), text(body, "sessionId"));
    }
    return play(defaultTurn(body), text(body, "sessionId"));
}

// Builds the whole reply up front, one chunk per step and two for a model request. The order of
// the chunks is what puts storing, sending and waiting in sequence.
FakeReply RoleplayStreamModule::play(RoleplayTurn turn, const std::string &storyID)
{
    // Message ids are chosen now, so events can name them; the messages are stored when their
    // step is reached, so a reload during the turn sees only what was streamed so far.
    std::string last;
    std::vector<std::string> requested;
    std::vector<FakeChunk> chunks;
    // Every line a turn writes carries the turn's id, as the service's do.
    const std::string turnID = "turn-" + std::to_string(m_streamSerial);
    for (auto &step : turn.m_steps) {
        FakeChunk chunk;
        switch (step.kind) {
        case RoleplayTurn::Step::Kind::bytes:
            // Null means the step came from raw().
            if (step.value.is_null()) {
                chunk.data = step.data;
            } else {
                json event = step.value;
                // The placeholder takes the id of the nearest commit before this event. With
                // commits "msg-4" and "msg-5" ahead of it, it becomes "msg-5"; with none, an empty
                // string.
                replacePlaceholder(event, last);
                chunk.data = "data: " + event.dump() + "\n";
            }
            break;
        case RoleplayTurn::Step::Kind::commit: {
            json message = step.value;
            // A string id given by the script is kept; a missing id or one of another type is
            // replaced by a fresh one.
            if (!message.contains("id") || !message["id"].is_string())
                message["id"] = m_world.nextMessageID();
            if (!message.contains("turnId"))
                message["turnId"] = turnID;
            last = message["id"].get<std::string>();
            // The story id and message are captured by value, since the action runs after this
            // method has returned.
            chunk.action = [this, storyID, message]() { m_world.addMessage(storyID, message); };
            break;
        }
        case RoleplayTurn::Step::Kind::patch:
            chunk.action = [this, storyID, keys = step.value]() { m_world.patchStory(storyID, keys); };
            break;
        case RoleplayTurn::Step::Kind::sleep:
            chunk.delay = step.pause;
            break;
        case RoleplayTurn::Step::Kind::stall:
            chunk.gate = step.data;
            break;
        case RoleplayTurn::Step::Kind::modelRequest: {
            const std::string &id = step.data;
            // Creates the record unless setRelayAnswers() already did. Registering happens while
            // the reply is built, so a post for this id is accepted from then on.
            Relay &relay = m_relays[id];
            const std::string gate = gateFor(id, relay.requested++) + "@" + std::to_string(m_streamSerial);
            // Gates are appended in step with the requested count, so the index of a gate equals
            // its generation, which relay() relies on.
            relay.gates.push_back(gate);
            requested.push_back(id);
            // The event goes out in a chunk of its own, ahead of the gate, because the client must
            // see the request before it can end the relay. Unlike other events it is sent without
            // placeholder replacement.
            chunk.data = "data: " + step.value.dump() + "\n";
            chunks.push_back(std::move(chunk));
            // The stream goes on only once the relay of this id ended.
            chunk = FakeChunk{};
            if (step.hold)
                chunk.gate = gate;
            break;
        }
        }
        chunks.push_back(std::move(chunk));
    }
    // Advanced after the loop, so the turn id and all gates of one turn share a serial and the
    // next turn gets another.
    ++m_streamSerial;
    // The end of the stream: every relay it asked for must have ended by now.
    FakeChunk closing;
    // Runs when the server reaches the last chunk, hence its own lock and a copy of the ids. An id
    // that was requested twice is checked twice.
    closing.action = [this, requested]() {
        Lock lock(m_core.worldLock());
        ++m_closed;
        for (const std::string &id : requested)
            if (!m_relays[id].end)
                m_violations.push_back("relay " + id + ": no end before the stream closed");
    };
    // A stalled stream has no closing chunk, so it is not counted in closedStreams() and its
    // relays are not checked for an end. An aborted one still is.
    if (turn.m_ending != RoleplayTurn::Ending::stall)
        chunks.push_back(std::move(closing));

    FakeReply reply = FakeReply::stream(std::move(chunks));
    switch (turn.m_ending) {
    case RoleplayTurn::Ending::close:
        break;
    case RoleplayTurn::Ending::abort:
    case RoleplayTurn::Ending::missingLastChunk:
        // Over TLS both cut the connection: a chunked body without its terminating chunk.
        reply.ending = FakeReply::Ending::close;
        break;
    case RoleplayTurn::Ending::stall:
        reply.ending = FakeReply::Ending::stall;
        break;
    }
    return reply;
}

// Writes a plausible turn for the requested mode from the story as it stands now. Changes to the
// story are left to commit and patch steps, so building the turn stores nothing.
RoleplayTurn RoleplayStreamModule::defaultTurn(const json &body)
{
    const std::string storyID = text(body, "sessionId");
    const std::string mode = text(body, "mode");
    const auto story = m_world.story(storyID);
    RoleplayTurn turn;
    if (!story) {
        // An unknown story is reported inside a normal stream, as an error event followed by done,
        // and not as an HTTP error.
        turn.event(RoleplayTurn::error("story not found")).event(RoleplayTurn::done());
        return turn;
    }
    json characters = json::array();
    // Whoever is not marked isUser: true counts as a character, including a participant without
    // that key.
    if (const auto config = story->find("roleplayConfig"); config != story->end() && config->is_object())
        for (const json &participant : config->value("participants", json::array()))
            if (participant.is_object() && participant.value("isUser", json()) != json(true))
                characters.push_back(participant);

    // The user's line is committed ahead of the reply, so the story holds them in that order.
    // Empty content adds no user line.
    if (mode == "speaker" && !text(body, "content").empty()) {
        json line = {{"role", "user"}, {"content", text(body, "content")}, {"participantId", ""},
                     {"inputMode", body.value("inputMode", json("character"))}};
        if (body.value("autoGenerated", json()) == json(true))
            line["autoGenerated"] = true;
        turn.commit(line);
    }
    if (mode == "speaker") {
        // The fallback is the first character, or the narrator if the story has none. A
        // participant whose id matches the request then takes its place.
        json speaker = characters.empty() ? json{{"id", "narrator"}, {"name", "旁白"}} : characters.front();
        for (const json &c : characters)
            if (text(c, "id") == text(body, "participantId"))
                speaker = c;
        const std::string id = text(speaker, "id"), name = text(speaker, "name");
        // The deltas join to exactly the committed content. The commit sits before
        // participant-done, so the placeholder resolves to this message and a client that reloads
        // on that event finds it stored.
        turn.event(RoleplayTurn::meta({id}))
            .event(RoleplayTurn::participantStart(id, name))
            .event(RoleplayTurn::delta(name + " nods", id))
            .event(RoleplayTurn::delta(" and smiles.", id))
            .commit({{"role", "assistant"}, {"content", name + " nods and smiles."}, {"participantId", id},
                     {"characterName", name}})
            .event(RoleplayTurn::participantDone(id, "$lastMessageId"))
            .event(RoleplayTurn::done());
    } else if (mode == "narrator" || mode == "opening") {
        turn.event(RoleplayTurn::delta("The evening settles"))
            .event(RoleplayTurn::delta(" over the harbour."))
            .commit({{"role", "assistant"}, {"content", "The evening settles over the harbour."},
                     {"participantId", "narrator"}, {"characterName", "旁白"}})
            .event(RoleplayTurn::participantDone("narrator", "$lastMessageId"))
            .event(RoleplayTurn::done());
    } else if (mode == "director") {
        // A limit that is missing or not a number counts as 20. At most three parts are written,
        // and done reports the limit as reached when the two numbers are equal: a limit of 2 gives
        // two parts and true, 20 gives three parts and false.
        const qint64 limit = body.contains("turnMessageLimit") && body["turnMessageLimit"].is_number()
            ? body["turnMessageLimit"].get<qint64>() : 20;
        const qint64 written = std::min<qint64>(limit, 3);
        for (qint64 i = 1; i <= written; ++i) {
            const std::string content = "Scene part " + std::to_string(i) + ".";
            // Each commit precedes its own append event, so every event names the message of its
            // own part.
            turn.commit({{"role", "assistant"}, {"content", content}, {"participantId", "narrator"},
                         {"characterName", "旁白"}})
                .event(RoleplayTurn::storyAppend("$lastMessageId", "旁白", "narrator", content));
        }
        turn.event(RoleplayTurn::done(false, written == limit));
    } else if (mode == "summary") {
        // The story is patched before the event, so a reload prompted by it already sees the new
        // summary.
        turn.patchStory({{"roleplaySummary", "So far, the travellers met at the harbour."}})
            .event(RoleplayTurn::summaryUpdated("So far, the travellers met at the harbour."))
            .event(RoleplayTurn::done());
    } else if (mode == "user-proxy") {
        // Text is streamed without a commit, so the story gains no message from this mode.
        turn.event(RoleplayTurn::delta("I wave"))
            .event(RoleplayTurn::delta(" back."))
            .event(RoleplayTurn::done(false));
    } else {
        turn.event(RoleplayTurn::error("unknown mode")).event(RoleplayTurn::done());
    }
    return turn;
}

// --- relay

void RoleplayStreamModule::setRelayAnswers(const std::string &requestID,
                                           std::vector<std::pair<int, std::chrono::milliseconds>> answers)
{
    // Replaces any answers still queued for the id. This may come before the id is requested;
    // until then relay() still treats it as unknown.
    Lock lock(m_core.worldLock());
    m_relays[requestID].answers.assign(answers.begin(), answers.end());
}

std::vector<RoleplayStreamModule::RelayPost> RoleplayStreamModule::relayPosts(const std::string &requestID) const
{
    // The posts belong to the latest relay of the id, because relay() clears them when a new one
    // begins.
    Lock lock(m_core.worldLock());
    const auto it = m_relays.find(requestID);
    return it == m_relays.end() ? std::vector<RelayPost>() : it->second.posts;
}

// Joins the string deltas in the order of arrival, skipping posts without one. Posts answered with
// an error status count too, so a delta sent again after a failure appears twice. The lock is left
// to relayPosts(), which returns a copy.
std::string RoleplayStreamModule::relayText(const std::string &requestID) const
{
    std::string joined;
    for (const RelayPost &post : relayPosts(requestID))
        if (post.body.is_object() && post.body.contains("delta") && post.body["delta"].is_string())
            joined += post.body["delta"].get<std::string>();
    return joined;
}

std::optional<json> RoleplayStreamModule::relayEnd(const std::string &requestID) const
{
    Lock lock(m_core.worldLock());
    const auto it = m_relays.find(requestID);
    return it == m_relays.end() ? std::nullopt : it->second.end;
}

std::vector<std::string> RoleplayStreamModule::violations() const
{
    Lock lock(m_core.worldLock());
    return m_violations;
}

// Checks one post against the protocol, records it, picks its answer and, on the first terminal
// post, opens the gate the stream waits on. A breach is noted, yet a post for a known id is still
// handled as usual.
FakeReply RoleplayStreamModule::relay(const ServiceCall &call)
{
    const std::string id = call.capture("requestId");
    const auto arrived = call.request.arrived;
    const json body = call.request.json.value_or(json());
    // A post rejected here is not recorded and uses up none of the queued answers.
    if (!m_account.authorize(call.request))
        return ServiceReplies::workspaceError(401, "token expired", "unauthorized");
    const auto known = m_relays.find(id);
    // find() avoids creating a record for a stray id. The zero check covers an id that has answers
    // set but was not requested by a stream.
    if (known == m_relays.end() || known->second.requested == 0) {
        m_violations.push_back("relay " + id + ": post for an id never requested");
        return ServiceReplies::workspaceError(404, "unknown relay request", "not_found");
    }
    Relay &relay = known->second;
    // An empty object, done: true or an error key of any value ends the relay. A body that is
    // missing or not an object does not.
    const bool terminal = body.is_object()
        && (body.empty() || body.value("done", json()) == json(true) || body.contains("error"));
    // A post after the relay ended belongs to a new relay of the same id only when another
    // model request with that id came meanwhile.
    if (relay.end && relay.ended >= relay.requested)
        m_violations.push_back("relay " + id + ": post after the end");
    // Timing is compared within one relay, so the first post of a new one is exempt. If the
    // previous answer was due at 1.00 s, a post at 0.95 s overlaps, one at 1.05 s comes too soon
    // and one at 1.12 s is accepted.
    if (!relay.posts.empty() && !(relay.end && relay.ended < relay.requested)) {
        const RelayPost &previous = relay.posts.back();
        if (arrived < previous.answered)
            m_violations.push_back("relay " + id + ": overlapping posts");
        else if (arrived - previous.answered < minimumGap)
            m_violations.push_back("relay " + id + ": gap under 0.12 s");
    }
    // Leaving delta out is allowed; a delta that is present must be a non-empty string.
    if (body.is_object() && body.contains("delta")
        && (!body["delta"].is_string() || body["delta"].get<std::string>().empty()))
        m_violations.push_back("relay " + id + ": empty delta");
    // With two requests and one end, this post opens the second relay. It comes after the checks
    // above because they need the old end, while gates and remaining answers are kept across
    // relays.
    if (relay.end && relay.ended < relay.requested) {
        relay.end.reset(); // a new relay of the same id
        relay.posts.clear();
    }

    // Each post takes one queued answer; once they run out it gets 200 without delay. The pair is
    // copied, as the front element is removed next.
    auto [status, delay] = relay.answers.empty() ? std::pair<int, std::chrono::milliseconds>{200, {}} : relay.answers.front();
    if (!relay.answers.empty())
        relay.answers.pop_front();
    // The answer time includes the delay, so the next post is measured from when this answer is
    // due and not from when it was handled.
    relay.posts.push_back({body, arrived, Clock::now() + delay, status});
    if (terminal && !relay.end) {
        // The first end has generation 0 and releases gates[0], the next one gates[1]. It counts
        // whatever status the post is answered with, and a repeated end releases nothing more.
        relay.end = body;
        const int generation = relay.ended++;
        if (generation < int(relay.gates.size()))
            m_core.release(relay.gates[size_t(generation)]);
    }
    FakeReply reply = status >= 200 && status <= 299 ? FakeReply::json(json::object(), status)
                                                     : ServiceReplies::workspaceError(status, "relay refused", "relay_refused");
    // Delaying the head keeps the real answer in line with the time recorded for it above.
    return reply.withHeadDelay(delay);
}

} // namespace halvern::fakes
