/*
 * Copies preferences, store files and other matching items from an old container into the
 * application-support folder, leaving the old container as it was. migrateSandboxContainer runs
 * these steps in order and carries on after a failed one, noting the failure in `complete`. The
 * flag in UserDefaults is set only when nothing failed or there is no old library, so a failed
 * migration runs again on the next call. Such a repeat keeps earlier results, because existing
 * preference keys, a store with data and existing files at the destination win.
 */
#include "model/spaces/SandboxMigration.h"

#include "model/folders/AppFolders.h"
#include "model/spaces/PropertyListImport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace halvern {

namespace {

// copyStoreFiles uses the first two entries by position to look for existing data, so the order
// matters.
const QStringList storeFiles{QStringLiteral("HalvernLocal.store"), QStringLiteral("HalvernLocal.store-wal"),
                             QStringLiteral("HalvernLocal.store-shm")};

// The three store files are excluded because copyStoreFiles handles them as one set; merging them
// one by one could mix files of two stores. Other names with the same prefix, such as
// "HalvernLocal.store.bak", do match.
bool isOtherMigratedItem(const QString &name)
{
    if (storeFiles.contains(name))
        return false;
    return name.startsWith(QLatin1StringView("HalvernLocal.store")) || name.startsWith(QLatin1StringView("HalvernMedia"))
        || name.startsWith(QLatin1StringView("account-avatar"));
}

QStringList sortedEntries(const QString &folder, bool *ok = nullptr)
{
    QDir dir(folder);
    const bool readable = dir.exists() && dir.isReadable();
    // Lets a caller tell an unreadable folder from an empty one, as both give an empty list.
    if (ok)
        *ok = readable;
    if (!readable)
        return {};
    // Leaving out "." and ".." is essential: mergeItem recurses into each entry and would
    // otherwise loop or climb out of the folder.
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo::exists follows links and is false for a dangling one, so the link itself is
    // tested as well.
    return info.exists() || info.isSymLink();
}

} // namespace

namespace sandbox {

bool isSymbolicLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    // A missing file counts as 0 bytes, so the store check treats missing and empty files alike.
    return info.exists() ? info.size() : 0;
}

void removeQuietly(const QString &path)
{
    const QFileInfo info(path);
    // A link to a folder is removed as a link; recursing would delete the contents of its target.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Works in two phases: all files are first copied into a staging folder, then renamed into place.
// A failure while copying therefore leaves the destination untouched.
bool copyStoreFiles(const QString &oldDataRoot, const QString &appSupport)
{
    const QString oldStore = oldDataRoot + QLatin1Char('/') + storeFiles[0];
    if (!exists(oldStore) || isSymbolicLink(oldStore))
        return true;
    // A non-empty -wal file counts too, since it can hold data that has not reached the main file
    // yet.
    if (fileSize(appSupport + QLatin1Char('/') + storeFiles[0]) > 0 || fileSize(appSupport + QLatin1Char('/') + storeFiles[1]) > 0) {
        qCInfo(persistenceLog).noquote() << "Sandbox migration: destination store already has data, skipped";
        return true;
    }
    // Staging inside the destination folder normally keeps the later renames on one file system,
    // and the UUID avoids a clash with leftovers of an interrupted run.
    const QString staging = appSupport + QStringLiteral("/.migration-staging-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto fail = [&](const QString &why) {
        qCWarning(persistenceLog).noquote() << QStringLiteral("Sandbox migration: store copy failed: %1").arg(why);
        removeQuietly(staging);
        return false;
    };
    if (!QDir().mkpath(staging))
        return fail(QStringLiteral("The staging folder could not be created."));
    QStringList copied;
    for (const QString &name : storeFiles) {
        const QString source = oldDataRoot + QLatin1Char('/') + name;
        if (!exists(source) || isSymbolicLink(source))
            continue;
        QFile file(source);
        if (!file.copy(staging + QLatin1Char('/') + name))
            return fail(file.errorString());
        copied << name;
    }
    // QFile::rename does not overwrite, so empty leftovers must go first. This also removes a file
    // that the old store has no counterpart for.
    for (const QString &name : storeFiles)
        if (exists(appSupport + QLatin1Char('/') + name))
            QFile::remove(appSupport + QLatin1Char('/') + name);
    QStringList moved;
    for (const QString &name : std::as_const(copied)) {
        QFile file(staging + QLatin1Char('/') + name);
        if (!file.rename(appSupport + QLatin1Char('/') + name)) {
            const QString why = file.errorString();
            // Takes back the files already moved. If the main file is in place and -wal fails,
            // keeping the main file would leave an incomplete store that the next run skips as
            // existing data.
            for (const QString &done : std::as_const(moved))
                removeQuietly(appSupport + QLatin1Char('/') + done);
            return fail(why);
        }
        moved << name;
    }
    removeQuietly(staging);
    return true;
}

bool mergeItem(const QString &source, const QString &destination)
{
    if (isSymbolicLink(source))
        return true;
    const QFileInfo info(source);
    if (!info.exists())
        return true;
    const QString name = info.fileName();
    if (info.isDir()) {
        bool listed = false;
        // `listed` stays false when the destination cannot be created, so both failures end in the
        // branch below.
        const QStringList children = QDir().mkpath(destination) ? sortedEntries(source, &listed) : QStringList();
        if (!listed || !QFileInfo(destination).isDir()) {
            qCWarning(persistenceLog).noquote()
                << QStringLiteral("Sandbox migration: cannot merge %1: %2").arg(name, QStringLiteral("The folder cannot be read or created."));
            return false;
        }
        bool allDone = true;
        // The call stands to the left of &&, so the remaining children are still merged after one
        // has failed.
        for (const QString &child : children)
            allDone = mergeItem(source + QLatin1Char('/') + child, destination + QLatin1Char('/') + child) && allDone;
        return allDone;
    }
    if (exists(destination))
        return true; // the destination wins
    // Copies under a temporary name first, so that an interrupted copy never bears the final name,
    // which a later run would accept as done. A stale temporary is removed because QFile::copy
    // does not overwrite.
    const QString temporary = destination + QStringLiteral(".migrating");
    removeQuietly(temporary);
    QFile file(source);
    if (file.copy(temporary) && QFile::rename(temporary, destination))
        return true;
    removeQuietly(temporary);
    qCWarning(persistenceLog).noquote() << QStringLiteral("Sandbox migration: copy %1 failed: %2").arg(name, file.errorString());
    return false;
}

} // namespace sandbox

void migrateSandboxContainerIfNeeded()
{
    // This build never ran in a sandbox container: there is nothing to bring over.
    SandboxLocations locations;
    // Not called on this path: oldLibrary stays empty, so the migration sets its flag and returns
    // first.
    locations.appSupport = [] { return appSupportDirectory(); };
    locations.defaults = &UserDefaults::standard();
    migrateSandboxContainer(locations);
}

void migrateSandboxContainer(const SandboxLocations &locations)
{
    // The caller must set `defaults`; it is dereferenced without a check.
    UserDefaults &defaults = *locations.defaults;
    const QString flag = QLatin1StringView(sandboxMigrationKey);
    if (defaults.boolOr(flag, false))
        return;
    if (!locations.oldLibrary || !QFileInfo(*locations.oldLibrary).isDir()) {
        defaults.setBool(flag, true);
        return;
    }
    const QString library = *locations.oldLibrary;
    bool complete = true;

    const QString preferences = library + QStringLiteral("/Preferences/") + appBundleIdentifier() + QStringLiteral(".plist");
    // A missing preferences file is no failure; only one that is present but cannot be imported
    // keeps the migration open.
    if (exists(preferences) && !importPropertyListDefaults(preferences, defaults)) {
        qCWarning(persistenceLog).noquote() << "Sandbox migration: cannot read old preferences";
        complete = false;
    }

    QString appSupport;
    try {
        appSupport = locations.appSupport();
    } catch (const LocalizedError &error) {
        qCWarning(persistenceLog).noquote() << QStringLiteral("Sandbox migration failed: %1").arg(error.localizedDescription());
        // Returns without setting the flag, so the next call tries again; preferences imported
        // above stay and are skipped by key then.
        return;
    }

    const QString dataRoot = library + QStringLiteral("/Application Support");
    if (!sandbox::copyStoreFiles(dataRoot, appSupport))
        complete = false;

    QStringList items;
    for (const QString &name : sortedEntries(dataRoot))
        if (isOtherMigratedItem(name))
            items << name;
    for (const QString &name : std::as_const(items)) {
        if (!sandbox::mergeItem(dataRoot + QLatin1Char('/') + name, appSupport + QLatin1Char('/') + name)) {
            qCWarning(persistenceLog).noquote() << QStringLiteral("Sandbox migration: copy %1 failed").arg(name);
            complete = false;
        }
    }
    qCInfo(persistenceLog).noquote() << QStringLiteral("Sandbox migration: %1 item(s) merged from old container").arg(items.size());
    if (complete)
        defaults.setBool(flag, true);
}

} // namespace halvern
