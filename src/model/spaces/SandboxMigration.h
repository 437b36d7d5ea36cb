#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace halvern {

class UserDefaults;

// The one-off copy of an earlier sandboxed build's data (old preferences, store, media and
// avatar files) into the application-support folder. Linux builds never ran in that sandbox, so
// the production call finds no old container and only marks the migration done.
struct SandboxLocations {
    // ~/Library/Containers/<bundle id>/Data/Library, or nothing where no such container exists.
    std::optional<QString> oldLibrary;
    // The application-support folder; throws when it cannot be had.
    std::function<QString()> appSupport;
    UserDefaults *defaults = nullptr;
};

constexpr const char *sandboxMigrationKey = "migration.sandboxContainer.v1";

void migrateSandboxContainerIfNeeded();
void migrateSandboxContainer(const SandboxLocations &locations);

// Helpers of the migration (exposed for tests).
namespace sandbox {
// Copies the old store into the application-support folder unless the destination already has
// data; true when nothing had to be copied or the copy succeeded.
bool copyStoreFiles(const QString &oldDataRoot, const QString &appSupport);
// Copies what is missing below `destination`; existing files win. True when nothing failed.
bool mergeItem(const QString &source, const QString &destination);
bool isSymbolicLink(const QString &path);
qint64 fileSize(const QString &path);
void removeQuietly(const QString &path);
} // namespace sandbox

} // namespace halvern
