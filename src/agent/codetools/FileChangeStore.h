#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace halvern {

// The per-reply journal of file changes under "FileSnapshots" in the application-support folder:
// the bytes each file had before the reply first changed it, the folders created for it and a
// fingerprint of what the reply wrote last, so undo never overwrites a later change.
// Keeps nothing in memory; every call reads and writes "index.json" afresh.
class FileChangeStore {
public:
    struct Entry {
        QString path;
        std::optional<QString> blob;
        std::optional<QString> postHash;
        std::optional<QStringList> createdDirectories;

        bool operator==(const Entry &other) const = default;
    };

    struct RevertResult {
        int reverted = 0;
        QStringList changed;
        QStringList failed;
    };

    // "FileSnapshots/<MESSAGE-ID>" below the application-support folder; nothing when that
    // folder cannot be had.
    static std::optional<QString> folder(const QUuid &messageID);

    // Saves the state of `path` before the reply first changes it. Throws when the journal
    // cannot be written (no application-support folder, unreadable index, disk errors), so the
    // caller leaves the file alone.
    static void record(const std::optional<QByteArray> &prior, const QString &path, const QUuid &messageID,
                       const QStringList &createdDirectories);

    // Fingerprints the bytes the reply just wrote to `path`. Throws when the index cannot be
    // read or written.
    static void recordPostHash(const QByteArray &data, const QString &path, const QUuid &messageID);

    // Puts back the reply's files (all, or those in `paths`) that still carry the reply's
    // fingerprint. Never throws; problems become notes and keep their entries.
    static RevertResult revert(const QUuid &messageID, const std::optional<QSet<QString>> &paths = std::nullopt);

    // Deletes the reply's journal. Never fails.
    static void discard(const QUuid &messageID);

    // Entries of the reply's journal; nothing when the index exists but cannot be read.
    static std::optional<std::vector<Entry>> entries(const QUuid &messageID);

    static QString sha256Hex(const QByteArray &data);

    static QByteArray encodeIndex(const std::vector<Entry> &entries);
    static std::optional<std::vector<Entry>> decodeIndex(const QByteArray &json);
};

// Each byte of a digest as two lower-case hexadecimal digits.
QStringList hexByteStrings(const QByteArray &digest);

} // namespace halvern
