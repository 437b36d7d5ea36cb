#pragma once

#include <QString>

#include <optional>

namespace halvern {

class ModelContext;

// The bare file name an older location ("file://…" or an absolute path) is rewritten to: its
// last path component, when the current media folder holds a file of that name; else nothing.
std::optional<QString> migratedMediaFileName(const QString &location);

// Launch pass: rewrites older media and attachment locations to bare names, saving only when
// something changed. Idempotent.
void migrateMediaLocations(ModelContext &context);

} // namespace halvern
