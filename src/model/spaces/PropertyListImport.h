#pragma once

#include <QString>

namespace halvern {

class UserDefaults;

// Copies the entries of a property-list file (XML or binary, top level a dictionary) into
// `defaults`, skipping every key that already has a value there. Returns false when the file
// cannot be read or is not such a property list; nothing is copied then.
bool importPropertyListDefaults(const QString &path, UserDefaults &defaults);

} // namespace halvern
