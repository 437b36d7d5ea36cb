#pragma once

#include <QString>

#include <functional>

namespace halvern {

// A downloaded result waits in the media folder under a hidden pending name until the record
// that names it is saved; only then does it take its final name. A run that is killed between
// the two leaves a pending file, never a file that no record knows.

// The hidden name a result waits under before it becomes `finalName`.
QString pendingMediaName(const QString &finalName);

// Gives the pending file of `finalName` in `folder` its final name; false when it cannot (the
// pending file is then removed). Never replaces a file.
bool commitPendingMediaFile(const QString &folder, const QString &finalName);

// Removes the pending file of `finalName`; a missing file is fine.
void discardPendingMediaFile(const QString &folder, const QString &finalName);

// Clears the pending results earlier runs left in `folder`: they go unless `isRecorded` says a
// saved record names their final name (the run then ended between the save and the rename), in
// which case they take that name. Only files named as this program names them are touched;
// files this process wrote and files another process holds locked are left alone; once per
// folder in a process. Interrupted downloads are the partial file sweep's (PartialFileSweep.h).
// Main thread.
void sweepPendingMediaFiles(const QString &folder, const std::function<bool(const QString &finalName)> &isRecorded);

namespace detail {
// Lets a test sweep a folder again, as a new launch would.
void forgetPendingSweeps();
} // namespace detail

} // namespace halvern
