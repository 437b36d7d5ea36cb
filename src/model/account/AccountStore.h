#pragma once

#include <QUuid>

namespace halvern {

class UserDefaults;

// What the storage layer needs of the service account before the account itself exists here:
// which provider of the current data space is the service's built-in one.
class AccountStore {
public:
    // Whether "account.providerID@<current space>" holds the upper-case text of `providerID`.
    // The space comes from "data.space.current" ("local" when absent). Only reads.
    static bool isBuiltInProvider(const QUuid &providerID);
    static bool isBuiltInProvider(const QUuid &providerID, const UserDefaults &defaults);
};

} // namespace halvern
