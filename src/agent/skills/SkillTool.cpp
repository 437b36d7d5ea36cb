#include "agent/skills/SkillTool.h"

#include "agent/skills/SkillPrompts.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <filesystem>

namespace halvern {

namespace {

namespace fs = std::filesystem;

// Larger files are read only this far: enough for the characters a result keeps.
constexpr qint64 kMaxReadBytes = qint64(16) * 1024 * 1024;

const AgentToolDefinition kDefinition{
    QStringLiteral("skill"),
    QStringLiteral("Load a skill listed in <available_skills>: returns its full instructions and the list of files it "
                   "ships with. Pass `file` (a path relative to the skill directory, e.g. "
                   "\"references/image-gen.md\") to read one of those files."),
    QStringLiteral(R"json({"type":"object","properties":{"name":{"type":"string","description":"The skill name from <available_skills>"},"file":{"type":"string","description":"Optional file inside the skill directory to read"}},"required":["name"]})json")};

fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString qtPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Links resolved as far as the path exists, then "." and ".." removed.
std::optional<QString> resolved(const QString &path)
{
    std::error_code ec;
    const fs::path result = fs::weakly_canonical(nativePath(path), ec);
    if (ec)
        return std::nullopt;
    return qtPath(result);
}

// The text of a regular file as UTF-8, at most kMaxReadBytes of it; nothing when unreadable.
std::optional<QString> readText(const QString &path)
{
    std::error_code ec;
    // Only regular files: a FIFO or device would block or never end.
    if (!fs::is_regular_file(fs::status(nativePath(path), ec)) || ec)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxReadBytes);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // A sequence cut at the read limit is held back by the decoder, not reported.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString cutText(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == SkillTool::maxFileCharacters) {
            const qsizetype end = finder.position();
            if (end < text.size())
                return text.left(end) + QStringLiteral("\n\u2026[truncated]");
            break;
        }
    }
    return text;
}

QStringList enabledNames()
{
    QStringList names;
    for (const Skill &skill : Skill::enabledSkills())
        names.append(skill.name);
    return names;
}

} // namespace

AgentToolDefinition SkillTool::definition() const
{
    return kDefinition;
}

std::optional<QString> SkillTool::summary(const AgentToolArguments &arguments) const
{
    QStringList parts;
    if (const std::optional<QString> name = stringArgument(arguments, "name"))
        parts.append(*name);
    if (const std::optional<QString> file = stringArgument(arguments, "file"))
        parts.append(*file);
    return parts.join(QStringLiteral(" / "));
}

QString SkillTool::ruleKey(const AgentToolArguments &arguments) const
{
    return stringArgument(arguments, "name").value_or(QString());
}

QString SkillTool::readFile(const QString &relativePath, const Skill &skill)
{
    const QString base = resolved(skill.directory).value_or(QString());
    // Appended as a component: a leading "/" stays inside the folder.
    const std::optional<QString> target = resolved(skill.directory + QLatin1Char('/') + relativePath);
    if (base.isEmpty() || !target || !target->startsWith(base + QLatin1Char('/')))
        throw AgentToolError(QStringLiteral("The file must be inside the skill directory."));
    // The resolved path is the one read, so a link cannot lead the read elsewhere after the check.
    const std::optional<QString> text = readText(*target);
    if (!text)
        throw AgentToolError(QStringLiteral("Cannot read ") + relativePath + QStringLiteral(". Available files: ")
                             + skill.files().join(QStringLiteral(", ")));
    return cutText(*text);
}

QString SkillTool::respond(const AgentToolArguments &arguments)
{
    std::optional<Skill> skill;
    if (const std::optional<QString> name = stringArgument(arguments, "name"))
        skill = Skill::enabledSkill(*name);
    if (!skill)
        throw AgentToolError(QStringLiteral("Unknown skill. Available skills: ") + enabledNames().join(QStringLiteral(", ")));
    const QString file = stringArgument(arguments, "file").value_or(QString()).trimmed();
    if (!file.isEmpty())
        return readFile(file, *skill);
    return skillContent(*skill);
}

QCoro::Task<QString> SkillTool::run(AgentToolArguments arguments, AgentToolContext, CancelToken)
{
    QString text = respond(arguments);
    co_return text;
}

} // namespace halvern
