#pragma once

#include "model/values/StoredEnums.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace halvern {

// How the media screens save a record's file to the Pictures or Videos folder; tests install a
// stand-in. Returns the saved file's path or throws.
using PhotoSaver = std::function<QCoro::Task<QString>(QString location, MediaKind kind)>;
void installPhotoSaver(PhotoSaver saver); // an empty function restores saveToPhotoLibrary
const PhotoSaver &installedPhotoSaver();

// Starts a save that outlives the screen and calls `done` on the main thread with the message
// for the save alert: "library.saved", or the failure's localised description. When `owner` is
// gone by then, nothing is called.
void startPhotoSave(QObject *owner, const QString &location, MediaKind kind, std::function<void(QString message)> done);

} // namespace halvern
