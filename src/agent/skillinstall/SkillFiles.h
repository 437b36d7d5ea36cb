#pragma once

#include "platform/errors/LocalizedError.h"

#include <QString>

#include <filesystem>
#include <system_error>

// File helpers shared by the installer's operations.
namespace halvern::SkillInstaller::detail {

std::filesystem::path nativePath(const QString &path);
QString qtPath(const std::filesystem::path &path);
// True when anything is at `path`, a dangling link included.
bool itemExists(const QString &path);
FileSystemError fileSystemError(const QString &path, const std::error_code &error);

// Copies the tree below `source` into `target` (created), counting files and bytes against
// the limits; see SkillInstaller::copyFolder.
void copyTree(const std::filesystem::path &source, const std::filesystem::path &target, qint64 &count,
              qint64 &total);

// A staging folder that is removed when the install ends, however it ends.
struct StagingFolder {
    StagingFolder();
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    QString path;
};

} // namespace halvern::SkillInstaller::detail
