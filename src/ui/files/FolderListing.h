#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace halvern {

// One row of a folder as the file chooser lists it.
struct FolderEntry {
    QString name;
    bool isFolder = false;
    bool operator==(const FolderEntry &) const = default;
};

struct FolderListing {
    std::vector<FolderEntry> entries;
    bool readable = true;
};

// The visible entries of `folder`: its folders first, then the files matching `patterns`
// ("*.png"; none means every file), each part in the language's order of names with numbers
// compared as numbers. Hidden entries are left out. Reads the disk: call it off the main thread.
FolderListing listFolder(const QString &folder, const QStringList &patterns);

// The wildcard patterns of dialog name filters such as "Images (*.png *.jpg)"; a filter without
// parentheses is a list of patterns itself.
QStringList patternsOfNameFilters(const QStringList &nameFilters);

} // namespace halvern
