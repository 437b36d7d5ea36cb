#pragma once

#include "model/store/Sqlite.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <string>
#include <vector>

namespace halvern {

class StoreConnection;

// The conversations owning a stored message whose folded text holds a needle. It touches no
// object of the main thread: it reads through the connections it is given, each already in a
// read transaction of one state of the store, so it may run on any thread.
struct StoredMessageSearch {
    // The folded needle; not empty.
    std::string folded;
    // The trigram index, the index of short needles and the query of the latter's progress
    // (StoreConnection); empty when the store has none.
    QString trigramTable;
    QString gramTable;
    QString gramProgress;
    // Stored messages (their ids' stored text) to pass over: the caller sees them otherwise.
    QSet<QByteArray> skipped;
    // Set from elsewhere to stop the search early; it then throws Cancelled. May be null.
    const std::atomic<bool> *cancelled = nullptr;

    // The index tables of the store's messages, read on the thread that owns it.
    static StoredMessageSearch forStore(const StoreConnection &store, std::string folded);

    // Reads through `databases[0]`, and through the others too when reading in parts pays.
    // Throws StoreError, or Cancelled.
    QSet<QUuid> run(const std::vector<sqlite::Database *> &databases) const;
};

} // namespace halvern
