#pragma once

#include <QString>

#include <optional>

namespace halvern {

// "<short version> (<build number>)": "1.0" stands in for a missing version, "1" for a missing
// build number.
QString versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &buildNumber);

// The version text of this build: the project version and the build number compiled in.
QString applicationVersionText();

} // namespace halvern
