#pragma once

#include "roleplay/RoleplayAffectionStage.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace halvern::RoleplayStoryNotice {

// What the chat screen announces as toasts. Each notice gets a fresh id, so a new notice never
// equals the one it replaces even when the rest matches, and the screen clears a toast only
// while it still shows that very notice.

struct Affection {
    QUuid id = QUuid::createUuid();
    QString name;
    qint64 delta = 0;
    qint64 value = 0; // the affection value the service reports with the change
    std::optional<RoleplayAffection::Stage> newStage; // present when the stage changed
    friend bool operator==(const Affection &, const Affection &) = default;
};

struct NewCharacter {
    QUuid id = QUuid::createUuid();
    QString name;
    friend bool operator==(const NewCharacter &, const NewCharacter &) = default;
};

struct Presence {
    QUuid id = QUuid::createUuid();
    QString name;
    bool leave = false; // false: the character returns
    QString reason;
    friend bool operator==(const Presence &, const Presence &) = default;
};

struct StageEvent {
    QUuid id = QUuid::createUuid();
    QString name;
    RoleplayAffection::Stage stage = RoleplayAffection::Stage::stranger;
    std::optional<QString> nickname;
    friend bool operator==(const StageEvent &, const StageEvent &) = default;
};

} // namespace halvern::RoleplayStoryNotice
