#include "model/spaces/DataSpaceStore.h"

#include "model/folders/AppFolders.h"

namespace halvern {

QString DataSpaceStore::directory(const QString &spaceID, const std::optional<QString> &root)
{
    const QString base = root ? *root : appSupportDirectory();
    const QString folder = base + QStringLiteral("/Spaces/") + spaceID;
    makePrivateDirectory(folder);
    return folder;
}

} // namespace halvern
