/*
 * Decides which data space is current and hands out its open store. The constructor moves old
 * data, settles the space id and opens the store, either directly or through a future that
 * waitUntilReady later adopts. From then on switchSpace changes the current space, taking
 * containers from a map that keeps each one opened. The stored "data.space.current", m_spaceID and
 * m_container describe the same space, and switchSpace updates them in that order.
 */
#include "model/spaces/DataSpaceStore.h"

#include "model/folders/AppFolders.h"
#include "model/keychain/KeychainStore.h"
#include "model/persistence/PersistenceController.h"
#include "model/spaces/SandboxMigration.h"
#include "model/store/ModelContainer.h"
#include "model/store/StoreError.h"
#include "platform/async/WorkerPool.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern {

namespace {
// DefaultData.cpp and LegacyMove.cpp spell out this key and "local" themselves, so a change here
// has to be made there too.
const QString currentKey = QStringLiteral("data.space.current");
const QString localSpace = QStringLiteral("local");
} // namespace

// The id serves as the folder name as it stands: "user-42" gives <base>/Spaces/user-42.
QString DataSpaceStore::directory(const QString &spaceID, const std::optional<QString> &root)
{
    const QString base = root ? *root : appSupportDirectory();
    const QString folder = base + QStringLiteral("/Spaces/") + spaceID;
    makePrivateDirectory(folder);
    return folder;
}

DataSpaceStore::Environment DataSpaceStore::Environment::production()
{
    Environment environment;
    environment.defaults = &UserDefaults::standard();
    environment.readKeychain = [](const QString &key) { return KeychainStore::read(key); };
    environment.makeContainer = [](const QString &spaceID) { return PersistenceController::makeContainer(spaceID); };
    environment.sandboxMigration = [] { migrateSandboxContainerIfNeeded(); };
    // The space id and the persistence environment are captured by value, because the task can
    // outlive this call.
    environment.openInBackground = [](const QString &spaceID) {
        // Built here, on the main thread, so the worker only reads it.
        auto open = [spaceID, persistence = PersistenceController::Environment::production()] {
            return PersistenceController::openContainer(spaceID, persistence);
        };
        return QtConcurrent::run(&workerPool(), std::move(open));
    };
    environment.finishOpening = [](ModelContainer &container) { PersistenceController::finishContainer(container); };
    return environment;
}

DataSpaceStore &DataSpaceStore::launching()
{
    // The instance is never deleted, so its destructor does not run when the process ends;
    // emptyLogs() has to be called for that moment.
    static DataSpaceStore *store = new DataSpaceStore(Environment::production(), Launch::inBackground);
    return *store;
}

// Blocks the calling thread while the launch is still opening the store. Code that has to stay
// responsive uses launching() and waits for readyChanged().
DataSpaceStore &DataSpaceStore::shared()
{
    DataSpaceStore &store = launching();
    store.waitUntilReady();
    return store;
}

DataSpaceStore::DataSpaceStore(Environment environment, QObject *parent)
    : DataSpaceStore(std::move(environment), Launch::waiting, parent)
{
}

DataSpaceStore::DataSpaceStore(Environment environment, Launch launch, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    UserDefaults &defaults = *m_environment.defaults;
    if (m_environment.sandboxMigration)
        m_environment.sandboxMigration();
    // Has to come before the current space is read, because a first move of old items writes
    // "data.space.current" itself.
    moveLegacyItems(m_environment.root, defaults);
    QString space = defaults.string(currentKey).value_or(localSpace);
    // No space but "local" opens at launch without a stored access token.
    if (space != localSpace && m_environment.readKeychain(QStringLiteral("account.accessToken")).isEmpty()) {
        // Stored as well as used here, so per-space keys formed elsewhere also name "local".
        defaults.setString(currentKey, localSpace);
        space = localSpace;
    }
    // Set directly, without spaceIDChanged(): nothing can be connected to an object still under
    // construction.
    m_spaceID = space;
    if (launch == Launch::inBackground && m_environment.openInBackground) {
        // Opening may wait for a store another process holds and reads the whole file: not on
        // the thread that draws the window.
        m_opening = m_environment.openInBackground(space);
        auto *watcher = new QFutureWatcher<std::shared_ptr<ModelContainer>>(this);
        // The finished signal arrives through the event loop. If shared() or switchSpace() has
        // adopted the store by then, waitUntilReady() returns at once and nothing is adopted
        // twice.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            waitUntilReady();
        });
        // Set after connecting, so that a store which opens very quickly is still reported.
        watcher->setFuture(m_opening);
        return;
    }
    m_container = m_environment.makeContainer(space);
    m_containers.insert(space, m_container);
}

DataSpaceStore::~DataSpaceStore()
{
    // A launch still opening holds no reference to this object; its result is dropped.
    if (m_opening.isValid() && !isReady())
        m_opening.waitForFinished();
}

void DataSpaceStore::waitUntilReady()
{
    // The future is valid only after a launch in the background; after a waiting launch there is
    // nothing to wait for.
    if (isReady() || !m_opening.isValid())
        return;
    m_opening.waitForFinished();
    adoptLaunchContainer(m_opening.result());
}

void DataSpaceStore::adoptLaunchContainer(std::shared_ptr<ModelContainer> container)
{
    // Finishing happens on the adopting thread, before the container can be seen through
    // container() or a signal.
    if (m_environment.finishOpening)
        m_environment.finishOpening(*container);
    // m_spaceID is still the space the launch opened, since switchSpace() waits for the launch
    // before changing it.
    m_containers.insert(m_spaceID, container);
    // The container is in place before readyChanged(), so a slot of that signal can use
    // container() at once.
    setContainer(std::move(container));
    emit readyChanged();
}

void DataSpaceStore::emptyLogs()
{
    for (const std::shared_ptr<ModelContainer> &container : std::as_const(m_containers)) {
        // Caught inside the loop, so one store's failure does not keep the others from being
        // emptied.
        try {
            container->emptyLog();
        } catch (const StoreError &error) {
            qCWarning(persistenceLog).noquote() << "The store's log could not be copied into it:" << error.localizedDescription();
        }
    }
}

void DataSpaceStore::setContainer(std::shared_ptr<ModelContainer> container)
{
    if (container == m_container)
        return;
    // Assigned before the signal, so slots that call container() get the new one.
    m_container = std::move(container);
    emit containerChanged();
}

void DataSpaceStore::setSpaceID(const QString &spaceID)
{
    if (spaceID == m_spaceID)
        return;
    m_spaceID = spaceID;
    emit spaceIDChanged();
}

std::shared_ptr<ModelContainer> DataSpaceStore::switchSpace(const QString &spaceID)
{
    // Without this wait, a launch that finished later would file its container under the new
    // space's id.
    waitUntilReady();
    if (spaceID == m_spaceID)
        return m_container;
    // Written first, so every per-space key formed from now on names the new space.
    m_environment.defaults->setString(currentKey, spaceID);
    std::shared_ptr<ModelContainer> container = m_containers.value(spaceID);
    if (!container) {
        container = m_environment.makeContainer(spaceID);
        m_containers.insert(spaceID, container);
    }
    // Going from "local" to "user-42", slots of containerChanged() see the new container while
    // spaceID() still says "local"; by spaceIDChanged() both are new.
    setContainer(container);
    setSpaceID(spaceID);
    qCInfo(persistenceLog).noquote() << QStringLiteral("Data spaces: switched to %1").arg(spaceID);
    return container;
}

QString DataSpaceStore::ownedSpaceID(qint64 userID, const QString &username, bool inLegacySpace, UserDefaults &defaults)
{
    const QString ownersKey = QStringLiteral("data.space.owners");
    nlohmann::json owners = defaults.dictionary(ownersKey).value_or(nlohmann::json::object());
    // A single value that is not a string discards the whole map, so the get<std::string>() below
    // cannot meet another type.
    for (const auto &item : owners.items())
        if (!item.value().is_string()) {
            owners = nlohmann::json::object();
            break;
        }
    const std::string userKey = std::to_string(userID);
    // A recorded choice wins over everything below, so a user keeps the same space after a change
    // of username.
    if (auto it = owners.find(userKey); it != owners.end())
        return QString::fromStdString(it->get<std::string>());

    QString choice = QStringLiteral("user-%1").arg(userID);
    const QString legacyOwnerKey = QStringLiteral("data.space.legacyOwner");
    // User 42 gets "user-42" unless old data awaits an owner and either the username matches or
    // the caller says the user is in the legacy space. Removing the key lets just one user claim
    // "legacy".
    if (const auto legacyOwner = defaults.string(legacyOwnerKey); legacyOwner && (*legacyOwner == username || inLegacySpace)) {
        defaults.remove(legacyOwnerKey);
        choice = QStringLiteral("legacy");
    }
    owners[userKey] = choice.toStdString();
    defaults.setDictionary(ownersKey, owners);
    return choice;
}

} // namespace halvern
