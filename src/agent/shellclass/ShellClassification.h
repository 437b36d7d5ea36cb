#pragma once

#include "agent/core/AgentTool.h"
#include "model/values/AgentPermission.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace halvern {

class IcuRegex;

// What the permission gate asks about a shell command, answered from its text alone:
// the rule key an "always" answer saves, whether it may run in plan mode, whether it is
// dangerous and whether it reaches outside the project folder. In doubt the answers are
// no key, not read-only and "needs confirmation". A command longer than 16 KB, or one whose
// searches take more than a few milliseconds of engine work, is in doubt: every answer is prompt
// whatever the model sends.
class ShellClassification {
public:
    // Characters that let one command line run further commands or redirect output.
    static const QList<char32_t> &metacharacters();
    // Searched (not anchored) in the lower-cased command; first match wins.
    static const QStringList &dangerousPatternTexts();
    // Paths that leave the project folder: absolute, home, "..", $HOME.
    static const QStringList &outsideProjectPatternTexts();
    static const QSet<QString> &readOnlyPrograms();
    static const QSet<QString> &readOnlyGitSubcommands();
    static const QSet<QString> &neverRulePrograms();

    // The command split into words: trimmed, split at white space, empty pieces dropped.
    static QStringList words(const QString &command);
    // A word whose first character is a letter, mark or digit and whose every character is
    // one of those or ".", "_", "+", "-".
    static bool isPlainWord(const QString &word);
    static bool containsMetacharacter(const QString &command);

    // "first second *" or "first *", as typed; nothing when no safe key can be made.
    static std::optional<QString> ruleKeyForCommand(const QString &command);
    // The key the shell tool's rule matching uses: the command's key or the never key.
    static QString ruleKeyOrNever(const QString &command);
    static bool isDangerousCommand(const QString &command);
    static bool isOutsideProject(const QString &command);
    // True when the command may run in plan mode (reads only, stays in the project).
    static bool isReadOnlyCommand(const QString &command);
    // The shell tool's dangerous-call test: dangerous, or reaches outside the project.
    static bool isDangerousCall(const QString &command);

    // Whether the gate must put the call to the user as a dangerous command: never in
    // fullTrust, always for dangerous commands, otherwise only with a project folder, outside
    // bypass, for commands that reach outside it.
    static bool needsConfirmation(const QString &command, bool hasProject, AgentPermissionMode mode);

    // The shell tool's answers from a call's arguments ("command", empty when missing or not a
    // string): its rule key (the never key when none) and its dangerous-call test.
    static QString commandArgument(const AgentToolArguments &arguments);
    static QString ruleKeyForArguments(const AgentToolArguments &arguments);
    static bool isDangerousCallArguments(const AgentToolArguments &arguments);

private:
    static bool isReadOnlyGit(const QStringList &words);
};

} // namespace halvern
