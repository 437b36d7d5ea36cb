/*
 * Path conversions between Qt and the standard library, a folder copy with limits, and a staging
 * folder bound to a scope. copyTree walks the source recursively and hands each regular file to
 * copyRegularFile. System errors leave as FileSystemError with the path concerned, and a passed
 * limit leaves as tooLarge.
 */
#include "agent/skillinstall/SkillFiles.h"

#include "agent/skillinstall/SkillInstallError.h"
#include "agent/skillinstall/SkillInstaller.h"

#include <QFile>

#include <cerrno>
#include <fstream>

namespace halvern::SkillInstaller::detail {

namespace fs = std::filesystem;

fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString qtPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// symlink_status examines the link itself instead of its target.
bool itemExists(const QString &path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(nativePath(path), ec));
}

FileSystemError fileSystemError(const QString &path, const std::error_code &error)
{
    return FileSystemError(path, QString::fromLocal8Bit(error.message()));
}

namespace {

void fail(const fs::path &path, const std::error_code &error)
{
    throw fileSystemError(qtPath(path), error);
}

// The reason the last system call failed, or a generic I/O error when it left none.
std::error_code lastError()
{
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

// copyTree asks this at every level, so a match is left out wherever it lies, file or folder.
bool isSkippedName(const fs::path &name)
{
    return name == ".git" || name == "node_modules" || name == ".DS_Store";
}

// Copies one regular file, reading at most the file limit: a file that grows after it was
// measured still cannot pass the limit.
void copyRegularFile(const fs::path &from, const fs::path &to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        fail(from, lastError());
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out)
        fail(to, lastError());
    char buffer[64 * 1024];
    qint64 copied = 0;
    // The last read usually hits the end of the file and sets the fail state, yet gcount still
    // reports the bytes it got. A file of 100 KiB arrives as 65536 and then 36864 bytes, and both
    // are written before the loop ends.
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        copied += got;
        // Tested before the write, so the copy never grows past the limit.
        if (copied > maxFileBytes)
            throw SkillInstallError(SkillInstallError::Kind::tooLarge);
        out.write(buffer, got);
        if (!out)
            fail(to, std::make_error_code(std::errc::io_error));
    }
    // Reaching the end also sets failbit, so only badbit marks a real read error.
    if (in.bad())
        fail(from, std::make_error_code(std::errc::io_error));
    // Closing flushes the buffer, so a write error such as a full disk may show only now.
    out.close();
    if (!out)
        fail(to, std::make_error_code(std::errc::io_error));
    // Scripts keep their execute bits.
    std::error_code ec;
    const fs::file_status status = fs::status(from, ec);
    if (!ec)
        fs::permissions(to, status.permissions() & fs::perms::mask, ec);
}

} // namespace

// `count` and `total` are references carried through the recursion, so the limits hold for the
// whole tree and not for each folder. A throw leaves what was already copied in `target`.
void copyTree(const fs::path &source, const fs::path &target, qint64 &count, qint64 &total)
{
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec)
        fail(target, ec);
    fs::directory_iterator it(source, ec);
    if (ec)
        fail(source, ec);
    // A failed increment turns the iterator into the end iterator. The loop then stops as if
    // finished, and the check after it reports the error.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::directory_entry &entry = *it;
        const fs::path name = entry.path().filename();
        if (isSkippedName(name))
            continue;
        // The entry's own status is needed to recognise links. Skipping them keeps the copy to
        // what really lies in the source tree and avoids endless loops.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec)
            fail(entry.path(), ec);
        if (fs::is_symlink(status))
            continue;
        if (fs::is_directory(status)) {
            copyTree(entry.path(), target / name, count, total);
        } else if (fs::is_regular_file(status)) {
            // Entries that are neither folders nor regular files, such as sockets or pipes, match
            // no branch and are left out.
            std::error_code sizeError;
            const std::uintmax_t measured = entry.file_size(sizeError);
            const qint64 size = sizeError ? 0 : qint64(measured);
            if (size > maxFileBytes)
                throw SkillInstallError(SkillInstallError::Kind::tooLarge);
            ++count;
            total += size;
            if (count > maxFileCount || total > maxTotalBytes)
                throw SkillInstallError(SkillInstallError::Kind::tooLarge);
            copyRegularFile(entry.path(), target / name);
        }
    }
    if (ec)
        fail(source, ec);
}

StagingFolder::StagingFolder() : path(makeStagingFolder()) {}

// commit moves only the skill's subfolder away, so the staging folder around it still has to be
// removed here.
StagingFolder::~StagingFolder()
{
    removeIfPresent(path);
}

} // namespace halvern::SkillInstaller::detail
