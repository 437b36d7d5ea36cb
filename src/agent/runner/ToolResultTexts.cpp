/*
 * Builds the texts that stand in for a tool's output when a call is refused, skipped or stopped.
 * They are fixed English strings, outside the application's translations, with names, paths or
 * input inserted where needed.
 */
#include "agent/runner/ToolResultTexts.h"

namespace halvern::ToolResultTexts {

QString unknownTool(const QString &name)
{
    return QStringLiteral("Unknown tool \"") + name + QStringLiteral("\".");
}

QString invalidArguments(const QString &input)
{
    // Echoes the input whole, whatever its length; runToolCalls shortens long results before
    // storing them.
    return QStringLiteral("Arguments are not valid JSON: ") + input;
}

QString planRefusal()
{
    return QStringLiteral(
        "Plan mode only allows read-only commands inside the project (git status/log/diff/show, ls, cat, grep, "
        "find\u2026), without pipes or redirection. Describe this step in the plan instead; the user will switch "
        "modes to run it.");
}

QString nulCharacter(const QString &where)
{
    // Expects a path whose NULs are already spelled out. The doubled backslash likewise prints the
    // escape as visible characters.
    return QStringLiteral("Refused: the argument ") + where
        + QStringLiteral(" contains a NUL character (\\u0000). Programs and file names end at it, so the call "
                         "would not do what it says. Send it again without that character.");
}

QString modeRefusal(const QString &name, const QString &modeRaw)
{
    return QStringLiteral("Permission denied: \"") + name + QStringLiteral("\" is not allowed in ") + modeRaw
        + QStringLiteral(" mode.");
}

QString userDenied()
{
    return QStringLiteral("The user denied this tool call.");
}

QString skipped()
{
    return QStringLiteral("Skipped: the user denied an earlier tool call in this step.");
}

QString stopped()
{
    return QStringLiteral("Stopped by the user.");
}

} // namespace halvern::ToolResultTexts
