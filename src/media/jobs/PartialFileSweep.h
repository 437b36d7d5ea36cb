#pragma once

#include <QString>

namespace halvern {

// Clears the partial files (PartialFile.h) that killed runs left where the app writes: downloads
// in `mediaFolder`, saves in the HalvernAI folders of Pictures and Videos. Each folder is swept
// once in a process, on a worker, as it lists the whole folder. Main thread.
void sweepEarlierPartialFiles(const QString &mediaFolder);

namespace detail {
// Lets a test sweep the folders again, as a new launch would.
void forgetPartialFileSweeps();
// Blocks until the sweeps started so far have ended.
void waitForPartialFileSweeps();
} // namespace detail

} // namespace halvern
