#pragma once

#include "model/store/ModelContainer.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class ModelContext;
class UserDefaults;

// Opens the store of a data space and recovers from one that cannot be opened, saves model
// contexts, and repairs media generations a previous run left unfinished.
class PersistenceController {
public:
    static constexpr const char *storeFileName = "HalvernLocal.store";
    static constexpr const char *resetPendingKey = "store.reset.pending";

    // What the ladder touches, replaceable in tests. Production values come from production().
    struct Environment {
        // The space's folder (created); throws when it cannot be had.
        std::function<QString(const QString &spaceID)> spaceDirectory;
        // Where the private per-user fallback folders go (the system's temporary folder).
        QString temporaryRoot;
        // Folder of the single-instance lock; empty: no lock is taken.
        std::function<QString()> lockDirectory;
        UserDefaults *defaults = nullptr;
        // Moves a file without replacing an existing one; false on failure.
        std::function<bool(const QString &from, const QString &to)> moveFile;
        std::function<QDateTime()> now;
        // Busy, locked, full or unreadable stores are tried this many times more before giving up.
        // With a short busy wait per try, a store another process holds costs about a second.
        int transientRetries = 3;
        int retryDelayMs = 50;
        StoreOptions options{true, 64 * 1024 * 1024, 200, 3000};

        static Environment production();
    };

    // The container of `spaceID`: the on-disk store, a rebuilt one after archiving a damaged
    // store, or an in-memory store. Never fails except when not even memory can hold a store.
    static std::shared_ptr<ModelContainer> makeContainer(const QString &spaceID);
    static std::shared_ptr<ModelContainer> makeContainer(const QString &spaceID, const Environment &environment);

    // makeContainer in two halves, so that the slow half stays off the main thread: openContainer
    // runs the ladder (checks, waits for a busy store, archiving) on any thread and touches no
    // context; finishContainer then runs the launch repair on the thread that owns the main
    // context (only for a store on disk).
    static std::shared_ptr<ModelContainer> openContainer(const QString &spaceID, const Environment &environment);
    static void finishContainer(ModelContainer &container);

    // Whether the file at `path` exists with bytes that do not begin with SQLite's header.
    // Such a store is archived before anything opens it: SQLite would drop its journal while
    // finding out.
    static bool failsHeaderCheck(const QString &path);

    // Saves the context; on failure logs, rolls it back and returns false.
    static bool save(ModelContext &context);

    // Moves the store file and its "-wal"/"-shm" companions aside, each under its own name
    // followed by ".corrupt-" and one shared timestamp (plus "-1", "-2"… when an earlier archive
    // holds that name), companions first. Nothing is ever deleted: when a file cannot be moved,
    // the files already moved go back and false is returned.
    static bool archiveStoreFiles(const QString &storePath, const Environment &environment);

    // Marks media generations left "generating" without a resumable job as failed, then saves.
    static void repairInterruptedMedia(ModelContext &context);
    // Replies the opening completed from the text a run saved while they streamed get that
    // text in their parts too, so they show what their content holds; then saves.
    static void repairInterruptedReplies(ModelContext &context);

    // The private fallback folder of a space below `temporaryRoot`:
    // <tmp>/Osterby.HalvernAI-<uid>/Spaces/<spaceID>, created 0700. Throws FileSystemError.
    static QString temporarySpaceDirectory(const QString &temporaryRoot, const QString &spaceID);
};

} // namespace halvern
