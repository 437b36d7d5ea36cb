/*
 * Two agent tools: one installs a skill into the app, the other removes one the user installed. An
 * install sorts its source text into one of three routes, tried in order: skill index, local
 * folder, GitHub reference. Each route lists the candidates first, lets pickCandidate settle on
 * one or returns the list as the result, and installs only after that. Problems the model can
 * correct are raised through fail, while errors from the installer functions pass through
 * unchanged.
 */
#include "agent/skillinstall/SkillAdminTools.h"

#include "agent/skillinstall/GitHubSkillSource.h"
#include "agent/skillinstall/SkillIndexSource.h"
#include "platform/async/InBackground.h"

#include <QDir>
#include <QFileInfo>

namespace halvern {

namespace {

using SkillInstaller::Candidate;

// The property names must match those that summary and run read. Only `source` is required,
// because `skill` matters only once a source turns out to hold several.
const QString kInstallParameters = QStringLiteral(
    R"json({"type":"object","properties":{"source":{"type":"string","description":"Folder path, GitHub reference/URL, index URL, or \"official\""},"skill":{"type":"string","description":"Name of the skill to install when the source has several"}},"required":["source"]})json");

// A constant is enough here, while the install definition is put together on each call because its
// text includes gitHubWebHostName().
const AgentToolDefinition kRemove{
    QStringLiteral("skill_remove"),
    QStringLiteral("Remove a user-installed skill from this app by name (built-in skills cannot be removed). The user "
                   "confirms first."),
    QStringLiteral(R"json({"type":"object","properties":{"name":{"type":"string","description":"The skill's name"}},"required":["name"]})json")};

// Being noreturn, it can stand where a value would otherwise be due, as at the end of
// SkillRemoveTool::run.
[[noreturn]] void fail(const QString &message)
{
    throw AgentToolError(message);
}

// Names each form that SkillInstallTool::run accepts, so it has to change together with the
// branches there.
QString unrecognizedSourceMessage()
{
    return QStringLiteral("Unrecognized source. Use a folder path, owner/repo[/path], a ")
        + SkillInstaller::gitHubWebHostName()
        + QStringLiteral(" URL, an https index.json URL, or \"official\".");
}

QStringList namesOf(const QList<Candidate> &candidates)
{
    QStringList names;
    for (const Candidate &c : candidates)
        names.append(c.name);
    return names;
}

// The skill's directory becomes the candidate's location, which run later hands to
// installFromFolder. In the index route the same field holds a path relative to the index, so a
// location makes sense only within its own route.
QList<Candidate> folderCandidates(const QList<Skill> &skills)
{
    QList<Candidate> candidates;
    for (const Skill &s : skills)
        candidates.append(Candidate(s.name, s.description, s.directory));
    return candidates;
}

} // namespace

AgentToolDefinition SkillInstallTool::definition() const
{
    return {QStringLiteral("skill_install"),
            QStringLiteral("Install a skill (a folder with SKILL.md) into this app so it can be loaded with the skill "
                           "tool from the next message. source: a local folder path, a GitHub repo or subfolder "
                           "(owner/repo, owner/repo/path, or a ")
                + SkillInstaller::gitHubWebHostName()
                + QStringLiteral(" URL), an https URL of a skill index (index.json), or \"official\" for this app's "
                                 "official skill index. When the source contains several skills, pass `skill` to pick "
                                 "one; otherwise the list is returned without installing. The user confirms first."),
            kInstallParameters};
}

// With skill "pdf" and source "official" the result is "pdf ← official"; with the source alone it
// is "official". Without either there is no summary.
std::optional<QString> SkillInstallTool::summary(const AgentToolArguments &arguments) const
{
    QStringList parts;
    if (const std::optional<QString> skill = stringArgument(arguments, "skill"))
        parts.append(*skill);
    if (const std::optional<QString> source = stringArgument(arguments, "source"))
        parts.append(*source);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u2190 "));
}

// The arguments play no part in the key, so no particular source or skill can get a rule of its
// own.
QString SkillInstallTool::ruleKey(const AgentToolArguments &) const
{
    return neverRuleKey();
}

std::optional<Candidate> SkillInstallTool::pickCandidate(const QList<Candidate> &candidates,
                                                         const std::optional<QString> &skill)
{
    // A blank `skill` counts as not given: run trims "  " to "", which goes on to the
    // single-candidate rule below. When several names differ only in case, the first in list order
    // wins.
    if (skill && !skill->isEmpty()) {
        for (const Candidate &c : candidates) {
            if (QString::compare(c.name, *skill, Qt::CaseInsensitive) == 0)
                return c;
        }
        // The available names go into the error so that the model can correct its next call.
        fail(QStringLiteral("No skill named \"") + *skill + QStringLiteral("\" in the source. Available: ")
             + namesOf(candidates).join(QStringLiteral(", ")));
    }
    // One candidate needs no choice. With two or more the empty result tells run to return
    // choiceMessage instead of installing.
    if (candidates.size() == 1)
        return candidates.first();
    return std::nullopt;
}

// This text is returned as an ordinary result, not thrown, since a source with several skills is
// not a failure. The names are listed exactly as pickCandidate compares them, so any line's name
// can be sent back as `skill`.
QString SkillInstallTool::choiceMessage(const QList<Candidate> &candidates)
{
    QStringList lines;
    for (const Candidate &c : candidates)
        lines.append(QStringLiteral("- ") + c.name + QStringLiteral(": ") + c.description);
    return QStringLiteral("The source contains ") + QString::number(candidates.size())
        + QStringLiteral(" skills; nothing was installed. Call again with `skill` set to one of:\n")
        + lines.join(QLatin1Char('\n'));
}

QString SkillInstallTool::successMessage(const Skill &installed)
{
    return QStringLiteral("Installed skill \"") + installed.name + QStringLiteral("\": ") + installed.description
        + QStringLiteral(" It is enabled and can be loaded with the skill tool (or typed as /") + installed.name
        + QStringLiteral(") from the next message.");
}

// With the workspace "/work/app", "../pdf" becomes "/work/app/../pdf" and then "/work/pdf". An
// absolute path is only cleaned.
QString SkillInstallTool::resolveSkillFolder(const QString &path, const std::optional<QString> &workspace)
{
    QString expanded = path;
    // Only "~" alone or before a slash means the home folder. A text such as "~other/pdf" stays as
    // it is and is then resolved like a relative path.
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    if (!expanded.startsWith(QLatin1Char('/')))
        expanded = workspace.value_or(QDir::homePath()) + QLatin1Char('/') + expanded;
    // cleanPath works on the text alone and never looks at the disk, so a missing folder passes
    // here and is reported by run.
    return QDir::cleanPath(expanded);
}

// The parameters are taken by value so that the coroutine owns them across its suspensions.
QCoro::Task<QString> SkillInstallTool::run(AgentToolArguments arguments, AgentToolContext context, CancelToken token)
{
    // A missing source becomes an empty string, so it ends in the same error below as a blank one.
    const QString source = stringArgument(arguments, "source").value_or(QString()).trimmed();
    std::optional<QString> skill = stringArgument(arguments, "skill");
    if (skill)
        skill = skill->trimmed();
    if (source.isEmpty())
        fail(QStringLiteral("source is required."));
    // The lowered copy serves only the tests below. URLs and folder paths are built from `source`,
    // whose case can matter.
    const QString lowered = source.toLower();

    // This test comes before the GitHub one, so any https URL ending in ".json" is read as an
    // index, even one on the GitHub host. The word "official" has to match exactly, case included.
    if (source == QLatin1String("official")
        || (lowered.startsWith(QLatin1String("https://")) && lowered.endsWith(QLatin1String(".json")))) {
        // StrictMode makes a malformed URL invalid, where Qt's default mode would try to repair
        // it.
        const QUrl url = source == QLatin1String("official") ? QUrl(Skill::officialIndexURL())
                                                             : QUrl(source, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            fail(QStringLiteral("Invalid skill index URL: ") + source);
        auto fetching = SkillInstaller::fetchIndex(url, token);
        const SkillInstaller::IndexListing listing = co_await fetching;
        const std::optional<Candidate> chosen = pickCandidate(listing.candidates, skill);
        if (!chosen) {
            QString choice = choiceMessage(listing.candidates);
            co_return choice;
        }
        // The file list is looked up by location, the key under which readIndex stored it. The
        // index URL goes along because the files are addressed relative to it.
        auto installing = SkillInstaller::installFromIndex(*chosen, listing.files.value(chosen->location), url, token);
        const Skill installed = co_await installing;
        QString message = successMessage(installed);
        co_return message;
    }

    // A local path must show itself by its first character. A bare "skills/pdf" goes on to the
    // GitHub parser, so a relative folder has to be written "./skills/pdf".
    if (source.startsWith(QLatin1Char('/')) || source.startsWith(QLatin1Char('~'))
        || source.startsWith(QLatin1Char('.'))) {
        const QString folder = resolveSkillFolder(source, context.workspace);
        // The folder is captured by value, so the background work has its own copy of the path.
        auto scan = [folder] {
            // Nothing found and no folder there are told apart by the caller.
            if (!QFileInfo(folder).isDir())
                return std::optional<QList<Skill>>();
            return std::optional<QList<Skill>>(SkillInstaller::skills(folder));
        };
        auto scanning = inBackground(std::move(scan));
        const std::optional<QList<Skill>> found = co_await scanning;
        if (!found)
            fail(QStringLiteral("Folder not found: ") + source);
        // An empty list means that the folder exists but holds no skill, which gets its own
        // message.
        if (found->isEmpty())
            fail(QStringLiteral("No SKILL.md found under ") + source + QStringLiteral("."));
        const QList<Candidate> candidates = folderCandidates(*found);
        const std::optional<Candidate> chosen = pickCandidate(candidates, skill);
        if (!chosen) {
            QString choice = choiceMessage(candidates);
            co_return choice;
        }
        auto installing = SkillInstaller::installFromFolder(chosen->location);
        const Skill installed = co_await installing;
        QString message = successMessage(installed);
        co_return message;
    }

    // Everything not claimed by the routes above ends here, so a failed parse means that no route
    // fits.
    const std::optional<SkillInstaller::GitHubRef> ref = SkillInstaller::GitHubRef::parse(source);
    if (!ref)
        fail(unrecognizedSourceMessage());
    auto discovering = SkillInstaller::discoverGitHub(*ref, token);
    const SkillInstaller::GitHubDiscovery discovery = co_await discovering;
    const std::optional<Candidate> chosen = pickCandidate(discovery.candidates, skill);
    if (!chosen) {
        QString choice = choiceMessage(discovery.candidates);
        co_return choice;
    }
    // The branch reported by discovery is passed separately, because `ref` stays as it was parsed.
    auto installing = SkillInstaller::installFromGitHub(*chosen, *ref, discovery.branch, token);
    const Skill installed = co_await installing;
    QString message = successMessage(installed);
    co_return message;
}

AgentToolDefinition SkillRemoveTool::definition() const
{
    return kRemove;
}

std::optional<QString> SkillRemoveTool::summary(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "name");
}

QString SkillRemoveTool::ruleKey(const AgentToolArguments &) const
{
    return neverRuleKey();
}

// Searches only Skill::userSkills(), ignoring case, and removes the first match. An empty or
// unknown name ends in the error that lists what is installed.
QCoro::Task<QString> SkillRemoveTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    const QString name = stringArgument(arguments, "name").value_or(QString()).trimmed();
    const QList<Skill> installed = Skill::userSkills();
    for (const Skill &skill : installed) {
        if (QString::compare(skill.name, name, Qt::CaseInsensitive) != 0)
            continue;
        // The message is built after the removal, so an exception from remove never yields a
        // success text. `skill` belongs to the local list and can still be read afterwards.
        SkillInstaller::remove(skill);
        QString message = QStringLiteral("Removed skill \"") + skill.name + QStringLiteral("\".");
        co_return message;
    }
    QStringList names;
    for (const Skill &skill : installed)
        names.append(skill.name);
    fail(QStringLiteral("No installed skill named \"") + name + QStringLiteral("\". Installed: ")
         + (names.isEmpty() ? QStringLiteral("(none)") : names.join(QStringLiteral(", "))) + QStringLiteral("."));
}

} // namespace halvern
