#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace halvern {

// How many leading bytes `mediaExtensionOfContent` looks at.
inline constexpr int mediaSignatureBytes = 16;

// The extension of a picture or video told by its first bytes, for the kinds the app shows:
// "png", "jpg", "webp", "gif", "mp4", "mov", "webm". Nothing for anything else (an error page,
// a truncated file), whatever the sender called it.
std::optional<QString> mediaExtensionOfContent(const QByteArray &head);

} // namespace halvern
