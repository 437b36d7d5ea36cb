#pragma once

#include <QString>
#include <QStringList>

namespace halvern {

// A long text cut into pieces that a list view can create lazily, so a huge tool input shows in
// full without one giant text item: at most `maxLines` lines or about `maxCharacters` characters
// per piece, cut after a line feed where possible, never inside a surrogate pair. Joined, the
// pieces give the text back unchanged.
QStringList textChunks(const QString &text, int maxLines = 40, int maxCharacters = 2000);

} // namespace halvern
