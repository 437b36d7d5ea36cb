#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace halvern {

// Above this many bytes a side is not compared as text: it shows as binary.
inline constexpr qint64 kMaxComparedTextBytes = 2'000'000;

// The old and new contents of a changed file as texts; a missing side counts as empty. Nothing
// when either side is larger than the bound or is not valid UTF-8.
std::optional<std::pair<QString, QString>> decodedTexts(const std::optional<QByteArray> &oldData,
                                                        const std::optional<QByteArray> &newData);

} // namespace halvern
