#pragma once

#include <QString>

namespace halvern {

// The folder of the application's read-only data (built-in skills, the built-in MCP server):
// "<prefix>/share/halvern" beside the installed executable's "<prefix>/bin", wherever the
// prefix is. Empty before the application object exists.
QString installedDataDirectory();

} // namespace halvern
