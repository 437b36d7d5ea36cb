// The move of pre-space data (store, media folder, avatar at the root of the application-support
// folder) into the space it belongs to.

#include "model/folders/AppFolders.h"
#include "model/spaces/DataSpaceStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace halvern {

namespace {

// Both the full name of the store file and the start of the names of the files beside it.
const QString storePrefix = QStringLiteral("HalvernLocal.store");

// Matching by prefix also takes in the store's "-wal" and "-shm" files.
bool isLegacyItem(const QString &name)
{
    return name.startsWith(storePrefix) || name.startsWith(QLatin1StringView("HalvernMedia"))
        || name.startsWith(QLatin1StringView("account-avatar"));
}

// Hidden and system entries are listed too, because the caller removes a folder once this list is
// empty.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool exists(const QString &path)
{
    // QFileInfo::exists() follows links and is false for a dangling one. The second test makes
    // such a link count as occupying its name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Copies one preference of any type to another key.
void copyValue(UserDefaults &defaults, const QString &from, const QString &to)
{
    // The kind chooses the getter, which is why each result is read without a check. An absent
    // value leaves the target key as it was.
    switch (defaults.kind(from)) {
    case UserDefaults::Kind::Absent: break;
    case UserDefaults::Kind::String: defaults.setString(to, *defaults.string(from)); break;
    case UserDefaults::Kind::Integer: defaults.setInteger(to, *defaults.integer(from)); break;
    case UserDefaults::Kind::Double: defaults.setDouble(to, *defaults.number(from)); break;
    case UserDefaults::Kind::Boolean: defaults.setBool(to, *defaults.boolean(from)); break;
    case UserDefaults::Kind::Date: defaults.setDate(to, *defaults.date(from)); break;
    case UserDefaults::Kind::Data: defaults.setData(to, *defaults.data(from)); break;
    case UserDefaults::Kind::Array: defaults.setArray(to, *defaults.array(from)); break;
    case UserDefaults::Kind::Dictionary: defaults.setDictionary(to, *defaults.dictionary(from)); break;
    }
}

// The journal and shared-memory files go before the store file: a store that arrives without
// its journal would lose the changes the journal still holds.
int storeFileRank(const QString &name)
{
    if (name == storePrefix + QStringLiteral("-wal") || name == storePrefix + QStringLiteral("-shm"))
        return 0;
    if (name == storePrefix)
        return 2;
    return 1;
}

} // namespace

void DataSpaceStore::moveItem(const QString &from, const QString &to)
{
    QFile file(from);
    // QFile::rename() does not overwrite: with something already at the destination it fails, and
    // the item stays where it was.
    if (!file.rename(to))
        qCWarning(persistenceLog).noquote()
            << QStringLiteral("Data spaces: move %1 failed: %2").arg(QFileInfo(from).fileName(), file.errorString());
}

void DataSpaceStore::moveLegacyItems(const std::optional<QString> &rootOverride, UserDefaults &defaults)
{
    QString root;
    try {
        root = rootOverride ? *rootOverride : appSupportDirectory();
    } catch (const LocalizedError &) {
        // Without a root there is nothing to look through, and no preference has been written yet.
        return;
    }
    QStringList items;
    for (const QString &name : entries(root))
        if (isLegacyItem(name))
            items << name;
    if (items.isEmpty())
        return;

    const QString targetKey = QStringLiteral("data.space.legacyTarget");
    QString target;
    // The target is chosen once. A later launch that finds items left over sends them to the same
    // space, even if someone has signed in or out since.
    if (const auto stored = defaults.string(targetKey)) {
        target = *stored;
    } else {
        const QString username = defaults.string(QStringLiteral("account.username")).value_or(QString());
        target = username.isEmpty() ? QStringLiteral("local") : QStringLiteral("legacy");
        defaults.setString(targetKey, target);
        // Read by ownedSpaceID(), which gives the "legacy" space to the user with this name and
        // then removes the key.
        if (!username.isEmpty())
            defaults.setString(QStringLiteral("data.space.legacyOwner"), username);
        static const QStringList carried{
            QStringLiteral("seed.completed"),       QStringLiteral("seed.anthropicGemini.completed"),
            QStringLiteral("migration.chatOnlyProviders.v1"), QStringLiteral("last_chat_provider_id"),
            QStringLiteral("last_chat_model_id"),   QStringLiteral("corvina_default_chat_model_id"),
            QStringLiteral("account.providerID"),
        };
        // Flags and choices made before spaces existed are copied under the target's key, for
        // example "seed.completed" to "seed.completed@legacy". Without the seed flag, the space
        // would look unseeded. A value the space already has is kept.
        for (const QString &key : carried) {
            const QString spaced = UserDefaults::spaceKey(key, target);
            if (defaults.contains(key) && !defaults.contains(spaced))
                copyValue(defaults, key, spaced);
        }
        // The DataSpaceStore constructor reads this right after the move, so the launch opens the
        // space that received the data.
        defaults.setString(QStringLiteral("data.space.current"), target);
    }

    QString folder;
    try {
        folder = directory(target, root);
    } catch (const LocalizedError &) {
        return; // tried again at the next launch
    }

    QStringList storeFiles;
    for (const QString &name : std::as_const(items))
        if (name.startsWith(storePrefix))
            storeFiles << name;
    // The order becomes "-shm" and "-wal", then other files with the prefix, then the store
    // itself. The stable sort keeps files of equal rank in name order.
    std::stable_sort(storeFiles.begin(), storeFiles.end(),
                     [](const QString &a, const QString &b) { return storeFileRank(a) < storeFileRank(b); });
    // The store file goes last, so while it is not in the folder a move that was cut short goes on
    // at the next launch. Once a store is there, nothing is moved beside it, as a journal belongs
    // to its own store.
    if (!storeFiles.isEmpty() && !exists(folder + QLatin1Char('/') + storePrefix))
        for (const QString &name : std::as_const(storeFiles))
            moveItem(root + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);

    for (const QString &name : std::as_const(items)) {
        if (name.startsWith(storePrefix))
            continue;
        const QString source = root + QLatin1Char('/') + name;
        const QString destination = folder + QLatin1Char('/') + name;
        const QFileInfo destinationInfo(destination);
        // Only a real folder is merged into. A link at the destination counts as taken and falls
        // through to the last branch, which leaves it alone.
        if (destinationInfo.isDir() && !destinationInfo.isSymLink()) {
            const QFileInfo sourceInfo(source);
            if (!sourceInfo.isDir() || sourceInfo.isSymLink())
                continue; // a file is never merged into a folder, nor removed
            // Merges one level deep. With a.png and b.png in the source and a.png already at the
            // destination, only b.png moves; the source folder stays because it still holds a.png.
            for (const QString &entry : entries(source))
                if (!exists(destination + QLatin1Char('/') + entry))
                    moveItem(source + QLatin1Char('/') + entry, destination + QLatin1Char('/') + entry);
            // The old folder goes only when no entry is left in it, so items that clashed or
            // failed to move are kept.
            if (entries(source).isEmpty())
                QDir(root).rmdir(name);
        } else if (!exists(destination)) {
            moveItem(source, destination);
        }
    }
    qCInfo(persistenceLog).noquote()
        << QStringLiteral("Data spaces: moved %1 legacy item(s) into space %2").arg(items.size()).arg(target);
}

} // namespace halvern
