#include "model/persistence/InstanceLock.h"

#include "platform/log/Log.h"

#include <QHash>
#include <QLockFile>
#include <QMutex>

#include <memory>

namespace halvern {

bool InstanceLock::acquire(const QString &folder)
{
    if (folder.isEmpty())
        return true;
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<QLockFile>> held;
    QMutexLocker lock(&mutex);
    if (auto it = held.constFind(folder); it != held.cend())
        return *it != nullptr;
    auto file = std::make_shared<QLockFile>(folder + QStringLiteral("/instance.lock"));
    // A lock left by a crashed process is stale (its process is gone) and taken over.
    file->setStaleLockTime(0);
    if (!file->tryLock(200)) {
        qCWarning(persistenceLog).noquote() << "Another instance holds the store lock; damaged stores will not be archived";
        held.insert(folder, nullptr);
        return false;
    }
    held.insert(folder, file);
    return true;
}

} // namespace halvern
