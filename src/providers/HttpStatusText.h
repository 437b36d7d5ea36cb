#pragma once

#include <QString>

namespace halvern {

// The standard phrase of an HTTP status ("Bad Gateway" for 502), or the phrase of its class
// ("Server Error") for a code without one. Shown when a service explains nothing itself.
QString httpStatusText(int status);

} // namespace halvern
