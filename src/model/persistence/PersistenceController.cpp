#include "model/persistence/PersistenceController.h"

#include "model/folders/AppFolders.h"
#include "model/persistence/InstanceLock.h"
#include "model/records/GeneratedMediaRecord.h"
#include "model/records/MessageRecord.h"
#include "model/records/StoreSchema.h"
#include "model/spaces/DataSpaceStore.h"
#include "model/store/ModelContext.h"
#include "model/store/OpeningCheck.h"
#include "model/store/StoreConnection.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace halvern {

namespace {

void markResetPending(const PersistenceController::Environment &environment)
{
    environment.defaults->setBool(QLatin1StringView(PersistenceController::resetPendingKey), true);
}

// Opens the file, trying busy, locked or unreadable stores again a few times.
std::shared_ptr<ModelContainer> openWithRetries(const QString &path, const PersistenceController::Environment &environment)
{
    for (int attempt = 0;; ++attempt) {
        try {
            return ModelContainer::open(path, storeSchema(), environment.options);
        } catch (const StoreError &error) {
            if (error.isDamage() || attempt >= environment.transientRetries)
                throw;
            QThread::msleep(ulong(environment.retryDelayMs));
        }
    }
}

std::shared_ptr<ModelContainer> inMemoryFallback(const PersistenceController::Environment &environment)
{
    markResetPending(environment);
    try {
        auto container = ModelContainer::inMemory(storeSchema());
        qCCritical(persistenceLog).noquote() << "Falling back to in-memory ModelContainer; persistence disabled this launch";
        return container;
    } catch (const StoreError &error) {
        qCCritical(persistenceLog).noquote() << QStringLiteral("In-memory ModelContainer failed: %1").arg(error.localizedDescription());
        // The last try: without a store the application cannot run, so a second failure is thrown.
        return ModelContainer::inMemory(storeSchema());
    }
}

} // namespace

PersistenceController::Environment PersistenceController::Environment::production()
{
    Environment environment;
    environment.spaceDirectory = [](const QString &spaceID) { return DataSpaceStore::directory(spaceID); };
    environment.temporaryRoot = QDir::tempPath();
    environment.lockDirectory = [] { return appSupportDirectory(); };
    environment.defaults = &UserDefaults::standard();
    environment.moveFile = [](const QString &from, const QString &to) { return QFile::rename(from, to); };
    environment.now = [] { return QDateTime::currentDateTime(); };
    return environment;
}

QString PersistenceController::temporarySpaceDirectory(const QString &temporaryRoot, const QString &spaceID)
{
    const QString base = temporaryRoot + QStringLiteral("/%1-%2").arg(appBundleIdentifier()).arg(::getuid());
    makePrivateDirectory(base);
    // A shared temporary folder: the base must be ours and private, or someone else prepared it.
    struct stat st {};
    const QByteArray native = QFile::encodeName(base);
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw FileSystemError(base, QStringLiteral("The temporary folder belongs to someone else."));
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw FileSystemError(base, QStringLiteral("The temporary folder cannot be made private."));
    const QString folder = base + QStringLiteral("/Spaces/") + spaceID;
    makePrivateDirectory(folder);
    return folder;
}

std::shared_ptr<ModelContainer> PersistenceController::makeContainer(const QString &spaceID)
{
    return makeContainer(spaceID, Environment::production());
}

std::shared_ptr<ModelContainer> PersistenceController::makeContainer(const QString &spaceID, const Environment &environment)
{
    auto container = openContainer(spaceID, environment);
    finishContainer(*container);
    return container;
}

void PersistenceController::finishContainer(ModelContainer &container)
{
    // The in-memory store starts empty: nothing of an earlier run to repair.
    if (!container.isInMemory()) {
        repairInterruptedMedia(*container.mainContext());
        repairInterruptedReplies(*container.mainContext());
    }
}

void PersistenceController::repairInterruptedReplies(ModelContext &context)
{
    bool changed = false;
    for (const QUuid &id : context.connection()->foldedAtOpening()) {
        MessageRecord *message = nullptr;
        try {
            message = context.find<MessageRecord>(id);
        } catch (const StoreError &) {
        }
        if (!message)
            continue;
        // A reply of text alone has no parts: its content is all there is.
        QList<MessagePart> parts = message->parts();
        const QString content = message->content();
        const QString shown = MessagePart::joinedText(parts);
        if (parts.isEmpty() || content.size() <= shown.size() || !content.startsWith(shown))
            continue;
        // The parts end where the text of their last save ended; the rest continues the last
        // text part, or follows the last part when that is no text.
        const QString rest = content.mid(shown.size());
        if (const QString *last = parts.last().text())
            parts.last() = MessagePart(last->trimmed() + rest);
        else
            parts.append(MessagePart(rest));
        message->setParts(parts);
        changed = true;
    }
    if (changed)
        save(context);
}

bool PersistenceController::failsHeaderCheck(const QString &path)
{
    // Nothing there, or unreadable: the open reports it, and only damage archives. An empty
    // file is a store not yet written.
    const StoreFileHeader header = StoreFileHeader::read(path);
    return header.present && !header.empty && !header.database;
}

std::shared_ptr<ModelContainer> PersistenceController::openContainer(const QString &spaceID, const Environment &environment)
{
    // Taken before any store is opened and held for the process: an instance that started
    // second never archives a store the first one may have open.
    bool holdsLock = true;
    try {
        holdsLock = InstanceLock::acquire(environment.lockDirectory ? environment.lockDirectory() : QString());
    } catch (const LocalizedError &) {
        holdsLock = false;
    }
    QString folder;
    try {
        folder = environment.spaceDirectory(spaceID);
    } catch (const LocalizedError &error) {
        qCCritical(persistenceLog).noquote()
            << QStringLiteral("Data directory unavailable (%1); using temporary directory").arg(error.localizedDescription());
        markResetPending(environment);
        try {
            folder = temporarySpaceDirectory(environment.temporaryRoot, spaceID);
        } catch (const LocalizedError &fallbackError) {
            qCCritical(persistenceLog).noquote()
                << QStringLiteral("Temporary directory unavailable (%1)").arg(fallbackError.localizedDescription());
            return inMemoryFallback(environment);
        }
    }
    const QString path = folder + QLatin1Char('/') + QLatin1StringView(storeFileName);

    std::optional<StoreError> failure;
    if (failsHeaderCheck(path)) {
        // Found before any open: SQLite would drop a journal it cannot use while finding out,
        // and the journal belongs in the archive with its store.
        failure = StoreError(StoreError::Kind::Damaged, 0, QStringLiteral("The store file is not a database."));
    } else {
        try {
            return openWithRetries(path, environment);
        } catch (const StoreError &error) {
            failure = error;
        }
    }
    qCWarning(persistenceLog).noquote() << QStringLiteral("ModelContainer init failed: %1").arg(failure->localizedDescription());
    markResetPending(environment);

    // Only a damaged store is moved aside; a busy or unreadable one may be fine at the next launch.
    // Another running instance may be using the files, so only the lock holder archives.
    const bool mayArchive = failure->isDamage() && holdsLock;
    if (mayArchive && archiveStoreFiles(path, environment)) {
        try {
            auto container = openWithRetries(path, environment);
            qCInfo(persistenceLog).noquote() << "ModelContainer rebuilt after archiving corrupt store files";
            return container;
        } catch (const StoreError &error) {
            qCWarning(persistenceLog).noquote() << QStringLiteral("ModelContainer rebuild failed: %1").arg(error.localizedDescription());
        }
    }
    return inMemoryFallback(environment);
}

bool PersistenceController::archiveStoreFiles(const QString &storePath, const Environment &environment)
{
    // Companions first: a store file moved without its journal would lose what the journal holds,
    // and a journal left behind would be replayed into the new store.
    const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-shm"), QString()};
    QStringList present;
    for (const QString &suffix : suffixes)
        if (QFileInfo(storePath + suffix).exists() || QFileInfo(storePath + suffix).isSymLink())
            present << suffix;
    if (present.isEmpty())
        return true;

    static const QString pattern = QStringLiteral("yyyyMMdd-HHmmss");
    const QString stamp = QStringLiteral(".corrupt-") + environment.now().toString(pattern);
    const auto archiveName = [&](const QString &suffix, const QString &tail) { return storePath + suffix + stamp + tail; };
    // One free tail for all files of this archiving: "-1", "-2"… when an earlier one took a name.
    QString tail;
    for (int n = 0;; ++n) {
        const QString candidate = n == 0 ? QString() : QStringLiteral("-%1").arg(n);
        bool free = true;
        for (const QString &suffix : present) {
            const QFileInfo info(archiveName(suffix, candidate));
            if (info.exists() || info.isSymLink())
                free = false;
        }
        if (free) {
            tail = candidate;
            break;
        }
    }

    QStringList moved;
    for (const QString &suffix : present) {
        const QString target = archiveName(suffix, tail);
        if (!environment.moveFile(storePath + suffix, target)) {
            qCWarning(persistenceLog).noquote()
                << QStringLiteral("Archive failed (%1); store files left in place").arg(QFileInfo(storePath + suffix).fileName());
            for (const QString &back : std::as_const(moved))
                environment.moveFile(archiveName(back, tail), storePath + back);
            return false;
        }
        moved << suffix;
        qCCritical(persistenceLog).noquote() << QStringLiteral("Archived corrupt store file: %1").arg(QFileInfo(target).fileName());
    }
    return true;
}

bool PersistenceController::save(ModelContext &context)
{
    // The context logs the failure and rolls itself back.
    return context.save();
}

void PersistenceController::repairInterruptedMedia(ModelContext &context)
{
    QList<GeneratedMediaRecord *> records;
    try {
        FetchDescriptor descriptor;
        descriptor.whereEqual(GeneratedMediaRecord::GenerationStatusRaw, QStringLiteral("generating"));
        records = context.fetch<GeneratedMediaRecord>(descriptor);
    } catch (const StoreError &) {
    }
    for (GeneratedMediaRecord *record : std::as_const(records)) {
        const bool resumable = !record->taskID().value_or(QString()).isEmpty()
            && !record->providerBaseURL().value_or(QString()).isEmpty();
        if (resumable)
            continue;
        record->setGenerationStatusRaw(QStringLiteral("failed"));
        record->setStatusDetail(std::nullopt);
        record->setFailureReason(localized(QStringLiteral("chat.stopped")));
    }
    save(context);
}

} // namespace halvern
