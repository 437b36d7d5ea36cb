#include "model/spaces/DataSpaceStore.h"

#include "model/folders/AppFolders.h"
#include "model/keychain/KeychainStore.h"
#include "model/persistence/PersistenceController.h"
#include "model/spaces/SandboxMigration.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

namespace halvern {

namespace {
const QString currentKey = QStringLiteral("data.space.current");
const QString localSpace = QStringLiteral("local");
} // namespace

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
    return environment;
}

DataSpaceStore &DataSpaceStore::shared()
{
    static DataSpaceStore *store = new DataSpaceStore(Environment::production());
    return *store;
}

DataSpaceStore::DataSpaceStore(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    UserDefaults &defaults = *m_environment.defaults;
    if (m_environment.sandboxMigration)
        m_environment.sandboxMigration();
    moveLegacyItems(m_environment.root, defaults);
    QString space = defaults.string(currentKey).value_or(localSpace);
    // No space but "local" opens at launch without a stored access token.
    if (space != localSpace && m_environment.readKeychain(QStringLiteral("account.accessToken")).isEmpty()) {
        defaults.setString(currentKey, localSpace);
        space = localSpace;
    }
    m_spaceID = space;
    m_container = m_environment.makeContainer(space);
    m_containers.insert(space, m_container);
}

DataSpaceStore::~DataSpaceStore() = default;

void DataSpaceStore::setContainer(std::shared_ptr<ModelContainer> container)
{
    if (container == m_container)
        return;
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
    if (spaceID == m_spaceID)
        return m_container;
    // Written first, so every per-space key formed from now on names the new space.
    m_environment.defaults->setString(currentKey, spaceID);
    std::shared_ptr<ModelContainer> container = m_containers.value(spaceID);
    if (!container) {
        container = m_environment.makeContainer(spaceID);
        m_containers.insert(spaceID, container);
    }
    setContainer(container);
    setSpaceID(spaceID);
    qCInfo(persistenceLog).noquote() << QStringLiteral("Data spaces: switched to %1").arg(spaceID);
    return container;
}

QString DataSpaceStore::ownedSpaceID(qint64 userID, const QString &username, bool inLegacySpace, UserDefaults &defaults)
{
    const QString ownersKey = QStringLiteral("data.space.owners");
    nlohmann::json owners = defaults.dictionary(ownersKey).value_or(nlohmann::json::object());
    for (const auto &item : owners.items())
        if (!item.value().is_string()) {
            owners = nlohmann::json::object();
            break;
        }
    const std::string userKey = std::to_string(userID);
    if (auto it = owners.find(userKey); it != owners.end())
        return QString::fromStdString(it->get<std::string>());

    QString choice = QStringLiteral("user-%1").arg(userID);
    const QString legacyOwnerKey = QStringLiteral("data.space.legacyOwner");
    if (const auto legacyOwner = defaults.string(legacyOwnerKey); legacyOwner && (*legacyOwner == username || inLegacySpace)) {
        defaults.remove(legacyOwnerKey);
        choice = QStringLiteral("legacy");
    }
    owners[userKey] = choice.toStdString();
    defaults.setDictionary(ownersKey, owners);
    return choice;
}

} // namespace halvern
