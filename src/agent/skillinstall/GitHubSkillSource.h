#pragma once

#include "agent/skillinstall/SkillInstaller.h"

#include <nlohmann/json.hpp>

#include <optional>

// Skills in public GitHub repositories, read anonymously: the REST API gives the default branch
// and the file tree, the raw-file host the files.
namespace halvern::SkillInstaller {

// The three GitHub addresses, settings with the public service as default (overridden by
// HALVERN_GITHUB_API_URL, HALVERN_GITHUB_RAW_URL and HALVERN_GITHUB_WEB_URL), without a
// trailing "/".
QString gitHubAPIBase();
QString gitHubRawBase();
QString gitHubWebBase();
// The web base's host name ("github.com"), stripped from references and named in the tools' texts.
QString gitHubWebHostName();

// A repository, optionally a branch and a folder inside it.
struct GitHubRef {
    QString owner;
    QString repo;
    std::optional<QString> branch; // none: the default branch
    QString path;                  // pieces joined by "/"; empty for the root

    bool operator==(const GitHubRef &other) const = default;

    // "owner/repo[/path]", a web address of the repository, of a folder or of a SKILL.md on a
    // branch ("…/tree/<branch>/…", "…/blob/<branch>/…"), or a ".git" clone address.
    static std::optional<GitHubRef> parse(const QString &text);
};

size_t qHash(const GitHubRef &ref, size_t seed = 0);

// One file of a tree listing.
struct TreeEntry {
    QString path;
    qint64 size = 0;

    // Files only: no folders, symbolic links or submodules.
    static std::optional<TreeEntry> fromJson(const nlohmann::json &object);
};

struct GitHubDiscovery {
    QList<Candidate> candidates; // sorted by name
    QString branch;

    GitHubDiscovery() = default;
};

QCoro::Task<QList<TreeEntry>> listTree(GitHubRef ref, QString treeish, CancelToken token = {});
// The skills at or below the reference's folder (the first 30 SKILL.md files of the listing).
QCoro::Task<GitHubDiscovery> discoverGitHub(GitHubRef ref, CancelToken token = {});
// Pass the branch discovery used, so listing and install read the same tree.
QCoro::Task<Skill> installFromGitHub(Candidate candidate, GitHubRef ref, QString branch, CancelToken token = {});

} // namespace halvern::SkillInstaller
