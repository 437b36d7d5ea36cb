#pragma once

#include <QCoroTask>

namespace halvern::AccountService {

// Whether the service offers account deletion: its status names a grace period of at least
// one day ("account_deletion_grace_days" a number whose integer part is above 0). False in
// every other case, failures included; never throws.
QCoro::Task<bool> isDeletionAvailable();

} // namespace halvern::AccountService
