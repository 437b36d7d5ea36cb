#pragma once

#include "agent/codetools/FileChangeStore.h"
#include "model/folders/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <optional>
#include <vector>

namespace halvern::test {

// Writes file-change journals the way the agent's code tools leave them,
// "FileSnapshots/<REPLY-ID>/index.json" and its snapshot files, into the test's
// application-support folder, with a project folder to hold the changed files.
struct JournalFixture {
    QTemporaryDir project;

    static QString folder(const QUuid &messageID)
    {
        return appSupportDirectory() + QStringLiteral("/FileSnapshots/")
            + messageID.toString(QUuid::WithoutBraces).toUpper();
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    static void writeIndexBytes(const QUuid &messageID, const QByteArray &json)
    {
        QDir().mkpath(folder(messageID));
        writeFile(folder(messageID) + QStringLiteral("/index.json"), json);
    }

    static void writeIndex(const QUuid &messageID, const std::vector<FileChangeStore::Entry> &entries)
    {
        writeIndexBytes(messageID, FileChangeStore::encodeIndex(entries));
    }

    // Saves `bytes` as a snapshot of the reply and returns its name.
    static QString writeBlob(const QUuid &messageID, const QByteArray &bytes)
    {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".orig");
        QDir().mkpath(folder(messageID));
        writeFile(folder(messageID) + QLatin1Char('/') + name, bytes);
        return name;
    }

    QString path(const QString &relative) const { return project.filePath(relative); }

    // One change the way the tools journal it: `before` (absent: the file was new) and `after`
    // (absent: the agent deleted it), with the file on disk left as `after`.
    FileChangeStore::Entry change(const QUuid &messageID, const QString &relative, const std::optional<QByteArray> &before,
                                  const std::optional<QByteArray> &after) const
    {
        FileChangeStore::Entry entry;
        entry.path = path(relative);
        if (before)
            entry.blob = writeBlob(messageID, *before);
        if (after) {
            writeFile(entry.path, *after);
            entry.postHash = FileChangeStore::sha256Hex(*after);
        } else {
            QFile::remove(entry.path);
        }
        return entry;
    }
};

} // namespace halvern::test
