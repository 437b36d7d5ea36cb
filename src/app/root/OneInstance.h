#pragma once

#include "platform/desktop/SingleInstance.h"

#include <QStringList>

#include <memory>
#include <variant>

class QWindow;

namespace halvern {

// This launch as the single instance of the user's data folder, or, when another instance
// runs, the exit code after handing `arguments` to it: 0 when it took them, 1 when it did not
// (the launch then says why).
std::variant<std::unique_ptr<SingleInstance>, int> claimInstance(const QStringList &arguments);

// Brings `window` to the front (shown, not minimised, raised and active) whenever a later
// launch hands over.
void raiseOnLaterLaunch(SingleInstance &instance, QWindow *window);

} // namespace halvern
