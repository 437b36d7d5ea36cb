/*
 * Keeps an undo journal on disk, one folder per reply, holding an index and the saved original
 * bytes. A change is expected to call record before the file is touched and recordPostHash after
 * it is written; revert later compares the current bytes with that hash before it restores or
 * deletes. The index is loaded afresh by each of these calls, and an unreadable index stops them,
 * because rewriting it would lose the link between files and their saved originals. Entries that
 * cannot be undone stay in the journal for another attempt.
 */
#include "agent/codetools/FileChangeStore.h"

#include "agent/codetools/FileText.h"
#include "model/folders/AppFolders.h"
#include "platform/errors/LocalizedError.h"
#include "platform/json/OutsideJson.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvern {

namespace {

const QString kIndexName = QStringLiteral("index.json");

QString messageFolderName(const QUuid &messageID)
{
    // The spelling must stay the same for all callers, since record, recordPostHash, revert and
    // discard find a reply's folder by this name alone. The hyphens are kept; the letters are
    // upper case.
    return messageID.toString(QUuid::WithoutBraces).toUpper();
}

QString snapshotsRoot()
{
    return appSupportDirectory() + QStringLiteral("/FileSnapshots");
}

// A missing index counts as an empty journal and may be started anew. An unreadable one may still
// refer to saved originals, so callers must not treat it as empty.
enum class IndexState { ok, missing, unreadable };

struct LoadedIndex {
    IndexState state = IndexState::missing;
    std::vector<FileChangeStore::Entry> entries;
};

LoadedIndex loadIndex(const QString &messageFolder)
{
    // The defaults already describe a missing index, so the early return below yields `missing`
    // with no entries.
    LoadedIndex loaded;
    QFile file(messageFolder + QLatin1Char('/') + kIndexName);
    if (!file.exists())
        return loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.state = IndexState::unreadable;
        return loaded;
    }
    auto decoded = FileChangeStore::decodeIndex(file.readAll());
    if (!decoded) {
        loaded.state = IndexState::unreadable;
        return loaded;
    }
    loaded.state = IndexState::ok;
    loaded.entries = std::move(*decoded);
    return loaded;
}

// Replaces "index.json" as a whole (temporary file, then rename), so a failed write never
// leaves a half index that would hide the saved originals.
void writeIndex(const QString &messageFolder, const std::vector<FileChangeStore::Entry> &entries)
{
    const QString path = messageFolder + QLatin1Char('/') + kIndexName;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemError(path, file.errorString());
    const QByteArray json = FileChangeStore::encodeIndex(entries);
    // A short write or a failed commit throws. Without a successful commit QSaveFile drops its
    // temporary file, and the previous index stays in place.
    if (file.write(json) != json.size() || !file.commit())
        throw FileSystemError(path, file.errorString());
}

// Writes all bytes or throws. Callers add the flag that suits the target: O_EXCL for a new blob,
// O_NOFOLLOW for a restored file. The mode 0666, reduced by the umask, counts only when the file
// is created; an existing file keeps its permissions.
void writeBytes(const QString &path, const QByteArray &bytes, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0666);
    if (fd < 0)
        throw FileSystemError(path, CodeTools::systemReason(errno));
    qsizetype written = 0;
    // write() may take fewer bytes than asked. With 10 bytes and a first call that takes 6, the
    // next call starts at offset 6 and asks for the remaining 4.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The error is saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw FileSystemError(path, CodeTools::systemReason(error));
        }
        written += n;
    }
    // Some file systems report a failed write only at close, so this result counts as part of the
    // write.
    if (::close(fd) != 0)
        throw FileSystemError(path, CodeTools::systemReason(errno));
}

bool existsAt(const QString &path)
{
    // lstat looks at the link itself, so a dangling symbolic link still counts as something
    // standing at the path.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A blob name is a plain file name inside the message folder, never a path.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

QString reasonOf(const std::exception &error)
{
    // A LocalizedError carries text meant for the user; other exceptions offer only what().
    if (const auto *localized = dynamic_cast<const LocalizedError *>(&error))
        return localized->localizedDescription();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QStringList hexByteStrings(const QByteArray &digest)
{
    QStringList out;
    out.reserve(digest.size());
    for (char byte : digest)
        out << QString::asprintf("%02x", unsigned(static_cast<unsigned char>(byte)));
    return out;
}

QString FileChangeStore::sha256Hex(const QByteArray &data)
{
    return hexByteStrings(QCryptographicHash::hash(data, QCryptographicHash::Sha256)).join(QString());
}

QByteArray FileChangeStore::encodeIndex(const std::vector<Entry> &entries)
{
    // The ordered variant writes the keys in the order they are set below. Unset optional fields
    // are left out altogether, and decodeIndex reads an absent key back as unset.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Entry &entry : entries) {
        nlohmann::ordered_json object;
        object["path"] = entry.path.toStdString();
        if (entry.blob)
            object["blob"] = entry.blob->toStdString();
        if (entry.postHash)
            object["postHash"] = entry.postHash->toStdString();
        if (entry.createdDirectories) {
            nlohmann::ordered_json folders = nlohmann::ordered_json::array();
            for (const QString &folder : *entry.createdDirectories)
                folders.push_back(folder.toStdString());
            object["createdDirectories"] = folders;
        }
        array.push_back(object);
    }
    // The output is compact. The replace handler substitutes invalid UTF-8 where the default
    // handler would throw and make the journal write fail.
    return QByteArray::fromStdString(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Decoding is all or nothing: one malformed entry rejects the whole index. Returning just the good
// entries would let the next writeIndex drop the others and orphan their saved originals.
std::optional<std::vector<FileChangeStore::Entry>> FileChangeStore::decodeIndex(const QByteArray &json)
{
    // A failed parse becomes a null value, which then fails the array test below.
    const nlohmann::json parsed = OutsideJson::parse(json).value_or(nlohmann::json());
    if (!parsed.is_array())
        return std::nullopt;
    // Returns false only for a value of the wrong type. An absent or null key is accepted and
    // leaves `out` unset.
    auto optionalString = [](const nlohmann::json &object, const char *key, std::optional<QString> &out) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    std::vector<Entry> entries;
    for (const nlohmann::json &object : parsed) {
        if (!object.is_object())
            return std::nullopt;
        const auto path = object.find("path");
        if (path == object.end() || !path->is_string())
            return std::nullopt;
        Entry entry;
        entry.path = QString::fromStdString(path->get<std::string>());
        if (!optionalString(object, "blob", entry.blob) || !optionalString(object, "postHash", entry.postHash))
            return std::nullopt;
        const auto folders = object.find("createdDirectories");
        if (folders != object.end() && !folders->is_null()) {
            if (!folders->is_array())
                return std::nullopt;
            QStringList list;
            for (const nlohmann::json &folder : *folders) {
                if (!folder.is_string())
                    return std::nullopt;
                list << QString::fromStdString(folder.get<std::string>());
            }
            entry.createdDirectories = list;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<QString> FileChangeStore::folder(const QUuid &messageID)
{
    // Finding the application-support folder may throw; here that becomes an empty result, so
    // entries and discard need no handler of their own.
    try {
        return snapshotsRoot() + QLatin1Char('/') + messageFolderName(messageID);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<std::vector<FileChangeStore::Entry>> FileChangeStore::entries(const QUuid &messageID)
{
    const auto messageFolder = folder(messageID);
    // Without a folder there can be no journal, so the answer is an empty list. An empty optional
    // is kept for an index that exists but cannot be read.
    if (!messageFolder)
        return std::vector<Entry>{};
    LoadedIndex loaded = loadIndex(*messageFolder);
    if (loaded.state == IndexState::unreadable)
        return std::nullopt;
    return loaded.entries;
}

void FileChangeStore::record(const std::optional<QByteArray> &prior, const QString &path, const QUuid &messageID,
                             const QStringList &createdDirectories)
{
    // Without the journal a change could not be undone: refuse it rather than change silently.
    const QString messageFolder = snapshotsRoot() + QLatin1Char('/') + messageFolderName(messageID);
    LoadedIndex loaded = loadIndex(messageFolder);
    if (loaded.state == IndexState::unreadable)
        throw FileSystemError(messageFolder + QLatin1Char('/') + kIndexName,
                              QStringLiteral("The change journal of this reply cannot be read, so the file was "
                                             "not changed."));
    // A second change to the same file must not add an entry: its prior bytes are already the
    // reply's own work, and undo has to go back to the state before the first change.
    for (const Entry &entry : loaded.entries)
        if (entry.path == path)
            return; // the earliest state is already saved

    makePrivateDirectory(messageFolder);
    Entry entry;
    entry.path = path;
    // No prior bytes means the file did not exist, so the entry gets no blob and undo deletes the
    // file. An existing empty file is different: it gets an empty blob and is restored as an empty
    // file.
    if (prior) {
        const QString blob = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".orig");
        // The blob is written before the index, so the index never names an original that was not
        // saved. O_EXCL refuses to overwrite a blob that already exists.
        writeBytes(messageFolder + QLatin1Char('/') + blob, *prior, O_EXCL);
        entry.blob = blob;
    }
    if (!createdDirectories.isEmpty())
        entry.createdDirectories = createdDirectories;
    loaded.entries.push_back(entry);
    writeIndex(messageFolder, loaded.entries);
}

// Replaces any earlier hash for the path. After a reply writes A and then B to one file, the blob
// still holds the original while the hash is that of B. A path that was never recorded is ignored
// and the index is not rewritten.
void FileChangeStore::recordPostHash(const QByteArray &data, const QString &path, const QUuid &messageID)
{
    const QString messageFolder = snapshotsRoot() + QLatin1Char('/') + messageFolderName(messageID);
    LoadedIndex loaded = loadIndex(messageFolder);
    if (loaded.state == IndexState::unreadable)
        throw FileSystemError(messageFolder + QLatin1Char('/') + kIndexName,
                              QStringLiteral("The change journal of this reply cannot be read."));
    for (Entry &entry : loaded.entries) {
        if (entry.path != path)
            continue;
        entry.postHash = sha256Hex(data);
        writeIndex(messageFolder, loaded.entries);
        return;
    }
}

// Handles each entry on its own, so one failure does not stop the rest. An entry ends up either
// counted in `reverted`, or kept in the journal because it was not selected, has changed since, or
// failed.
FileChangeStore::RevertResult FileChangeStore::revert(const QUuid &messageID, const std::optional<QSet<QString>> &paths)
{
    RevertResult result;
    QString messageFolder;
    try {
        messageFolder = snapshotsRoot() + QLatin1Char('/') + messageFolderName(messageID);
    } catch (const std::exception &error) {
        result.failed << QStringLiteral("FileSnapshots: ") + reasonOf(error);
        return result;
    }
    LoadedIndex loaded = loadIndex(messageFolder);
    if (loaded.state == IndexState::unreadable) {
        // The blobs may be the only copies of the originals: keep the folder as it is.
        result.failed << messageFolder + QLatin1Char('/') + kIndexName
                + QStringLiteral(": the change journal cannot be read, so nothing was undone.");
        return result;
    }

    std::vector<Entry> kept;
    // Entries are undone newest first. If the first entry created folder `a` for `a/x` and the
    // second added `a/y`, then `a/y` goes first, and after `a/x` the folder is empty and can be
    // removed. Inserting kept entries at the front preserves their original order.
    for (auto it = loaded.entries.rbegin(); it != loaded.entries.rend(); ++it) {
        const Entry &entry = *it;
        if (paths && !paths->contains(entry.path)) {
            kept.insert(kept.begin(), entry);
            continue;
        }
        const bool exists = existsAt(entry.path);
        if (exists && !entry.postHash) {
            // The reply left no file here, so whatever stands here now was put there since:
            // restoring the original or deleting would destroy it.
            result.changed << entry.path + QStringLiteral(": changed since the AI edited it, so it was left alone.");
            kept.insert(kept.begin(), entry);
            continue;
        }
        // A path where nothing stands has no bytes to compare. It goes straight on: a blob is
        // written back, and an entry without a blob needs no further work on the file.
        if (exists) {
            QByteArray current;
            // The limit of -1 turns the size check off, since the hash needs the complete file
            // whatever its size.
            if (CodeTools::readRegularFile(entry.path, -1, current) != CodeTools::ReadStatus::ok) {
                result.failed << entry.path + QStringLiteral(": cannot read the file to check it.");
                kept.insert(kept.begin(), entry);
                continue;
            }
            if (sha256Hex(current) != *entry.postHash) {
                result.changed << entry.path + QStringLiteral(": changed since the AI edited it, so it was left alone.");
                kept.insert(kept.begin(), entry);
                continue;
            }
        }
        try {
            if (entry.blob) {
                // The name comes from the index on disk, so a value such as "../x" is refused
                // before it is joined to the folder.
                if (!isPlainName(*entry.blob))
                    throw FileSystemError(*entry.blob, QStringLiteral("Not a saved original of this reply."));
                QByteArray original;
                int error = 0;
                const QString blobPath = messageFolder + QLatin1Char('/') + *entry.blob;
                // A blob that is not a regular file can be reported without an errno. The variable
                // is then still 0, and EINVAL stands in so that the message has a reason.
                if (CodeTools::readRegularFile(blobPath, -1, original, &error) != CodeTools::ReadStatus::ok)
                    throw FileSystemError(blobPath, CodeTools::systemReason(error ? error : EINVAL));
                // O_NOFOLLOW: a link put in the file's place is not written through.
                writeBytes(entry.path, original, O_NOFOLLOW);
            } else if (exists) {
                const QByteArray native = QFile::encodeName(entry.path);
                if (::unlink(native.constData()) != 0) {
                    // unlink's error is kept because rmdir may change errno; if both fail, the
                    // first error is reported.
                    const int error = errno;
                    if (!(error == EISDIR && ::rmdir(native.constData()) == 0))
                        throw FileSystemError(entry.path, CodeTools::systemReason(error));
                }
            }
        } catch (const std::exception &error) {
            result.failed << entry.path + QStringLiteral(": ") + reasonOf(error);
            kept.insert(kept.begin(), entry);
            continue;
        }
        if (entry.createdDirectories) {
            // The list is walked from its end. With `a` listed before `a/b`, `a/b` is removed
            // first, and then `a` can go if it is empty. A failed rmdir is ignored, and the entry
            // still counts as reverted.
            for (auto folder = entry.createdDirectories->crbegin(); folder != entry.createdDirectories->crend(); ++folder)
                ::rmdir(QFile::encodeName(*folder).constData()); // only an empty folder goes
        }
        ++result.reverted;
    }

    // While an entry is kept, the folder stays with all its blobs, because the kept entry may
    // still need one. The folder is deleted once no entry is left.
    if (!kept.empty()) {
        try {
            writeIndex(messageFolder, kept);
        } catch (const std::exception &) {
            // The old index still lists every entry; the next undo tries again.
        }
    } else {
        QDir(messageFolder).removeRecursively();
    }
    return result;
}

void FileChangeStore::discard(const QUuid &messageID)
{
    if (const auto messageFolder = folder(messageID))
        QDir(*messageFolder).removeRecursively();
}

} // namespace halvern
