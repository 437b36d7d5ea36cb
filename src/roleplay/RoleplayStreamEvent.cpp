/*
 * Turns one line of a story stream into a typed event. The line is stripped of its prefix and
 * decoded, then the JSON object's "type" selects which payload struct is filled from its other
 * members. Two types have helpers of their own because they carry lists and can be refused for a
 * missing member. No state is held, so lines can be parsed in any order.
 */
#include "roleplay/RoleplayStreamEvent.h"

#include "roleplay/JSONValue.h"

namespace halvern {

namespace {

namespace E = RoleplayStreamEvents;

// Returns a view into the caller's characters, not a copy, so the underlying text must outlive the
// result. Other white space, such as a no-break space, stays.
QStringView trimmedSpacesAndTabs(QStringView text)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

std::optional<RoleplayStreamEvent::Payload> queue(const JSONObject &object)
{
    // A missing or non-array list drops the whole event, while a bad element is merely skipped. An
    // empty array therefore still gives an event, with no participants in it.
    const auto list = object.find("queue");
    if (list == object.end() || !list->is_array())
        return std::nullopt;
    E::Queue event;
    for (const auto &element : *list)
        if (element.is_object() && !element.empty())
            if (const auto id = jsonOptionalString("participantId", element))
                event.participantIDs << *id;
    return event;
}

std::optional<RoleplayStreamEvent::Payload> modelRequest(const JSONObject &object)
{
    // An id is required, since an answer could not be matched to its request without one. The rest
    // is lenient: a missing message list leaves the request with no messages, an element without a
    // role is skipped, and one without content is kept.
    const auto id = nonEmptyString("id", object);
    if (!id)
        return std::nullopt;
    RoleplayModelRequest request{*id, jsonString("model", object), {}};
    const auto list = object.find("messages");
    if (list != object.end() && list->is_array())
        for (const auto &element : *list)
            if (element.is_object() && !element.empty())
                if (const auto role = jsonOptionalString("role", element))
                    request.messages.append({*role, jsonString("content", element)});
    return E::ModelRequest{std::move(request)};
}

// Type names are compared exactly, letter case included. A new event needs a struct, a place in
// the Payload variant and a branch here; until then its lines give nothing.
std::optional<RoleplayStreamEvent::Payload> payloadOf(const QString &type, const JSONObject &o)
{
    auto text = [&o](const char *key) { return jsonString(key, o); };
    if (type == u"meta")
        return queue(o);
    if (type == u"participant-start")
        return E::ParticipantStart{text("participantId"), text("name")};
    if (type == u"delta")
        return E::Delta{jsonOptionalString("participantId", o), text("content")};
    if (type == u"participant-done")
        return E::ParticipantDone{text("participantId"), text("messageId"), jsonFlag("incomplete", o)};
    if (type == u"participant-error")
        return E::ParticipantError{text("participantId"), text("message")};
    // Anything but "merge" appends, so a missing or unknown action still delivers its text as a
    // new entry.
    if (type == u"story-event") {
        if (text("action") == u"merge")
            return E::StoryMerge{text("messageId"), text("content")};
        return E::StoryAppend{text("messageId"), text("characterName"), text("participantId"), text("content")};
    }
    if (type == u"summary-updated")
        return E::SummaryUpdated{text("summary")};
    if (type == u"affection")
        return E::Affection{text("participantId"), text("name"), text("messageId"), jsonInteger("delta", o),
                            jsonInteger("value", o), text("stage"), text("previousStage")};
    if (type == u"character-created")
        return E::CharacterCreated{text("roleId"), text("participantId"), text("name")};
    if (type == u"presence")
        return E::Presence{text("participantId"), text("name"), text("action") == u"leave", text("reason"),
                           text("messageId")};
    if (type == u"stage-event")
        return E::StageEvent{text("participantId"), text("name"), text("stage"), jsonOptionalString("messageId", o),
                             jsonOptionalString("nickname", o)};
    if (type == u"done")
        return E::Done{jsonFlag("incomplete", o), jsonFlag("reachedLimit", o)};
    if (type == u"aborted")
        return E::Aborted{};
    if (type == u"error")
        return E::Error{text("message")};
    if (type == u"model-request")
        return modelRequest(o);
    return std::nullopt;
}

} // namespace

std::optional<RoleplayStreamEvent> RoleplayStreamEvent::parse(const QString &line)
{
    QStringView rest = trimmedSpacesAndTabs(line);
    if (!rest.startsWith(QLatin1String("data:")))
        return std::nullopt;
    // 5 is the length of "data:". The second trim removes the blank that usually follows it: from
    // 'data: {"type":"delta","content":"Hi"}' the decoder sees just the object, and the result is
    // a Delta with text "Hi" and no participant.
    rest = trimmedSpacesAndTabs(rest.mid(5));
    const auto value = RoleplayJSON::decode(rest.toUtf8());
    if (!value || !value->is_object())
        return std::nullopt;
    auto payload = payloadOf(jsonString("type", *value), *value);
    if (!payload)
        return std::nullopt;
    return RoleplayStreamEvent{std::move(*payload)};
}

} // namespace halvern
