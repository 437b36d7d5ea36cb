/*
 * Reads a reply's journal index and decodes it into change entries, folding each failed step into
 * an empty list, so callers cannot tell a broken journal from one without changes.
 */
#include "JournalIndex.h"

#include "BoundedFileRead.h"

#include <limits>

namespace halvern {

std::vector<FileChangeStore::Entry> journalEntries(const QUuid &messageID)
{
    const auto folder = FileChangeStore::folder(messageID);
    if (!folder)
        return {};
    const BoundedFileRead index = readBoundedFile(*folder + QStringLiteral("/index.json"),
                                                  std::numeric_limits<qint64>::max(), false);
    if (!index.bytes)
        return {};
    return FileChangeStore::decodeIndex(*index.bytes).value_or(std::vector<FileChangeStore::Entry>{});
}

} // namespace halvern
