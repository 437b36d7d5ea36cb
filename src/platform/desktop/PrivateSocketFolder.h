#pragma once

#include <QString>

namespace halvern {

// The folder below `base` that holds the user's hand-over sockets: a real folder (not a link),
// owned by the user, that nobody else may enter. The names tried are "halvern-<uid>-<n>" for a
// few n, in order: one that another user made first, or one that is a link, a file or open to
// others, is passed over, never used or changed. Empty when none of them is fit.
// Both sides of a hand-over call this and so meet in the same folder.
QString privateSocketFolder(const QString &base);

} // namespace halvern
