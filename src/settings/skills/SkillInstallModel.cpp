/*
 * Runs the two stages of the install sheet, finding candidates and installing the ticked ones, as
 * detached coroutines. open() scans a folder or starts the official lookup; lookup() collects a
 * LookupResult that finishLookup() copies into the members. install() works on copies of those
 * members and passes an InstallReport to finishInstall(), which either emits finished() or shows
 * the failures. A candidate's location is its key throughout: for ticks, for index file lists and
 * for folder installs. Coroutines check their guarded pointer after waiting, before they touch the
 * sheet.
 */
#include "settings/skills/SkillInstallModel.h"

#include "agent/skillinstall/SkillIndexSource.h"
#include "agent/skillinstall/SkillInstallError.h"
#include "platform/async/InBackground.h"
#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "settings/mcp/MCPServerRules.h"

#include <QPointer>
#include <QUrl>

namespace halvern {

using SkillInstaller::Candidate;
using SkillInstaller::GitHubRef;

// What one lookup brings back. Only the part belonging to its source is filled, gitHub or
// indexFiles, and when error is set finishLookup() uses nothing else but the generation.
struct SkillInstallModel::LookupResult {
    quint64 generation = 0;
    QList<Candidate> candidates;
    std::optional<std::pair<GitHubRef, QString>> gitHub;
    std::optional<QHash<QString, QStringList>> indexFiles;
    std::optional<QString> error;
};

struct SkillInstallModel::InstallReport {
    QStringList installed;
    QStringList failures;
};

namespace {

// The index address of the field: an https URL, or nothing.
std::optional<QUrl> httpsURL(const QString &text)
{
    // Strict parsing rejects malformed text instead of repairing it. Text without a scheme, such
    // as "example.com/index", fails the scheme test and gives nothing, as does an http address.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

// Has to be called from inside a catch block, since it describes the exception being handled at
// that moment.
QString currentErrorText()
{
    return describeError(std::current_exception());
}

} // namespace

SkillInstallModel::SkillInstallModel(Source source, QString folder, QObject *parent)
    : QObject(parent), m_source(source), m_folder(std::move(folder))
{
}

QString SkillInstallModel::sourceName() const
{
    switch (m_source) {
    case Source::folder: return QStringLiteral("folder");
    case Source::github: return QStringLiteral("github");
    case Source::index: return QStringLiteral("index");
    case Source::official: break;
    }
    return QStringLiteral("official");
}

QString SkillInstallModel::sourceID() const
{
    // The path is part of the ID, so two folders give two different IDs: "/a" becomes "folder:/a".
    return m_source == Source::folder ? QStringLiteral("folder:") + m_folder : sourceName();
}

QString SkillInstallModel::titleKey() const
{
    return QStringLiteral("skills.install.") + sourceName();
}

QString SkillInstallModel::placeholderKey() const
{
    return m_source == Source::github ? QStringLiteral("skills.github.placeholder")
                                      : QStringLiteral("skills.index.placeholder");
}

void SkillInstallModel::setInput(const QString &text)
{
    if (m_input == text)
        return;
    // Changes only the text. Candidates from an earlier lookup stay listed, and install() reads
    // the field again, so for index sources an edit made after the lookup affects the
    // installation.
    m_input = text;
    emit inputChanged();
}

QVariantList SkillInstallModel::candidateRows() const
{
    QVariantList rows;
    for (const Candidate &candidate : m_candidates) {
        rows.append(QVariantMap{{QStringLiteral("name"), candidate.name},
                                {QStringLiteral("description"), candidate.description},
                                {QStringLiteral("location"), candidate.location},
                                {QStringLiteral("ticked"), m_selected.contains(candidate.location)}});
    }
    return rows;
}

QString SkillInstallModel::areaText() const
{
    if (m_message)
        return *m_message;
    // Sources with a field show the hint on how to begin; a folder or the official index has
    // nothing to type, so an empty list there reads as no skills found.
    return localized(showsInput() ? QStringLiteral("skills.install.hint") : QStringLiteral("skills.error.noSkills"));
}

bool SkillInstallModel::canLookup() const
{
    return !mcprules::trimSpacesAndTabs(m_input).isEmpty() && !m_isWorking;
}

void SkillInstallModel::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    emit isWorkingChanged();
    emit inputChanged(); // canLookup
    emit candidatesChanged(); // canInstall
}

void SkillInstallModel::setMessage(std::optional<QString> message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    emit messageChanged();
}

void SkillInstallModel::setTicked(const QString &location, bool ticked)
{
    if (ticked == m_selected.contains(location))
        return;
    if (ticked)
        m_selected.insert(location);
    else
        m_selected.remove(location);
    emit candidatesChanged();
}

void SkillInstallModel::open()
{
    if (m_source == Source::official) {
        // The address goes into the input although this source shows no field, because both
        // lookup() and install() take the index address from there.
        setInput(Skill::officialIndexURL());
        lookup();
        return;
    }
    if (m_source != Source::folder)
        return;
    const QPointer<SkillInstallModel> self(this);
    const QString folder = m_folder;
    launchDetached(
        [self, folder](CancelToken) -> QCoro::Task<> {
            auto scan = inBackground([folder] { return SkillInstaller::skills(folder); });
            const QList<Skill> found = co_await scan;
            // The sheet may have been destroyed while the scan ran in the background, so the
            // pointer is tested after the wait and before any member is used.
            if (!self)
                co_return;
            self->m_candidates.clear();
            for (const Skill &skill : found) {
                self->m_candidates.append(Candidate(skill.name, skill.description, skill.directory));
                // Everything found in a folder starts out ticked. The directory doubles as the
                // candidate's location, which install() later passes to installFromFolder().
                self->m_selected.insert(skill.directory);
            }
            emit self->candidatesChanged();
        },
        QStringLiteral("skill folder scan"));
}

void SkillInstallModel::lookup()
{
    const QString text = m_input.trimmed();
    if (text.isEmpty())
        return;
    setWorking(true);
    setMessage(std::nullopt);
    m_candidates.clear();
    emit candidatesChanged();

    const QPointer<SkillInstallModel> self(this);
    // Numbers this lookup. If lookup 1 is still running when lookup 2 starts, the member holds 2,
    // and finishLookup() drops the result that carries 1. isWorking does not hold a second lookup
    // back here; only canLookup() reports it.
    const quint64 generation = ++m_lookupGeneration;
    const Source source = m_source;
    launchDetached(
        [self, generation, source, text](CancelToken) -> QCoro::Task<> {
            LookupResult result;
            result.generation = generation;
            try {
                if (source == Source::github) {
                    const std::optional<GitHubRef> ref = GitHubRef::parse(text);
                    // Thrown inside the try so that text which is no GitHub reference ends up in
                    // result.error, just like a failed request.
                    if (!ref)
                        throw SkillInstallError(SkillInstallError::Kind::notFound);
                    auto discovery = SkillInstaller::discoverGitHub(*ref);
                    const SkillInstaller::GitHubDiscovery found = co_await discovery;
                    // The branch that discovery settled on is kept with the reference, because
                    // installFromGitHub() needs both.
                    result.gitHub = std::make_pair(*ref, found.branch);
                    result.candidates = found.candidates;
                } else if (source == Source::index || source == Source::official) {
                    const std::optional<QUrl> url = httpsURL(text);
                    if (!url)
                        throw SkillInstallError(SkillInstallError::Kind::invalidIndex);
                    auto fetch = SkillInstaller::fetchIndex(*url);
                    const SkillInstaller::IndexListing listing = co_await fetch;
                    result.indexFiles = listing.files;
                    result.candidates = listing.candidates;
                }
            } catch (...) {
                result.error = currentErrorText();
            }
            if (self)
                self->finishLookup(result);
        },
        QStringLiteral("skill lookup"));
}

void SkillInstallModel::finishLookup(const LookupResult &result)
{
    // Only the newest lookup speaks; an older one that ends later is dropped.
    if (result.generation != m_lookupGeneration)
        return;
    // On an error the list stays as lookup() left it, empty, so the message has the candidate area
    // to itself.
    if (result.error) {
        setMessage(result.error);
    } else {
        // Kept for install(), which needs the repository and branch, or the file list of each
        // location, long after the lookup has ended.
        if (result.gitHub)
            m_gitHub = result.gitHub;
        if (result.indexFiles)
            m_indexFiles = *result.indexFiles;
        m_candidates = result.candidates;
        // A single candidate is ticked at once, so it can be installed without another click. The
        // official index, below, has all its candidates ticked.
        if (m_candidates.size() == 1)
            m_selected = {m_candidates.first().location};
        if (m_source == Source::official) {
            m_selected.clear();
            for (const Candidate &candidate : m_candidates)
                m_selected.insert(candidate.location);
        }
        emit candidatesChanged();
    }
    // Comes last, so the list and ticks are in place when canInstall is announced again. A
    // superseded lookup never gets here and cannot end the working state of the newer one.
    setWorking(false);
}

void SkillInstallModel::install()
{
    if (!canInstall())
        return;
    setWorking(true);
    QList<Candidate> chosen;
    // Walks the candidates rather than the set of ticks, because a QSet has no stable order and
    // the skills should install in the order listed.
    for (const Candidate &candidate : m_candidates) {
        if (m_selected.contains(candidate.location))
            chosen.append(candidate);
    }
    const QString text = m_input.trimmed();
    // From here the run uses copies only: the sheet may close, or its fields may change, while
    // skills are still being installed.
    const QPointer<SkillInstallModel> self(this);
    const Source source = m_source;
    const auto gitHub = m_gitHub;
    const QHash<QString, QStringList> indexFiles = m_indexFiles;
    const std::function<void()> ended = m_installEnded;
    launchDetached(
        [self, source, chosen, text, gitHub, indexFiles, ended](CancelToken) -> QCoro::Task<> {
            InstallReport report;
            // An address edited into something that is no https URL fails every candidate
            // aloud rather than skipping them and closing as if all had worked.
            const std::optional<QUrl> indexURL = httpsURL(text);
            for (const Candidate &candidate : chosen) {
                // Each candidate has its own try, so one failure is noted and the next candidate
                // still gets its turn.
                try {
                    if (source == Source::folder) {
                        auto run = SkillInstaller::installFromFolder(candidate.location);
                        co_await run;
                    } else if (source == Source::github) {
                        if (!gitHub)
                            continue;
                        auto run = SkillInstaller::installFromGitHub(candidate, gitHub->first, gitHub->second);
                        co_await run;
                    } else {
                        if (!indexURL)
                            throw SkillInstallError(SkillInstallError::Kind::invalidIndex);
                        // Serves both the typed index and the official one. A location without an
                        // entry in indexFiles yields an empty file list.
                        auto run = SkillInstaller::installFromIndex(candidate, indexFiles.value(candidate.location),
                                                                    *indexURL);
                        co_await run;
                    }
                    report.installed.append(candidate.name);
                } catch (...) {
                    // U+FF1A is the full-width colon; a failed skill named "pdf" gives the line
                    // "pdf：" followed by the error text.
                    report.failures.append(candidate.name + QChar(0xFF1A) + currentErrorText());
                }
            }
            if (self)
                self->finishInstall(report);
            // Called through the run's own copy, after the sheet has had its report, so it does
            // not depend on the sheet still existing.
            if (ended)
                ended();
        },
        QStringLiteral("skill install"));
}

void SkillInstallModel::finishInstall(const InstallReport &report)
{
    setWorking(false);
    if (report.failures.isEmpty()) {
        emit finished();
        return;
    }
    // With "a" and "b" installed and "c" failed, the message is the done text naming "a, b", then
    // a line for "c". Without any success it starts directly with the failures.
    QString text;
    if (!report.installed.isEmpty())
        text = localizedFormat(QStringLiteral("skills.install.done"), {report.installed.join(QStringLiteral(", "))})
            + u'\n';
    setMessage(text + report.failures.join(u'\n'));
}

} // namespace halvern
