#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace halvern {

// The bytes of a "data:" URL: base64 when the header names ";base64" (characters outside the
// alphabet skipped), else the percent-decoded text. Nothing without a comma or on a failed decode.
std::optional<QByteArray> dataFromDataURL(const QString &text);

namespace RoleplayAPI {

// Where an avatar or image reference points: a service path beginning with "/" below the
// service address, an absolute http(s) URL unchanged; nothing for anything else (a data: URL
// goes to dataFromDataURL). The text is trimmed first.
std::optional<QUrl> mediaURL(const QString &reference);

} // namespace RoleplayAPI
} // namespace halvern
