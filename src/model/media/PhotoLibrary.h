#pragma once

#include "model/values/StoredEnums.h"
#include "platform/async/CancelToken.h"
#include "platform/errors/LocalizedError.h"

#include <QCoroTask>
#include <QString>

namespace halvern {

// The failures of saving to the user's picture or video folder.
class PhotoLibrarySaveError : public LocalizedError {
public:
    enum class Case {
        permissionDenied, // the folder cannot be made or written
        invalidMedia,     // the location names no file
        downloadFailed,   // a remote file did not arrive (not 2xx, or too large)
        saveFailed,       // the copy could not be written
        notMedia,         // the file does not decode as a picture or a video
    };

    explicit PhotoLibrarySaveError(Case which) : m_case(which) {}
    Case which() const { return m_case; }
    QString localizedDescription() const override;
    friend bool operator==(const PhotoLibrarySaveError &a, const PhotoLibrarySaveError &b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

// Largest remote image loaded into memory for a save, and largest remote video streamed.
inline constexpr qint64 photoImageLimit = qint64(100) * 1024 * 1024;
inline constexpr qint64 photoVideoLimit = qint64(2) * 1024 * 1024 * 1024;

// The folder a kind is saved to: "HalvernAI" inside the desktop's Pictures folder for an image,
// its Videos folder for a video (as user-dirs.dirs names them).
QString photoLibraryFolder(MediaKind kind);

// Saves a copy of the media at `location` (a stored location: file name in the media folder,
// path, file URL or http(s) URL) into the kind's folder and returns the new file's path. The
// copy is trusted only when it decodes as a picture or a video (notMedia otherwise) and keeps
// its name with the extension of what it is; a clash adds " (2)", " (3)" … before the
// extension; nothing is overwritten. Every copy is written to a partial file there first
// (PartialFile.h), which is removed whatever happens short of a kill; the launch sweep clears
// what a killed run left. Transport failures pass unchanged.
QCoro::Task<QString> saveToPhotoLibrary(QString location, MediaKind kind, CancelToken token = {});

// The first free name for `fileName` in `folder`: the name itself, else "stem (n).ext".
QString uniqueFilePath(const QString &folder, const QString &fileName);

namespace detail {
// The save with the byte limits as parameters, so tests can reach them.
QCoro::Task<QString> saveToPhotoLibrary(QString location, MediaKind kind, CancelToken token, qint64 imageLimit,
                                        qint64 videoLimit);
} // namespace detail

} // namespace halvern
