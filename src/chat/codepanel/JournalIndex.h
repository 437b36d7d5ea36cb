#pragma once

#include "agent/codetools/FileChangeStore.h"

#include <QUuid>

#include <vector>

namespace halvern {

// The entries of a reply's "index.json", read whole; empty when the journal folder cannot be
// had, the index is missing, is not a regular file or does not decode.
std::vector<FileChangeStore::Entry> journalEntries(const QUuid &messageID);

} // namespace halvern
