/*
 * Builds the texts that describe skills to the model: a short tagged list, and the full
 * instructions of one skill. List descriptions are put on one line, cut to a length and escaped,
 * in that order, while a skill's body goes in as it stands. The file list comes from a recursive
 * walk that collects relative paths, which are then filtered, sorted and shortened. Nothing is
 * cached, so each request for a skill's content reads the disk again.
 */
#include "agent/skills/SkillPrompts.h"

#include "agent/skills/FrontMatter.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace halvern {

namespace {

constexpr qsizetype kMaxDescriptionCharacters = 600;
constexpr qsizetype kMaxListedFiles = 30;
// A walk never visits more entries than this, so a huge folder cannot stall a turn.
constexpr qsizetype kMaxWalkedEntries = 20000;

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Joins the non-empty stretches between breaks with one space, so "a\r\n\nb" becomes "a b" and
// leading or trailing breaks vanish. Spaces next to a break stay.
QString foldLines(const QString &text)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces.join(QLatin1Char(' '));
}

// The first `limit` grapheme clusters followed by "…" when the text is longer.
QString cutCharacters(const QString &text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        // This boundary ends the last cluster that fits. With limit 3, "abcd" gives "abc…", while
        // "abc" ends exactly at its size and comes back unchanged.
        if (count == limit) {
            const qsizetype end = finder.position();
            if (end < text.size())
                return text.left(end) + QChar(0x2026);
            return text;
        }
    }
    return text;
}

void walk(const QString &folder, const QString &base, QStringList &out, qsizetype &visited)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The counter is shared by the whole recursion, so once it passes the limit every outer
        // loop also stops at its next entry. Links count too.
        if (++visited > kMaxWalkedEntries)
            return;
        // Following links could loop forever or list files outside the skill folder.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            walk(entry.filePath(), base, out, visited);
        } else if (entry.isFile()) {
            const QString path = QDir::cleanPath(entry.filePath());
            // With base "/s/demo", "/s/demo/refs/a.md" becomes "refs/a.md".
            if (path.startsWith(base + QLatin1Char('/')))
                out.append(path.mid(base.size() + 1));
        }
    }
}

} // namespace

QString escapeSkillText(const QString &text)
{
    QString s = text;
    // The ampersand goes first; otherwise the "&" of an entity made by a later step would itself
    // be escaped.
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    s.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return s;
}

QString availableSkillsPrompt(const QList<Skill> &skills, const QString &language)
{
    QStringList entries;
    for (const Skill &skill : skills) {
        QString text = skill.description;
        if (const std::optional<QString> zh = skill.localizedDescription(language))
            text += QStringLiteral(" （中文：") + *zh + QStringLiteral("）");
        // Cutting before escaping makes the limit count the description's own characters and keeps
        // an entity from being cut in half.
        text = cutCharacters(foldLines(text), kMaxDescriptionCharacters);
        entries.append(QStringLiteral("<skill>\n<name>") + escapeSkillText(skill.name)
                       + QStringLiteral("</name>\n<description>") + escapeSkillText(text)
                       + QStringLiteral("</description>\n</skill>"));
    }
    return QStringLiteral("<available_skills>\n") + entries.join(QLatin1Char('\n'))
        + QStringLiteral("\n</available_skills>\nWhen the user's task matches one of these skills, call the `skill` "
                         "tool with its name to load the full instructions before starting, then follow them. Do "
                         "not mention skills that are not relevant.");
}

QStringList Skill::files() const
{
    const QString base = QDir::cleanPath(directory);
    QStringList out;
    if (!QFileInfo(base).isDir() || !QDir(base).isReadable())
        return out;
    qsizetype visited = 0;
    walk(base, base, out, visited);
    // The paths are relative, so just the manifest at the top is dropped and "sub/SKILL.md" stays.
    // Dropping and sorting come before the resize: the manifest takes up no place, and the kept
    // names are the first in order, not the first walked.
    out.removeAll(QStringLiteral("SKILL.md"));
    std::sort(out.begin(), out.end(), codePointLess);
    if (out.size() > kMaxListedFiles)
        out.resize(kMaxListedFiles);
    return out;
}

QString skillContent(const Skill &skill)
{
    const QString text = readUtf8File(skill.directory + QStringLiteral("/SKILL.md"), Skill::maxManifestBytes);
    const QString body = parseFrontMatter(text).body;
    const QStringList files = skill.files();
    return QStringLiteral("<skill_content name=\"") + escapeSkillText(skill.name) + QStringLiteral("\">\n") + body
        + QStringLiteral("\n</skill_content>\n\nSkill directory: ") + skill.directory
        + QStringLiteral("\nFiles (read with the `skill` tool's `file` argument): ")
        + (files.isEmpty() ? QStringLiteral("none") : files.join(QStringLiteral(", ")));
}

} // namespace halvern
