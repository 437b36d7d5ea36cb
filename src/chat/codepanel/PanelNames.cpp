/*
 * Translates the panel's enums and ids to and from the text its views use, and builds the values
 * of one changed file's row. In the switches one case breaks out and shares the return at the end,
 * so that name is also the answer for a value without a case of its own. sectionNamed searches by
 * way of sectionName, which keeps both directions in step.
 */
#include "PanelNames.h"

#include "PanelArithmetic.h"

namespace halvern::panelnames {

const char *sectionName(MacCodePanel::PanelSection section)
{
    switch (section) {
    case MacCodePanel::PanelSection::todos:
        return "todos";
    case MacCodePanel::PanelSection::changes:
        return "changes";
    case MacCodePanel::PanelSection::commands:
        break;
    }
    return "commands";
}

std::optional<MacCodePanel::PanelSection> sectionNamed(const QString &name)
{
    // The sections are listed by hand: a new one must be added here as well as in sectionName, or
    // its name will not be found. The comparison is case-sensitive.
    for (auto section : {MacCodePanel::PanelSection::todos, MacCodePanel::PanelSection::changes,
                         MacCodePanel::PanelSection::commands}) {
        if (name == QLatin1String(sectionName(section)))
            return section;
    }
    return std::nullopt;
}

std::optional<QUuid> uuidFrom(const QString &text)
{
    // QUuid turns text it cannot parse into the null id, so malformed text and a written-out null
    // id both end as no value.
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

QString kindName(CodePanelFile::Kind kind)
{
    switch (kind) {
    case CodePanelFile::Kind::created:
        return QStringLiteral("created");
    case CodePanelFile::Kind::deleted:
        return QStringLiteral("deleted");
    case CodePanelFile::Kind::modified:
        break;
    }
    // Also the answer for a kind that has no case above.
    return QStringLiteral("modified");
}

QString commandStateName(CodePanelCommand::State::Kind kind)
{
    using Kind = CodePanelCommand::State::Kind;
    switch (kind) {
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::running:
        return QStringLiteral("running");
    case Kind::waiting:
        return QStringLiteral("waiting");
    case Kind::succeeded:
        return QStringLiteral("succeeded");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    case Kind::denied:
        return QStringLiteral("denied");
    case Kind::interrupted:
        break;
    }
    return QStringLiteral("interrupted");
}


// Holds only what the file itself determines; refreshRows adds the turn's id, the undo flag and
// the position. Three lines added and one removed is 3.75 of five blocks, so four green and one
// red.
QVariantMap fileValues(const CodePanelFile &file)
{
    const auto [greens, reds] = PanelArithmetic::statBarBlocks(file.added, file.removed);
    return {
            {QStringLiteral("path"), file.path},
            {QStringLiteral("relativePath"), file.relativePath},
            {QStringLiteral("name"), PanelArithmetic::lastPathComponent(file.relativePath)},
            {QStringLiteral("folder"), PanelArithmetic::folderPart(file.relativePath)},
            {QStringLiteral("kind"), kindName(file.kind)},
            {QStringLiteral("addedText"), PanelArithmetic::addedText(file.added)},
            {QStringLiteral("removedText"), PanelArithmetic::removedText(file.removed)},
            {QStringLiteral("greens"), greens},
            {QStringLiteral("reds"), reds},
            {QStringLiteral("isBinary"), file.isBinary},
            {QStringLiteral("changedLater"), file.changedLater},
    };
}

} // namespace halvern::panelnames
