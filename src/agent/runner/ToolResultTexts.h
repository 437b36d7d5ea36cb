#pragma once

#include <QString>

// The fixed texts the model reads when the gate or the runner answers a call instead of a tool.
namespace halvern::ToolResultTexts {

// "Unknown tool "<name>"."
QString unknownTool(const QString &name);
// "Arguments are not valid JSON: " and the raw input.
QString invalidArguments(const QString &input);
QString planRefusal();
// The call's argument at `where` (a JSON pointer such as "/command") holds a NUL character.
QString nulCharacter(const QString &where);
// "Permission denied: "<name>" is not allowed in <mode> mode."
QString modeRefusal(const QString &name, const QString &modeRaw);
QString userDenied();
QString skipped();
QString stopped();

} // namespace halvern::ToolResultTexts
