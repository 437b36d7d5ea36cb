#pragma once

#include <QString>

namespace halvern {

// What the first 100 bytes of a store file tell, read once.
struct StoreFileHeader {
    // The file exists and could be read.
    bool present = false;
    // Nothing written yet: a store not yet made.
    bool empty = false;
    // Begins with SQLite's magic string.
    bool database = false;
    // The store's size in bytes as the header records it; -1 where the header does not vouch
    // for it (a file written before SQLite kept it, or changed by a writer that did not).
    qint64 recordedSize = -1;

    static StoreFileHeader read(const QString &path);
};

// Whether opening the store file at `path` must read every page to find damage.
//
// SQLite writes a store's file only when it copies its log (the "-wal" file) into it, and a
// copy that completes empties the log or removes it. So a store whose log is absent or empty
// was last closed cleanly: its pages are as SQLite wrote them, and the one damage a clean file
// can show without being read whole is a file cut short, which its header tells (it records
// the store's size in pages). A log that holds frames means the last run ended without closing
// the store (a crash, a kill, a power cut), perhaps in the middle of a copy: then every page is
// read, as it is when the header cannot be trusted.
bool wantsFullCheckAtOpening(const QString &path);

} // namespace halvern
