#pragma once

#include <QString>

namespace halvern {

// A provider's stored API key, telling "no key" apart from "the keychain could not be read"
// (a locked collection, no Secret Service): only the first may be treated as an empty key.
struct StoredKey {
    QString value;
    bool readable = true;

    // Reads the item named `credentialID` through the keychain store.
    static StoredKey read(const QString &credentialID);
};

} // namespace halvern
