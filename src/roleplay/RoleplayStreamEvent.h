#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace halvern {

// A model call the service asks the client to run on one of the user's own providers.
struct RoleplayModelRequest {
    struct Message {
        QString role;
        QString content;
        friend bool operator==(const Message &, const Message &) = default;
    };
    QString id; // the relay request id
    QString model;
    QList<Message> messages;

    friend bool operator==(const RoleplayModelRequest &, const RoleplayModelRequest &) = default;
};

// One event of a story stream. Each case is a struct of its own; the event holds one of them.
namespace RoleplayStreamEvents {
struct Queue { QStringList participantIDs; friend bool operator==(const Queue &, const Queue &) = default; };
struct ParticipantStart { QString participantID, name; friend bool operator==(const ParticipantStart &, const ParticipantStart &) = default; };
struct Delta { std::optional<QString> participantID; QString text; friend bool operator==(const Delta &, const Delta &) = default; };
struct ParticipantDone { QString participantID, messageID; bool incomplete = false; friend bool operator==(const ParticipantDone &, const ParticipantDone &) = default; };
struct ParticipantError { QString participantID, message; friend bool operator==(const ParticipantError &, const ParticipantError &) = default; };
struct StoryAppend { QString messageID, characterName, participantID, content; friend bool operator==(const StoryAppend &, const StoryAppend &) = default; };
struct StoryMerge { QString messageID, content; friend bool operator==(const StoryMerge &, const StoryMerge &) = default; };
struct SummaryUpdated { QString summary; friend bool operator==(const SummaryUpdated &, const SummaryUpdated &) = default; };
struct Affection {
    QString participantID, name, messageID;
    qint64 delta = 0, value = 0;
    QString stage, previousStage;
    friend bool operator==(const Affection &, const Affection &) = default;
};
struct CharacterCreated { QString roleID, participantID, name; friend bool operator==(const CharacterCreated &, const CharacterCreated &) = default; };
struct Presence {
    QString participantID, name;
    bool leave = false;
    QString reason, messageID;
    friend bool operator==(const Presence &, const Presence &) = default;
};
struct StageEvent {
    QString participantID, name, stage;
    std::optional<QString> messageID, nickname;
    friend bool operator==(const StageEvent &, const StageEvent &) = default;
};
struct Done { bool incomplete = false, reachedLimit = false; friend bool operator==(const Done &, const Done &) = default; };
struct Error { QString message; friend bool operator==(const Error &, const Error &) = default; };
struct ModelRequest { RoleplayModelRequest request; friend bool operator==(const ModelRequest &, const ModelRequest &) = default; };
struct Aborted { friend bool operator==(const Aborted &, const Aborted &) = default; };
} // namespace RoleplayStreamEvents

struct RoleplayStreamEvent {
    using Payload = std::variant<RoleplayStreamEvents::Queue, RoleplayStreamEvents::ParticipantStart,
                                 RoleplayStreamEvents::Delta, RoleplayStreamEvents::ParticipantDone,
                                 RoleplayStreamEvents::ParticipantError, RoleplayStreamEvents::StoryAppend,
                                 RoleplayStreamEvents::StoryMerge, RoleplayStreamEvents::SummaryUpdated,
                                 RoleplayStreamEvents::Affection, RoleplayStreamEvents::CharacterCreated,
                                 RoleplayStreamEvents::Presence, RoleplayStreamEvents::StageEvent,
                                 RoleplayStreamEvents::Done, RoleplayStreamEvents::Error,
                                 RoleplayStreamEvents::ModelRequest, RoleplayStreamEvents::Aborted>;
    Payload payload;

    template<typename Case>
    const Case *as() const { return std::get_if<Case>(&payload); }

    // One line of the stream (without its line break) as an event: spaces and tabs trimmed, the
    // lower-case "data:" prefix, one JSON object with a known "type". Anything else gives
    // nothing; never fails, keeps nothing between lines.
    static std::optional<RoleplayStreamEvent> parse(const QString &line);

    friend bool operator==(const RoleplayStreamEvent &, const RoleplayStreamEvent &) = default;
};

} // namespace halvern
