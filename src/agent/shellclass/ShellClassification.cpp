/*
 * Judges a shell command by its text alone, before it runs. Two lists of expressions find
 * dangerous commands and paths that leave the project, while word tables decide which commands
 * only read and which rule key may be saved. Each answer that searches starts its own budget and
 * hands it by reference to the searches it makes, so a second search gets only what the first
 * left. The read-only test chains the others: metacharacters, both searches, the program table,
 * then the options. Tables and compiled expressions are static locals, built on first use and then
 * only read.
 */
#include "agent/shellclass/ShellClassification.h"

#include "agent/core/AgentToolError.h"
#include "agent/core/IcuRegex.h"

#include <QHash>

#include <vector>

#include "agent/core/UnicodeClasses.h"

namespace halvern {

namespace {

// Compared as a prefix, so versioned names such as "python3" and "python3.12" are caught too.
const QString kNeverRulePrefixPython = QStringLiteral("python");

std::vector<IcuRegex> compileAll(const QStringList &patterns)
{
    std::vector<IcuRegex> out;
    out.reserve(patterns.size());
    for (const QString &p : patterns)
        out.emplace_back(p);
    return out;
}

// Compiled on the first call and shared afterwards; C++ makes that first initialisation
// thread-safe.
const std::vector<IcuRegex> &dangerousRegexes()
{
    static const std::vector<IcuRegex> compiled = compileAll(ShellClassification::dangerousPatternTexts());
    return compiled;
}

const std::vector<IcuRegex> &outsideRegexes()
{
    static const std::vector<IcuRegex> compiled = compileAll(ShellClassification::outsideProjectPatternTexts());
    return compiled;
}

// Engine work one answer about a command may take (see RegexBudget): a few milliseconds. An
// ordinary command line needs none of it; only text that makes an expression backtrack runs it
// out.
constexpr int32_t kDecisionUnits = 10;
// Longer commands are in doubt unread: every search also scans the whole text once, which the
// budget does not count.
constexpr qsizetype kLongestSearchedCommand = 16 * 1024;

// True at the first expression that matches, and in doubt: a search that ran out of budget
// counts as a match, since each list names what needs the cautious answer.
bool anyMatches(const std::vector<IcuRegex> &regexes, const QString &text, RegexBudget &budget)
{
    for (const IcuRegex &r : regexes) {
        if (r.search(text, budget) != IcuRegex::Search::notFound)
            return true;
    }
    return false;
}

bool isDangerousWithin(const QString &command, RegexBudget &budget)
{
    // The size is in UTF-16 units: 16384 is still searched, 16385 is answered true at once.
    if (command.size() > kLongestSearchedCommand)
        return true;
    // The pattern texts are in lower case and rely on this step: "chmod -R" is found as "chmod
    // -r", "$HOME" as "$home".
    return anyMatches(dangerousRegexes(), command.toLower(), budget);
}

// Options of read-only programs that would run another program or write a file.
// Long names also refuse their abbreviations, since getopt-style parsers accept them.
struct RiskyOptions {
    QStringList longNames;
    QString shortLetters;
    // Short options whose value may follow in the same word: the rest of the word is a value.
    QString valueLetters;
};

// Takes one word and ignores any "=value". With rg's table "--pre=x" is refused, and so is "--pr",
// because "pre" starts with it; "--pretty" passes, because the comparison does not run the other
// way.
bool refusesOption(const QString &word, const RiskyOptions &risky)
{
    if (word.startsWith(QLatin1String("--"))) {
        const QString name = word.mid(2).section(QLatin1Char('='), 0, 0);
        // Every string starts with the empty one, so without this test a bare "--" would be
        // refused wherever a long name is listed.
        if (name.isEmpty())
            return false;
        for (const QString &refused : risky.longNames) {
            if (refused.startsWith(name))
                return true;
        }
        return false;
    }
    if (word.size() > 1 && word.startsWith(QLatin1Char('-'))) {
        // Short options may be grouped, so each letter counts. For rg, "-nz" is refused at "z",
        // but "-ez" passes: "e" takes the rest of the word as its value and ends the walk.
        for (qsizetype i = 1; i < word.size(); ++i) {
            const QChar c = word.at(i);
            if (risky.shortLetters.contains(c))
                return true;
            if (risky.valueLetters.contains(c))
                break;
        }
    }
    return false;
}

// Words after a bare "--" are tested as well, so a file name there that looks like a risky option
// also refuses the command.
bool anyRefused(const QStringList &arguments, const RiskyOptions &risky)
{
    for (const QString &a : arguments) {
        if (refusesOption(a, risky))
            return true;
    }
    return false;
}

const QHash<QString, RiskyOptions> &riskyProgramOptions()
{
    static const QHash<QString, RiskyOptions> table = {
        // --pre runs a preprocessor per file, --hostname-bin runs a program, -z runs decompressors.
        { QStringLiteral("rg"),
          { { QStringLiteral("pre"), QStringLiteral("hostname-bin"), QStringLiteral("search-zip") },
            QStringLiteral("z"), QStringLiteral("ABCdEefgjMmrTt") } },
        // -C compiles a magic file into the working folder; -z/-Z may run decompressors.
        { QStringLiteral("file"),
          { { QStringLiteral("compile"), QStringLiteral("uncompress"), QStringLiteral("uncompress-noreport") },
            QStringLiteral("CzZ"), QStringLiteral("eFfmP") } },
        // -o writes the listing to a file; -R writes 00Tree.html into every folder.
        { QStringLiteral("tree"), { {}, QStringLiteral("oR"), {} } },
        // -s / --set changes the system clock.
        { QStringLiteral("date"), { { QStringLiteral("set") }, QStringLiteral("s"), QStringLiteral("dfIr") } },
    };
    return table;
}

// Every read-only git subcommand: writing output to a file, or asking gpg to verify.
const RiskyOptions &gitCommonRisky()
{
    static const RiskyOptions risky { { QStringLiteral("output"), QStringLiteral("show-signature") }, {}, {} };
    return risky;
}

// git grep -O / --open-files-in-pager runs a pager program on the matching files.
const RiskyOptions &gitGrepRisky()
{
    static const RiskyOptions risky { { QStringLiteral("open-files-in-pager") }, QStringLiteral("O"),
                                      QStringLiteral("ABCefm") };
    return risky;
}

// Makes "ls 2>/dev/null" read as "ls 2> ", so a discarded stream does not count as an absolute
// path. The blank keeps the text on either side from joining. Only the outside search uses this;
// the dangerous one still sees the device names.
QString lowerWithoutDevicePaths(const QString &command)
{
    QString s = command.toLower();
    for (const char *device : { "/dev/null", "/dev/stdout", "/dev/stderr", "/dev/stdin" })
        s.replace(QLatin1String(device), QStringLiteral(" "));
    return s;
}

bool isOutsideWithin(const QString &command, RegexBudget &budget)
{
    if (command.size() > kLongestSearchedCommand)
        return true;
    return anyMatches(outsideRegexes(), lowerWithoutDevicePaths(command), budget);
}

} // namespace

const QList<char32_t> &ShellClassification::metacharacters()
{
    static const QList<char32_t> list = { U';', U'&', U'|', U'`', U'$', U'(', U')', U'>', U'<', U'\n', U'\r' };
    return list;
}

// Classes like [^;&|\n]* hold a match inside one command: "rm -rf build" matches the first text,
// "rm a; ls -r" does not. Where a pipe is part of the danger, as in "curl x | sh", [^\n]* is used
// so that the match can cross it. The push text also takes "--force-with-lease" and a "+main"
// refspec. New texts must be in lower case.
const QStringList &ShellClassification::dangerousPatternTexts()
{
    static const QStringList list = {
        QStringLiteral(R"(\brm\b[^;&|\n]*\s(-[a-z]*r[a-z]*|--recursive)(\s|$))"),
        QStringLiteral(R"(\brm\b[^;&|\n]*\s(/|~|\$home|\$\{home\})/?\*?(\s|$))"),
        QStringLiteral(R"(\bsudo\b)"),
        QStringLiteral(R"(\bdoas\b)"),
        QStringLiteral(R"(\bsu\s)"),
        QStringLiteral(R"(\$\(\s*(curl|wget)\b)"),
        QStringLiteral(R"(`\s*(curl|wget)\b)"),
        QStringLiteral(R"(<\(\s*(curl|wget)\b)"),
        QStringLiteral(R"(\b(curl|wget)\b[^\n]*\|\s*(sudo\s+)?(ba|z|da|k)?sh\b)"),
        QStringLiteral(R"(\b(curl|wget)\b[^\n]*\|\s*(sudo\s+)?(python3?|perl|ruby|node)\b)"),
        QStringLiteral(R"(\|\s*(sudo\s+)?(ba|z|da|k)?sh(\s|$))"),
        QStringLiteral(R"(\bfind\b[^;&|\n]*\s-delete\b)"),
        QStringLiteral(R"(\bfind\b[^\n]*-exec\s+rm\b)"),
        QStringLiteral(R"(\bdd\b[^\n]*\bof=)"),
        QStringLiteral(R"(\bmkfs)"),
        QStringLiteral(R"(\bdiskutil\s+(erase|partition|zero|secure))"),
        QStringLiteral(R"(>\s*/dev/(sd|disk|rdisk|nvme))"),
        QStringLiteral(R"(\bgit\b[^\n]*\bpush\b[^\n]*(\s--force\S*|\s-[a-z]*f[a-z]*(\s|$)|\s\+\S|\s--delete\b|\s--mirror\b))"),
        QStringLiteral(R"(\bgit\b[^\n]*\breset\s+--hard)"),
        QStringLiteral(R"(\bgit\b[^\n]*\bclean\s+(-[a-z]*f|--force))"),
        QStringLiteral(R"(\b(chmod|chown|chgrp)\b[^;&|\n]*\s(-[a-z]*r[a-z]*|--recursive)(\s|$))"),
        QStringLiteral(R"(:\(\)\s*\{)"),
        QStringLiteral(R"(\bshutdown\b)"),
        QStringLiteral(R"(\breboot\b)"),
        QStringLiteral(R"(\blaunchctl\s+(unload|remove))"),
    };
    return list;
}

// A path counts only at the start or after a separator, so "--out=/tmp/x" matches and "src/main"
// does not. The (?!/) lets the "//" of a web address through. "HEAD~1" and "a..b" pass because a
// letter stands before the sign, while "a/../b" is caught by the text that looks for a ".." after
// a slash.
const QStringList &ShellClassification::outsideProjectPatternTexts()
{
    static const QStringList list = {
        QStringLiteral(R"((?:^|[\s=:"'<>;|&(`])/(?!/)\S)"),
        QStringLiteral(R"((?:^|[\s=:"'<>;|&(`])~[A-Za-z0-9_]*(?:/|\s|$|["']))"),
        QStringLiteral(R"((?:^|[\s=:"'<>;|&(`])\.\.(?:/|\s|$|["';|&)]))"),
        QStringLiteral(R"(/\.\.(?:/|\s|$|["';|&)]))"),
        QStringLiteral(R"(\$\{?home\b)"),
    };
    return list;
}

// Being listed is necessary, not sufficient: git and find have tests of their own, and some others
// have refused options. Names are compared with case, so "LS" is not found.
const QSet<QString> &ShellClassification::readOnlyPrograms()
{
    static const QSet<QString> set = {
        "ls", "pwd", "cat", "head", "tail", "wc", "grep", "rg", "egrep", "fgrep", "file",
        "stat", "du", "df", "tree", "which", "whereis", "type", "echo", "date", "uname",
        "sw_vers", "diff", "cmp", "basename", "dirname", "realpath", "md5", "shasum", "find", "git",
    };
    return set;
}

const QSet<QString> &ShellClassification::readOnlyGitSubcommands()
{
    static const QSet<QString> set = {
        "status", "log", "diff", "show", "blame", "ls-files", "ls-tree", "rev-parse", "describe",
        "shortlog", "branch", "tag", "remote", "reflog", "grep", "whatchanged", "cat-file", "count-objects",
    };
    return set;
}

// Programs such as "env" or "xargs" start whatever their arguments name, so a saved "env *" would
// cover nearly any command. Entries must be in lower case, as the lookup lowers the typed name.
const QSet<QString> &ShellClassification::neverRulePrograms()
{
    static const QSet<QString> set = {
        "bash", "sh", "zsh", "dash", "ksh", "csh", "tcsh", "fish", "node", "nodejs",
        "deno", "bun", "ruby", "perl", "php", "lua", "osascript", "env", "sudo", "doas",
        "su", "eval", "exec", "source", "xargs", "command", "builtin", "nohup", "time", "nice",
        "timeout", "watch", "find", "awk", "gawk", "npx", "bunx", "uvx", "pipx", "swift",
    };
    return set;
}

// Quotes have no meaning here: "a b" inside quotes still becomes two words, each keeping its own
// quote mark.
QStringList ShellClassification::words(const QString &command)
{
    QStringList out;
    QString current;
    for (const QChar c : command) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                out.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

// Works on code points, so a letter stored as two UTF-16 units is judged as one. "g++" passes;
// "-x", "./run" and "*.txt" fail.
bool ShellClassification::isPlainWord(const QString &word)
{
    const QList<uint> scalars = word.toUcs4();
    if (scalars.isEmpty() || !isAlphanumericScalar(scalars.first()))
        return false;
    for (const uint c : scalars) {
        if (!(isAlphanumericScalar(c) || c == '.' || c == '_' || c == '+' || c == '-'))
            return false;
    }
    return true;
}

// Quoting is not considered, so a ";" inside a quoted string counts as well.
bool ShellClassification::containsMetacharacter(const QString &command)
{
    for (const uint c : command.toUcs4()) {
        if (metacharacters().contains(char32_t(c)))
            return true;
    }
    return false;
}

// "git status -s" gives "git status *". "ls -la src" and "cat src/a.txt" give "ls *" and "cat *",
// since an option or a path is not taken for a subcommand.
std::optional<QString> ShellClassification::ruleKeyForCommand(const QString &command)
{
    const QString trimmed = command.trimmed();
    // Without the metacharacter test, "ls -l; rm x" would produce the key "ls *".
    if (trimmed.isEmpty() || containsMetacharacter(trimmed))
        return std::nullopt;
    const QStringList w = words(trimmed);
    if (w.isEmpty() || !isPlainWord(w.first()))
        return std::nullopt;
    // Lowered for the lookup only; the key keeps the typed case, so "Sudo" is refused and "Git
    // status" gives "Git status *".
    const QString program = w.first().toLower();
    if (neverRulePrograms().contains(program) || program.startsWith(kNeverRulePrefixPython))
        return std::nullopt;
    if (w.size() > 1 && !w.at(1).startsWith(QLatin1Char('-')) && !w.at(1).contains(QLatin1Char('/'))) {
        // A second word like "*.txt" gives no key at all instead of falling back to the wider
        // "program *".
        if (!isPlainWord(w.at(1)))
            return std::nullopt;
        return w.first() + QLatin1Char(' ') + w.at(1) + QStringLiteral(" *");
    }
    return w.first() + QStringLiteral(" *");
}

QString ShellClassification::ruleKeyOrNever(const QString &command)
{
    return ruleKeyForCommand(command).value_or(neverRuleKey());
}

bool ShellClassification::isDangerousCommand(const QString &command)
{
    RegexBudget budget(kDecisionUnits);
    return isDangerousWithin(command, budget);
}

bool ShellClassification::isOutsideProject(const QString &command)
{
    RegexBudget budget(kDecisionUnits);
    return isOutsideWithin(command, budget);
}

// One budget serves both searches, which bounds the whole answer and not each list separately.
bool ShellClassification::isDangerousCall(const QString &command)
{
    RegexBudget budget(kDecisionUnits);
    return isDangerousWithin(command, budget) || isOutsideWithin(command, budget);
}

bool ShellClassification::isReadOnlyCommand(const QString &command)
{
    const QString trimmed = command.trimmed();
    // Must come first: the word tests below look at one program and its arguments, not at a chain
    // of commands.
    if (trimmed.isEmpty() || containsMetacharacter(trimmed))
        return false;
    RegexBudget budget(kDecisionUnits);
    if (isDangerousWithin(trimmed, budget) || isOutsideWithin(trimmed, budget))
        return false;
    const QStringList w = words(trimmed);
    if (w.isEmpty())
        return false;
    const QString program = w.first().section(QLatin1Char('/'), -1);
    if (!readOnlyPrograms().contains(program))
        return false;
    const QStringList arguments = w.mid(1);
    // Actions of find are whole words behind a single dash, so they are compared whole and not
    // letter by letter: "-fprintf" is refused, "-printf" is not.
    if (program == QLatin1String("find")) {
        static const QSet<QString> actions = { "-delete", "-exec", "-execdir", "-ok", "-okdir",
                                               "-fprint", "-fprint0", "-fprintf", "-fls" };
        for (const QString &a : arguments) {
            if (actions.contains(a))
                return false;
        }
        return true;
    }
    // Gets all the words, because the callee expects the subcommand at index 1.
    if (program == QLatin1String("git"))
        return isReadOnlyGit(w);
    // A program without an entry here is accepted by its name alone.
    const auto risky = riskyProgramOptions().constFind(program);
    if (risky != riskyProgramOptions().constEnd() && anyRefused(arguments, *risky))
        return false;
    return true;
}

// The order of the tests carries the rules: fullTrust leaves before the text is read, and danger
// is tested before bypass, so "git reset --hard" still asks in bypass while "cat /etc/hosts" does
// not.
bool ShellClassification::needsConfirmation(const QString &command, bool hasProject, AgentPermissionMode mode)
{
    if (mode == AgentPermissionMode::fullTrust)
        return false;
    RegexBudget budget(kDecisionUnits);
    if (isDangerousWithin(command, budget))
        return true;
    if (!hasProject || mode == AgentPermissionMode::bypass)
        return false;
    return isOutsideWithin(command, budget);
}

// The empty fallback leads to the never key and to "not dangerous", as no expression matches empty
// text.
QString ShellClassification::commandArgument(const AgentToolArguments &arguments)
{
    return stringArgument(arguments, "command").value_or(QString());
}

QString ShellClassification::ruleKeyForArguments(const AgentToolArguments &arguments)
{
    return ruleKeyOrNever(commandArgument(arguments));
}

bool ShellClassification::isDangerousCallArguments(const AgentToolArguments &arguments)
{
    return isDangerousCall(commandArgument(arguments));
}

bool ShellClassification::isReadOnlyGit(const QStringList &w)
{
    // Options before the subcommand act on git as a whole: "-c" sets configuration and "-C"
    // changes the folder. Such commands are refused unread.
    if (w.size() < 2 || w.at(1).startsWith(QLatin1Char('-')))
        return false;
    const QString sub = w.at(1);
    if (!readOnlyGitSubcommands().contains(sub))
        return false;
    const QStringList args = w.mid(2);

    if (sub == QLatin1String("branch") || sub == QLatin1String("tag")) {
        static const QSet<QString> allowed = { "-a", "-r", "-v", "-vv", "-l", "-n", "--all", "--remotes",
                                               "--show-current", "--list", "--merged", "--no-merged",
                                               "--contains", "--no-contains", "--sort", "--format",
                                               "--points-at" };
        // With one of these, a bare word is a pattern or a commit to filter by; without them it
        // would name a new branch or tag.
        static const QSet<QString> listing = { "-l", "--list", "--merged", "--no-merged", "--contains",
                                               "--no-contains", "--points-at" };
        bool hasListing = false;
        bool hasName = false;
        for (const QString &a : args) {
            if (!a.startsWith(QLatin1Char('-'))) {
                hasName = true;
                continue;
            }
            const QString name = a.section(QLatin1Char('='), 0, 0);
            if (!allowed.contains(name))
                return false;
            // For tag, -v means verify: it runs gpg.
            if (sub == QLatin1String("tag") && (name == QLatin1String("-v") || name == QLatin1String("-vv")))
                return false;
            hasListing = hasListing || listing.contains(name);
        }
        // "git branch -v" has no name and passes, "git branch new" has a name only and is refused,
        // "git branch --list new" has both and passes. The order of the arguments does not matter.
        return !hasName || hasListing;
    }
    if (sub == QLatin1String("remote")) {
        if (args.isEmpty())
            return true;
        // "-v" counts only when alone; "git remote -v update" falls through to the next test and
        // is refused.
        if (args.size() == 1 && args.first() == QLatin1String("-v"))
            return true;
        return args.first() == QLatin1String("show") || args.first() == QLatin1String("get-url");
    }
    if (sub == QLatin1String("reflog"))
        return args.isEmpty() || (args.first() != QLatin1String("delete") && args.first() != QLatin1String("expire"));

    // Branch, tag, remote and reflog have returned by now, so these tests apply to the other
    // subcommands.
    for (const QString &a : args) {
        if (a == QLatin1String("--output") || a.startsWith(QLatin1String("--output=")))
            return false;
        // Signature placeholders in a format make git run gpg.
        if (a.contains(QLatin1String("%G")))
            return false;
    }
    if (anyRefused(args, gitCommonRisky()))
        return false;
    // "-Oless" is refused at its "O", while "-eO" passes because "e" takes the "O" as its pattern.
    if (sub == QLatin1String("grep") && anyRefused(args, gitGrepRisky()))
        return false;
    return true;
}

} // namespace halvern
