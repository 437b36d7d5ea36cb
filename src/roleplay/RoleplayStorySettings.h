#pragma once

#include "roleplay/RoleplayEnums.h"
#include "roleplay/RoleplaySession.h"

#include <optional>

namespace halvern {

// The settings of a story configuration read the one normalised way: the options editor loads
// its draft from this, and the story engine reads the turn limit and narrator through it.
struct RoleplayStorySettings {
    bool storyMode = false;
    bool affectionEnabled = false;
    RoleplayReplyStrategy replyStrategy = RoleplayReplyStrategy::smart;
    RoleplayReplyLength replyLength = RoleplayReplyLength::normal;
    int storyAutoReplyLimit = 20;
    std::optional<QString> narratorModelID;
    std::optional<QString> judgeModelID;
    QString scenario;
    QString worldInfo;
    QString authorNote;
    QString storyChapterTitle;

    // Wrong types, unknown values and missing keys read as their defaults; nothing fails.
    static RoleplayStorySettings read(const JSONObject &config);
    // Replaces only the keys above, so the cast, the logs and unknown keys travel back
    // unchanged; a model not chosen is written as null, never left out.
    void write(JSONObject &config) const;

    friend bool operator==(const RoleplayStorySettings &, const RoleplayStorySettings &) = default;
};

} // namespace halvern
