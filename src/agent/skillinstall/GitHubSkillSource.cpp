/*
 * Finds skills in a GitHub repository and installs them over HTTP, without a local git. Typed text
 * becomes a reference; discovery settles the branch, lists the whole tree and reads the front
 * matter of each manifest it kept to build the candidates. Installing lists the tree again,
 * downloads the chosen folder file by file into a staging folder and commits it last. Errors are
 * thrown and not caught here, so a failed step ends the operation before the commit.
 */
#include "agent/skillinstall/GitHubSkillSource.h"

#include "agent/skillinstall/SkillFiles.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "agent/skills/FrontMatter.h"
#include "platform/json/OutsideJson.h"

#include <algorithm>

namespace halvern::SkillInstaller {

namespace {

// Each manifest costs one download, so a discovery makes at most 32: the repository, the tree and
// 30 manifests.
constexpr int kMaxManifests = 30;

QString base(const char *variable, const char *fallback)
{
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        value = QString::fromLatin1(fallback);
    // Callers add their own "/", so a trailing one here would double it.
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

// Characters a URL path keeps as they are; "/" among them.
QString encodePath(const QString &text)
{
    // "?", "#" and "%" are not in the kept set, so a file "a#b.md" becomes "a%23b.md" and is not
    // cut off as a fragment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("/!$&'()*+,;=:@")));
}

QUrl repositoryURL(const GitHubRef &ref)
{
    return QUrl(gitHubAPIBase() + QStringLiteral("/repos/") + ref.owner + QLatin1Char('/') + ref.repo);
}

// Asks for all levels in one request. The query is added after encoding, which would otherwise
// escape its "?".
QUrl treeURL(const GitHubRef &ref, const QString &treeish)
{
    return QUrl(gitHubAPIBase() + QStringLiteral("/repos/") + ref.owner + QLatin1Char('/') + ref.repo
                + QStringLiteral("/git/trees/") + encodePath(treeish) + QStringLiteral("?recursive=1"));
}

QUrl rawFileURL(const GitHubRef &ref, const QString &branch, const QString &path)
{
    return QUrl(gitHubRawBase() + QLatin1Char('/') + ref.owner + QLatin1Char('/') + ref.repo + QLatin1Char('/')
                + encodePath(branch + QLatin1Char('/') + path));
}

nlohmann::json parseObject(const QByteArray &body)
{
    std::optional<nlohmann::json> document = OutsideJson::parse(body);
    if (!document || !document->is_object())
        throw SkillInstallError(SkillInstallError::Kind::invalidIndex);
    return std::move(*document);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// The slash in the suffix keeps out names that merely end alike, such as "OLD_SKILL.md".
bool isManifest(const QString &path)
{
    return path == QLatin1String("SKILL.md") || path.endsWith(QLatin1String("/SKILL.md"));
}

} // namespace

QString gitHubAPIBase()
{
    return base("HALVERN_GITHUB_API_URL", "https://api.github.com");
}

QString gitHubRawBase()
{
    return base("HALVERN_GITHUB_RAW_URL", "https://raw.githubusercontent.com");
}

QString gitHubWebBase()
{
    return base("HALVERN_GITHUB_WEB_URL", "https://github.com");
}

QString gitHubWebHostName()
{
    return QUrl(gitHubWebBase()).host();
}

// "o/r/tree/main/skills/x/SKILL.md" gives owner "o", repo "r", branch "main" and path "skills/x";
// "o/r/skills/x" gives the same path and no branch.
std::optional<GitHubRef> GitHubRef::parse(const QString &input)
{
    QString text = input.trimmed();
    // Listed in the order they occur in an address, since each is removed from the front of what
    // the previous one left.
    const QString prefixes[] = {QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("www."),
                                gitHubWebHostName().toLower() + QLatin1Char('/')};
    for (const QString &prefix : prefixes) {
        if (text.toLower().startsWith(prefix))
            text.remove(0, prefix.size());
    }
    if (text.endsWith(QLatin1String(".git")))
        text.chop(4);
    QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    // Refused even inside a name like "a..b", so no piece can step upwards in the URLs built from
    // it.
    for (const QString &piece : pieces) {
        if (piece.contains(QLatin1String("..")))
            return std::nullopt;
    }
    GitHubRef ref;
    ref.owner = pieces.takeFirst();
    ref.repo = pieces.takeFirst();
    // Needs a piece after the keyword; "o/r/tree" alone is read as a folder called "tree".
    if (pieces.size() >= 2 && (pieces.first() == QLatin1String("tree") || pieces.first() == QLatin1String("blob"))) {
        pieces.removeFirst();
        ref.branch = pieces.takeFirst();
    }
    // The path must name a folder, because discovery adds "/" to it and compares prefixes.
    if (!pieces.isEmpty() && pieces.last() == QLatin1String("SKILL.md"))
        pieces.removeLast();
    ref.path = pieces.join(QLatin1Char('/'));
    return ref;
}

size_t qHash(const GitHubRef &ref, size_t seed)
{
    // Hashing has_value() too separates "no branch" from an empty one, which operator== also tells
    // apart.
    return qHashMulti(seed, ref.owner, ref.repo, ref.branch.value_or(QString()), ref.branch.has_value(), ref.path);
}

// Nothing returned means "skip this entry", not an error. A missing mode is accepted, a missing
// type is not.
std::optional<TreeEntry> TreeEntry::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string() || type->get<std::string>() != "blob")
        return std::nullopt;
    const auto mode = object.find("mode");
    if (mode != object.end() && mode->is_string()) {
        const std::string value = mode->get<std::string>();
        if (value == "120000" || value == "160000") // a symbolic link, a submodule
            return std::nullopt;
    }
    const auto path = object.find("path");
    if (path == object.end() || !path->is_string())
        return std::nullopt;
    TreeEntry entry;
    entry.path = QString::fromStdString(path->get<std::string>());
    const auto size = object.find("size");
    // Clamped so that a huge unsigned size does not turn negative in qint64. A missing or
    // non-integer size stays 0.
    if (size != object.end() && size->is_number_integer())
        entry.size = size->is_number_unsigned() ? qint64(std::min<std::uint64_t>(size->get<std::uint64_t>(), INT64_MAX))
                                                : size->get<qint64>();
    return entry;
}

// The parameters are copies because the coroutine outlives the call expression while it is
// suspended.
QCoro::Task<QList<TreeEntry>> listTree(GitHubRef ref, QString treeish, CancelToken token)
{
    auto downloading = download(treeURL(ref, treeish), token);
    const QByteArray body = co_await downloading;
    const nlohmann::json listing = parseObject(body);
    const auto truncated = listing.find("truncated");
    // A cut listing could lack manifests or part of a skill, so it is refused whole.
    if (truncated != listing.end() && truncated->is_boolean() && truncated->get<bool>())
        throw SkillInstallError(SkillInstallError::Kind::treeTruncated);
    QList<TreeEntry> entries;
    const auto tree = listing.find("tree");
    if (tree != listing.end() && tree->is_array()) {
        for (const nlohmann::json &object : *tree) {
            if (std::optional<TreeEntry> entry = TreeEntry::fromJson(object))
                entries.append(*entry);
        }
    }
    co_return entries;
}

QCoro::Task<GitHubDiscovery> discoverGitHub(GitHubRef ref, CancelToken token)
{
    GitHubDiscovery discovery;
    if (ref.branch) {
        discovery.branch = *ref.branch;
    } else {
        auto downloading = download(repositoryURL(ref), token);
        const QByteArray body = co_await downloading;
        const nlohmann::json information = parseObject(body);
        const auto branch = information.find("default_branch");
        if (branch == information.end() || !branch->is_string())
            throw SkillInstallError(SkillInstallError::Kind::notFound);
        discovery.branch = QString::fromStdString(branch->get<std::string>());
    }
    auto listing = listTree(ref, discovery.branch, token);
    const QList<TreeEntry> entries = co_await listing;
    // The added "/" keeps "skills/a" from matching "skills/ab/SKILL.md"; an empty prefix matches
    // every path.
    const QString prefix = ref.path.isEmpty() ? QString() : ref.path + QLatin1Char('/');
    QStringList manifests;
    for (const TreeEntry &entry : entries) {
        // Counted before the manifests are read, so those later dropped for want of a description
        // use up places too.
        if (manifests.size() == kMaxManifests)
            break;
        if (isManifest(entry.path) && entry.path.startsWith(prefix))
            manifests.append(entry.path);
    }
    for (const QString &manifest : manifests) {
        auto downloading = download(rawFileURL(ref, discovery.branch, manifest), token);
        const QByteArray bytes = co_await downloading;
        const FrontMatter frontMatter = parseFrontMatter(QString::fromUtf8(bytes));
        const QString description = frontMatter.fields.value(QStringLiteral("description"));
        if (description.isEmpty())
            continue;
        const QString location = folderOf(manifest);
        QString name = frontMatter.fields.value(QStringLiteral("name"));
        // "skills/pdf" falls back to "pdf", a manifest in the root to the repository's name.
        if (name.isEmpty())
            name = location.isEmpty() ? ref.repo : location.section(QLatin1Char('/'), -1);
        discovery.candidates.append(Candidate(name, description, location));
    }
    if (discovery.candidates.isEmpty())
        throw SkillInstallError(SkillInstallError::Kind::noSkills);
    // Stable, so candidates with equal names keep the order of the listing.
    std::stable_sort(discovery.candidates.begin(), discovery.candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return codePointLess(a.name, b.name); });
    co_return discovery;
}

QCoro::Task<Skill> installFromGitHub(Candidate candidate, GitHubRef ref, QString branch, CancelToken token)
{
    auto listing = listTree(ref, branch, token);
    const QList<TreeEntry> entries = co_await listing;
    const QString prefix = candidate.location.isEmpty() ? QString() : candidate.location + QLatin1Char('/');
    QList<QPair<TreeEntry, QString>> kept; // entry, path relative to the skill folder
    qint64 listedBytes = 0;
    for (const TreeEntry &entry : entries) {
        if (!entry.path.startsWith(prefix))
            continue;
        const QString relative = entry.path.mid(prefix.size());
        const QStringList pieces = relative.split(QLatin1Char('/'));
        // Whole pieces are compared at any depth: ".git/config" is dropped, ".gitignore" stays.
        if (pieces.contains(QStringLiteral("node_modules")) || pieces.contains(QStringLiteral(".git")))
            continue;
        kept.append({entry, relative});
        // A negative listed size counts as 0 and cannot lower the sum.
        listedBytes += std::max<qint64>(entry.size, 0);
    }
    // Must live until the coroutine ends, as the commit below still works on the folder inside it.
    const detail::StagingFolder staging;
    const QString staged = staging.path + QLatin1Char('/') + Skill::folderName(candidate.name);
    // Checked before the first file download, so a skill listed as too large costs only the
    // listing.
    if (kept.size() > maxFileCount || listedBytes > maxTotalBytes)
        throw SkillInstallError(SkillInstallError::Kind::tooLarge);
    // Listed sizes are the server's word: the bytes received count too.
    qint64 receivedBytes = 0;
    for (const QPair<TreeEntry, QString> &file : kept) {
        const QString &relative = file.second;
        auto downloading = download(rawFileURL(ref, branch, file.first.path), token);
        const QByteArray bytes = co_await downloading;
        receivedBytes += bytes.size();
        // Tested before writing, so the file that crosses the limit never reaches the staging
        // folder.
        if (receivedBytes > maxTotalBytes)
            throw SkillInstallError(SkillInstallError::Kind::tooLarge);
        writeFile(bytes, relative, staged);
    }
    const QString origin = gitHubWebBase() + QLatin1Char('/') + ref.owner + QLatin1Char('/') + ref.repo
        + QStringLiteral("/tree/") + branch + QLatin1Char('/') + candidate.location;
    auto committing = commitInBackground(staged, origin);
    Skill skill = co_await committing;
    co_return skill;
}

} // namespace halvern::SkillInstaller
