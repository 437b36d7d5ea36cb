#pragma once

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

public:
    // What the launch sequence uses; replaceable in tests.
    struct Environment {
        std::optional<QString> root; // the application-support folder when absent
        UserDefaults *defaults = nullptr;
        std::function<QString(const QString &key)> readKeychain;
        std::function<std::shared_ptr<ModelContainer>(const QString &spaceID)> makeContainer;
        std::function<void()> sandboxMigration;

        static Environment production();
    };

    // The one instance, made on first use with the production environment.
    static DataSpaceStore &shared();

    // The launch sequence: sandbox migration, legacy move, current space (reset to "local"
    // without an access token), its container.
    explicit DataSpaceStore(Environment environment, QObject *parent = nullptr);
    ~DataSpaceStore() override;

    QString spaceID() const { return m_spaceID; }
    std::shared_ptr<ModelContainer> container() const { return m_container; }
    // Number of stores opened in this process (one per space used).
    int openedContainerCount() const { return int(m_containers.size()); }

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

private:
    void setContainer(std::shared_ptr<ModelContainer> container);
    void setSpaceID(const QString &spaceID);

    Environment m_environment;
    QString m_spaceID;
    std::shared_ptr<ModelContainer> m_container;
    QHash<QString, std::shared_ptr<ModelContainer>> m_containers;
};

} // namespace halvern
