#pragma once

#include <QString>

#include <array>
#include <optional>

namespace halvern::RoleplayAffection {

// The eight affection stages in their order, from hatred to beloved. The derivations over a
// story's affection records build on these.
enum class Stage { hatred, hostile, dislike, stranger, familiar, trusted, close, beloved };

inline constexpr std::array<Stage, 8> allStages{Stage::hatred,   Stage::hostile, Stage::dislike, Stage::stranger,
                                                Stage::familiar, Stage::trusted, Stage::close,   Stage::beloved};

QString rawValue(Stage stage);
// Exactly the eight raw values; nothing for any other text.
std::optional<Stage> stageFromRaw(const QString &text);

} // namespace halvern::RoleplayAffection
