#pragma once

#include "platform/files/HeldFileLock.h"

#include <QFile>
#include <QString>

#include <memory>

namespace halvern {

// A file of ours while it is written, in the media folder or in a folder the user keeps files
// in (the HalvernAI folders of Pictures and Videos). Downloads and saves alike write under one
// exact hidden name, ".download-<UUID>.part": a half-written file never has a name the user
// sees, and a sweep can tell it from any file of the user's.
class PartialFile {
public:
    explicit PartialFile(const QString &folder);
    // Removes the file unless it was kept, whatever way the writer ends.
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    // Creates the file, never over an existing one, and locks it before anything is written, so
    // that no sweep of another process takes it meanwhile.
    bool open();
    QFile &file() { return m_file; }
    QString path() const { return m_file.fileName(); }

    // Once the finished file has been moved to its name: nothing is removed here any more, and
    // the lock, which follows the file, is the caller's to hold or drop.
    std::shared_ptr<HeldFileLock> keep();

private:
    QFile m_file;
    std::shared_ptr<HeldFileLock> m_lock;
    bool m_created = false;
    bool m_kept = false;
};

// A new partial file name, and whether `name` is one: the only names a sweep may remove.
QString partialFileName();
bool isPartialFileName(const QString &name);

// Removes what earlier runs left in `folder`: files with a partial file name only, last written
// before this process started (this run's own are still being written), and only when no
// process holds their lock (another instance may be writing them). A run that was killed is the
// only way one stays behind. Blocks, and lists the whole folder: call it on a worker.
void sweepPartialFiles(const QString &folder);

} // namespace halvern
