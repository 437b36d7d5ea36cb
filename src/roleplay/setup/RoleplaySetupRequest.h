#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace halvern {

// A request to open the story setup sheet; a fresh id per request identifies the sheet, so a
// second request replaces the first sheet with a new, empty form.
struct RoleplaySetupRequest {
    QUuid id = QUuid::createUuid();
    bool storyMode = true;
    // A character to preselect as the only AI character.
    std::optional<QString> roleID;
};

} // namespace halvern
