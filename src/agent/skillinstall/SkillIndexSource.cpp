/*
 * Installs skills listed in a JSON index. fetchIndex downloads the document and readIndex reduces
 * it to usable candidates plus a file list for each location. installFromIndex then downloads one
 * candidate's files into a staging folder and commits them only when all have arrived. Both
 * network steps insist on https and obey the installer's size limits.
 */
#include "agent/skillinstall/SkillIndexSource.h"

#include "agent/skillinstall/SkillFiles.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "platform/json/OutsideJson.h"

#include <algorithm>

namespace halvern::SkillInstaller {

namespace {

void requireHttps(const QUrl &url)
{
    if (url.scheme().toLower() != QLatin1String("https"))
        throw SkillInstallError(SkillInstallError::Kind::invalidIndex);
}

// A missing key and a value that is not a string both give an empty string, so callers need one
// test for both.
QString textOf(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// The origin text of an index install. The official index's text is kept exactly as the
// library compares it.
QString originText(const QUrl &indexURL)
{
    // commit compares the origin with officialIndexURL() as text to decide whether a skill may
    // take a built-in name. A re-encoded form of the same address could fail that comparison.
    const QString official = Skill::officialIndexURL();
    if (indexURL == QUrl(official))
        return official;
    return indexURL.toString(QUrl::FullyEncoded);
}

} // namespace

// Unusable entries are skipped one by one, so a bad one does not cost the others. A document
// without a "skills" array ends as noSkills, while one that is not an object is an invalidIndex.
IndexListing readIndex(const nlohmann::json &document)
{
    if (!document.is_object())
        throw SkillInstallError(SkillInstallError::Kind::invalidIndex);
    IndexListing listing;
    const auto skills = document.find("skills");
    if (skills != document.end() && skills->is_array()) {
        for (const nlohmann::json &entry : *skills) {
            if (!entry.is_object())
                continue;
            const QString name = textOf(entry, "name");
            const auto filesValue = entry.find("files");
            if (name.isEmpty() || filesValue == entry.end() || !filesValue->is_array())
                continue;
            QStringList files;
            bool valid = true;
            // One value that is not a string drops the whole entry, as the skill would otherwise
            // be installed with a file missing.
            for (const nlohmann::json &file : *filesValue) {
                if (!file.is_string()) {
                    valid = false;
                    break;
                }
                files.append(QString::fromStdString(file.get<std::string>()));
            }
            // The manifest must be listed under exactly this name at the top of the skill's
            // folder; "docs/SKILL.md" does not count.
            if (!valid || !files.contains(QStringLiteral("SKILL.md")))
                continue;
            // Without a "path" the name doubles as the folder, and then it must pass the path
            // check below as well.
            QString location = textOf(entry, "path");
            if (location.isEmpty())
                location = name;
            if (!isSafeRelativePath(location)
                || !std::all_of(files.begin(), files.end(), [](const QString &f) { return isSafeRelativePath(f); }))
                continue;
            listing.candidates.append(Candidate(name, textOf(entry, "description"), location));
            listing.files.insert(location, files);
        }
    }
    if (listing.candidates.isEmpty())
        throw SkillInstallError(SkillInstallError::Kind::noSkills);
    // Being stable, the sort keeps entries of equal name in document order, and pickCandidate
    // takes the first of them.
    std::stable_sort(listing.candidates.begin(), listing.candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return codePointLess(a.name, b.name); });
    return listing;
}

QCoro::Task<IndexListing> fetchIndex(QUrl indexURL, CancelToken token)
{
    requireHttps(indexURL);
    auto downloading = download(indexURL, token);
    const QByteArray body = co_await downloading;
    const std::optional<nlohmann::json> document = OutsideJson::parse(body);
    if (!document)
        throw SkillInstallError(SkillInstallError::Kind::invalidIndex);
    IndexListing listing = readIndex(*document);
    co_return listing;
}

// For an index at "/skills/index.json", location "pdf" and file "SKILL.md" give
// "/skills/pdf/SKILL.md". Query and fragment belong to the index alone and are dropped. setPath
// takes decoded text by default, so a "?" in a file name stays part of the path.
QUrl indexFileURL(const QUrl &indexURL, const QString &location, const QString &file)
{
    QString path = indexURL.path();
    path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
    QUrl url = indexURL;
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(path + location + QLatin1Char('/') + file);
    return url;
}

QCoro::Task<Skill> installFromIndex(Candidate candidate, QStringList files, QUrl indexURL, CancelToken token)
{
    requireHttps(indexURL);
    // Refused before the first download.
    if (files.size() > maxFileCount)
        throw SkillInstallError(SkillInstallError::Kind::tooLarge);
    // Lives in the coroutine until it ends, so the files outlast the awaited commit and are
    // removed after a return or an exception alike.
    const detail::StagingFolder staging;
    const QString staged = staging.path + QLatin1Char('/') + Skill::folderName(candidate.name);
    qint64 total = 0;
    for (const QString &file : files) {
        // Repeated here because this function can be called with a list that did not come from
        // readIndex.
        if (!isSafeRelativePath(file) || !isSafeRelativePath(candidate.location))
            throw SkillInstallError(SkillInstallError::Kind::unsafePath, file);
        const QUrl url = indexFileURL(indexURL, candidate.location, file);
        auto downloading = download(url, token);
        const QByteArray bytes = co_await downloading;
        total += bytes.size();
        // download limits each file, and this limits their sum. The file that passes the limit is
        // never written.
        if (total > maxTotalBytes)
            throw SkillInstallError(SkillInstallError::Kind::tooLarge);
        writeFile(bytes, file, staged);
    }
    auto committing = commitInBackground(staged, originText(indexURL));
    Skill skill = co_await committing;
    co_return skill;
}

} // namespace halvern::SkillInstaller
