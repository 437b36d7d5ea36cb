#pragma once

#include <QtGlobal>

#include <vector>

namespace halvern {

class Record;
struct EntityDescriptor;

// How an attribute is kept: UUIDs as upper-case text, dates as integer milliseconds since the
// epoch, booleans as 0/1, JSON as blobs kept byte for byte.
enum class ColumnType { Uuid, Text, Integer, Boolean, Date, Blob };

struct ColumnDescriptor {
    const char *name;
    ColumnType type;
    bool optional = false;
    // A to-one relationship: the column holds the id of a record of this entity.
    const EntityDescriptor &(*target)() = nullptr;
    // Deleting the target deletes this record too.
    bool cascade = false;
    // Text kept in a folded trigram index (case and diacritics ignored), so that containment
    // searches (FetchDescriptor::Op::FoldedContains) use the index instead of reading every row.
    bool searchIndex = false;
    // The rows that hold a value are listed in an index of their own, so finding the few rows
    // with one does not read every row.
    bool indexedWhenPresent = false;
    // Text that grows while it streams: saves in the meantime add only the new characters, as
    // pieces beside the row (StreamedText.h).
    bool streamed = false;
};

// One stored record type: its table and columns (column 0 is the id) and how to make an empty
// object for a stored row. Later record types only add a descriptor; the engine stays as it is.
struct EntityDescriptor {
    const char *name;
    std::vector<ColumnDescriptor> columns;
    Record *(*make)();
};

// The record types of a store and the version kept in PRAGMA user_version.
struct Schema {
    int version;
    std::vector<const EntityDescriptor *> entities;
};

// How a store file is opened. A quick check reads every page once, so damage that the header
// does not show (a broken page) is found at opening instead of at some later read; it runs when
// the last run did not close the store (see wantsFullCheckAtOpening).
struct StoreOptions {
    bool quickCheck = false;
    // Bytes of the file mapped into memory (PRAGMA mmap_size) by the connections that scan it
    // and by the opening's check; 0: never mapped.
    qint64 mmapSize = 0;
    // How long opening waits for another connection's lock before it fails as busy; once open,
    // statements wait up to busyTimeoutMs.
    int openBusyTimeoutMs = 3000;
    int busyTimeoutMs = 3000;
};

} // namespace halvern
