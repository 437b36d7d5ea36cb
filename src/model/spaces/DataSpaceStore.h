#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace halvern {

class ModelContainer;
class UserDefaults;

// The current data space and its store. Each space ("local", "legacy", "user-<id>") has its own
// folder <application support>/Spaces/<space id> with its own store and media folder. One store
// is opened per space and process and kept, so switching back reuses it. Main thread only.
class DataSpaceStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString spaceID READ spaceID NOTIFY spaceIDChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    // What the launch sequence uses; replaceable in tests.
    struct Environment {
        std::optional<QString> root; // the application-support folder when absent
        UserDefaults *defaults = nullptr;
        std::function<QString(const QString &key)> readKeychain;
        std::function<std::shared_ptr<ModelContainer>(const QString &spaceID)> makeContainer;
        std::function<void()> sandboxMigration;
        // For a launch in the background: opens the store on another thread (the part of
        // makeContainer that may wait or read the whole file), then finishes it on the main
        // thread. Without them the launch opens the store with makeContainer.
        std::function<QFuture<std::shared_ptr<ModelContainer>>(const QString &spaceID)> openInBackground;
        std::function<void(ModelContainer &)> finishOpening;

        static Environment production();
    };

    enum class Launch {
        waiting,      // the constructor returns with the store open
        inBackground, // the constructor returns at once; ready() follows when the store is open
    };

    // The one instance with the production environment, its store open (waiting for it when
    // the launch is still opening it).
    static DataSpaceStore &shared();
    // The same instance, made on first use with its store opening in the background; the
    // window shows meanwhile and builds its content once readyChanged() says so.
    static DataSpaceStore &launching();

    // The launch sequence: sandbox migration, legacy move, current space (reset to "local"
    // without an access token), its container.
    explicit DataSpaceStore(Environment environment, QObject *parent = nullptr);
    DataSpaceStore(Environment environment, Launch launch, QObject *parent = nullptr);
    ~DataSpaceStore() override;

    QString spaceID() const { return m_spaceID; }
    // Null while a launch in the background is still opening the store.
    std::shared_ptr<ModelContainer> container() const { return m_container; }
    bool isReady() const { return m_container != nullptr; }
    // Blocks until the launch's store is open (at once when it is).
    void waitUntilReady();
    // Number of stores opened in this process (one per space used).
    int openedContainerCount() const { return int(m_containers.size()); }

    // Before the process ends: every open store's log copied into its file and emptied (a store
    // still opening is left as it is). Failures are logged.
    void emptyLogs();

    // Makes `spaceID` current (writing "data.space.current" first) and returns its container.
    std::shared_ptr<ModelContainer> switchSpace(const QString &spaceID);

    // The space of a signed-in service user, recorded in "data.space.owners".
    static QString ownedSpaceID(qint64 userID, const QString &username, bool inLegacySpace, UserDefaults &defaults);

    // Moves pre-space items at the root into their space; runs at every launch.
    static void moveLegacyItems(const std::optional<QString> &root, UserDefaults &defaults);
    // A plain rename; a failure is logged and otherwise ignored.
    static void moveItem(const QString &from, const QString &to);

    // Creates and returns the folder of `spaceID` below `root` (the application-support folder
    // when absent). Throws FileSystemError when the folder cannot be made.
    static QString directory(const QString &spaceID, const std::optional<QString> &root = std::nullopt);

signals:
    void spaceIDChanged();
    void containerChanged();
    void readyChanged();

private:
    void adoptLaunchContainer(std::shared_ptr<ModelContainer> container);

    void setContainer(std::shared_ptr<ModelContainer> container);
    void setSpaceID(const QString &spaceID);

    Environment m_environment;
    QString m_spaceID;
    std::shared_ptr<ModelContainer> m_container;
    QHash<QString, std::shared_ptr<ModelContainer>> m_containers;
    QFuture<std::shared_ptr<ModelContainer>> m_opening;
};

} // namespace halvern
