#pragma once

#include <QString>

#include <optional>

namespace halvern {

// Width ÷ height of a stored medium as shown, limited to 0.4…2.5; none for a blank or remote
// location, a file that cannot be opened, or a size that cannot be read. A picture is measured
// by its header (EXIF orientations 5–8 swap the sides), a video by its first video track turned
// by its rotation. Any thread; blocks while it reads the file.
std::optional<double> mediaAspectRatio(const QString &location, bool isVideo);

// The measurement of one local file, without resolving or limiting.
std::optional<double> pictureAspectRatio(const QString &path);

inline constexpr double minimumMediaAspect = 0.4;
inline constexpr double maximumMediaAspect = 2.5;

} // namespace halvern
