#pragma once

#include "roleplay/RoleplayEnums.h"
#include "roleplay/RoleplaySession.h"

#include <optional>

namespace halvern {

// The editable settings of a story as the options sheet holds them. Two drafts are equal only
// when every field is; texts compare exactly, untrimmed, so one added space counts as a change.
struct RoleplayOptionsDraft {
    QString title;
    QString model;
    std::optional<QString> narratorModel;
    std::optional<QString> judgeModel;
    bool storyMode = false;
    RoleplayReplyStrategy replyStrategy = RoleplayReplyStrategy::smart;
    RoleplayReplyLength replyLength = RoleplayReplyLength::normal;
    int storyAutoReplyLimit = 20;
    QString chapterTitle;
    QString scenario;
    QString worldInfo;
    QString authorNote;
    bool affectionEnabled = false;

    // The normalised reading of the record; the defaults without one.
    static RoleplayOptionsDraft load(const std::optional<RoleplaySession> &session);

    // The update body {"roleplayConfig", "title", "model"} for `session`: the stored
    // configuration with this draft's keys set and every other key kept. The narrator model is
    // written only in story mode or when it was changed from `original`; a blank title keeps the
    // stored one.
    JSONObject saveBody(const RoleplayOptionsDraft &original, const RoleplaySession &session) const;

    friend bool operator==(const RoleplayOptionsDraft &, const RoleplayOptionsDraft &) = default;
};

} // namespace halvern
