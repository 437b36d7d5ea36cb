#pragma once

#include <QByteArray>
#include <QUrl>
#include <QString>
#include <QStringList>

#include <vector>

namespace halvern {

// One row of a folder as the file chooser lists it: the name as shown (bytes that are not
// UTF-8 read as replacement characters) and the name as the file system has it, which is what
// a chosen path is made of.
struct FolderEntry {
    QString name;
    QByteArray nativeName;
    bool isFolder = false;
    bool operator==(const FolderEntry &) const = default;
};

struct FolderListing {
    std::vector<FolderEntry> entries;
    bool readable = true;
};

// The visible entries of `folder` (a path as the file system has it): its folders first, then
// the files matching `patterns` ("*.png"; none means every file, and `foldersOnly` none), each
// part in the language's order of names with numbers compared as numbers. Hidden entries are
// left out; names that are not UTF-8 are listed too (Qt's own listing leaves them out). Reads
// the disk: call it off the main thread.
FolderListing listFolder(const QByteArray &folder, const QStringList &patterns, bool foldersOnly = false);

// The wildcard patterns of dialog name filters such as "Images (*.png *.jpg)"; a filter without
// parentheses is a list of patterns itself.
QStringList patternsOfNameFilters(const QStringList &nameFilters);

// Paths as the file system has them (bytes, not necessarily UTF-8) and as they are shown and
// handed on. A file URL carries the bytes percent-encoded, so a name that is not UTF-8 survives
// the way to the one who opens it.
QString displayPath(const QByteArray &nativePath);
QUrl urlOfNativePath(const QByteArray &nativePath);
// The bytes of a local file URL's path; empty for any other URL.
QByteArray nativePathOfUrl(const QUrl &url);
// QDir::cleanPath on bytes: "." and ".." segments and doubled separators go, whatever the
// encoding of the names.
QByteArray cleanNativePath(const QByteArray &path);

} // namespace halvern
