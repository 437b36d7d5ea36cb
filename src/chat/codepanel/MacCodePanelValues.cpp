/*
 * Derives the texts, numbers, lists and maps that the panel's sections show. To-dos and commands
 * are read from m_messages through the loader on each call and are not cached here, so a count or
 * a subtitle costs a fresh read. Changes come from m_turns: turnValues makes the values of one
 * turn, turnsList nests the files inside them, and refreshRows lays turns and files out flat for
 * m_rows. The status values combine a waiting permission request with whether a reply is being
 * generated.
 */
#include "MacCodePanel.h"

#include "PanelArithmetic.h"
#include "PanelNames.h"

#include "ui/RelativeTime.h"
#include "agent/core/PermissionCenter.h"
#include "platform/i18n/Localization.h"

// What the panel's sections show, derived from the loaded turns and the messages.
namespace halvern {

using namespace panelnames;

// No list at all and an empty list come out the same, so callers need only one empty case.
QList<TodoWriteTool::Item> MacCodePanel::todos() const
{
    return CodePanelLoader::todos(m_messages).value_or(QList<TodoWriteTool::Item>());
}

// Has a value only while a permission request of this conversation is pending; the status methods
// read that as waiting, and commands hands the id to the loader.
std::optional<QString> MacCodePanel::pendingCallID() const
{
    if (!m_permissions || !m_conversation)
        return std::nullopt;
    const auto request = m_permissions->pendingRequest(m_conversation->id());
    return request ? std::optional<QString>(request->callID) : std::nullopt;
}

// The loader gets kCommandLimit, so commandCount and the texts built on it count what the loader
// returns, not necessarily each command ever run.
QList<CodePanelCommand> MacCodePanel::commands() const
{
    return CodePanelLoader::commands(m_messages, kCommandLimit, m_generatingMessageID, pendingCallID());
}

QVariantList MacCodePanel::todosList() const
{
    QVariantList list;
    for (const auto &item : todos())
        list.append(QVariantMap{{QStringLiteral("content"), item.content},
                                {QStringLiteral("status"), TodoWriteTool::rawValue(item.status)}});
    return list;
}

QString MacCodePanel::todosSubtitle() const
{
    const auto items = todos();
    if (items.isEmpty())
        return {};
    // Cancelled items drop out of both numbers: two completed, one open and one cancelled give 2
    // and 3. A list of only cancelled items is not empty and shows 0 and 0.
    const auto [completed, counted] = PanelArithmetic::todoCounts(items);
    return localizedFormat(QStringLiteral("codePanel.todos.progress"), {qint64(completed), qint64(counted)});
}

double MacCodePanel::todoProgress() const
{
    return PanelArithmetic::todoProgress(todos());
}

int MacCodePanel::todoPercent() const
{
    // Two of three items done is 0.667, shown as 67.
    return PanelArithmetic::progressPercent(todoProgress());
}

QString MacCodePanel::todoStatusText() const
{
    return localized(PanelArithmetic::todoStatusKey(todos(), isGenerating()));
}

QString MacCodePanel::currentTodoText() const
{
    return PanelArithmetic::currentTodo(todos()).value_or(QString());
}

QVariantList MacCodePanel::visibleCommands() const
{
    const auto all = commands();
    // Uses the same limit as showsCommandToggle: with exactly kShortCommandList commands all of
    // them are listed and there is no toggle, and one more brings the cut and the toggle together.
    const qsizetype shown = (m_showsAllCommands || all.size() <= kShortCommandList) ? all.size() : kShortCommandList;
    QVariantList list;
    for (qsizetype i = 0; i < shown; ++i) {
        const CodePanelCommand &command = all.at(i);
        // The output entry falls back to a localized note when there is nothing to show, so a view
        // must read hasOutput to tell real output from that note.
        const auto output = PanelArithmetic::shownOutput(command.output);
        list.append(QVariantMap{
                {QStringLiteral("id"), command.id},
                {QStringLiteral("command"), command.command},
                {QStringLiteral("summary"), command.summary.value_or(QString())},
                {QStringLiteral("state"), commandStateName(command.state.kind)},
                {QStringLiteral("note"), PanelArithmetic::commandNote(command.state)},
                {QStringLiteral("hasOutput"), output.has_value()},
                {QStringLiteral("output"), output.value_or(localized(QStringLiteral("codePanel.commands.noOutput")))},
                {QStringLiteral("expanded"), m_expandedCommands.contains(command.id)},
        });
    }
    return list;
}

int MacCodePanel::commandCount() const
{
    return int(commands().size());
}

QString MacCodePanel::commandsSubtitle() const
{
    const int count = commandCount();
    // No commands means no subtitle, rather than a zero.
    return count == 0 ? QString() : QString::number(count);
}

bool MacCodePanel::showsCommandToggle() const
{
    return commandCount() > kShortCommandList;
}

QString MacCodePanel::commandToggleText() const
{
    if (m_showsAllCommands)
        return localized(QStringLiteral("codePanel.commands.less"));
    // Names the full count, not the number of hidden commands.
    return localizedFormat(QStringLiteral("codePanel.commands.all"), {qint64(commandCount())});
}

// The index must lie within m_turns. The caller passes the time and language in, so that all turns
// of one pass are dated against the same moment. Index 0 is marked as the latest, which relies on
// m_turns being ordered newest first.
QVariantMap MacCodePanel::turnValues(qsizetype index, const QDateTime &now, const QString &language) const
{
    const CodePanelTurn &turn = m_turns.at(index);
    // The turn's totals are plain sums over its files: files with +3 −1 and +2 −4 give +5 and −5.
    int added = 0;
    int removed = 0;
    for (const CodePanelFile &file : turn.files) {
        added += file.added;
        removed += file.removed;
    }
    // The same text serves as the row's id and as the argument of canUndoTurn, which parses it
    // back. The canUndo value is a snapshot, so it is only as fresh as the last build of the map.
    const QString idText = Record::uuidText(turn.id);
    return {
            {QStringLiteral("id"), idText},
            {QStringLiteral("isLatest"), index == 0},
            {QStringLiteral("expanded"), m_expandedTurns.contains(turn.id)},
            {QStringLiteral("prompt"), turn.prompt.isEmpty() ? QStringLiteral("\u2014") : turn.prompt},
            {QStringLiteral("accessibleName"),
             turn.prompt.isEmpty() ? localized(QStringLiteral("codePanel.changes")) : turn.prompt},
            {QStringLiteral("dateText"), relativeDateText(turn.date, now, language)},
            {QStringLiteral("addedText"), PanelArithmetic::addedText(added)},
            {QStringLiteral("removedText"), PanelArithmetic::removedText(removed)},
            {QStringLiteral("undoText"), localizedFormat(QStringLiteral("workspace.undo"), {qint64(turn.files.size())})},
            {QStringLiteral("canUndo"), canUndoTurn(idText)},
    };
}

// Nests the files of each turn whether it is expanded or not, unlike refreshRows.
QVariantList MacCodePanel::turnsList() const
{
    const QString language = currentLanguageCode();
    const QDateTime now = QDateTime::currentDateTime();
    QVariantList list;
    list.reserve(m_turns.size());
    for (qsizetype index = 0; index < m_turns.size(); ++index) {
        QVariantList files;
        files.reserve(m_turns.at(index).files.size());
        for (const CodePanelFile &file : m_turns.at(index).files)
            files.append(fileValues(file));
        QVariantMap turn = turnValues(index, now, language);
        turn.insert(QStringLiteral("files"), files);
        list.append(turn);
    }
    return list;
}

// Lays the turns out as one flat list, each turn row followed by its file rows if it is expanded.
// Two turns with two and three files, only the first expanded, give four rows: turn, file, file,
// turn.
void MacCodePanel::refreshRows()
{
    const QString language = currentLanguageCode();
    const QDateTime now = QDateTime::currentDateTime();
    QList<CodePanelRows::Row> rows;
    for (qsizetype index = 0; index < m_turns.size(); ++index) {
        const CodePanelTurn &turn = m_turns.at(index);
        QVariantMap values = turnValues(index, now, language);
        values.insert(QStringLiteral("isFirst"), index == 0);
        // Both values are read out before the map is moved into its row below; afterwards it can
        // no longer be relied on.
        const QString turnID = values.value(QStringLiteral("id")).toString();
        const bool canUndo = values.value(QStringLiteral("canUndo")).toBool();
        rows.append({QStringLiteral("turn"), turnID, std::move(values)});
        // A closed turn has no file rows at all, so nothing is made for them.
        if (!m_expandedTurns.contains(turn.id))
            continue;
        for (qsizetype i = 0; i < turn.files.size(); ++i) {
            const CodePanelFile &file = turn.files.at(i);
            QVariantMap fileRow = fileValues(file);
            fileRow.insert(QStringLiteral("turnID"), turnID);
            fileRow.insert(QStringLiteral("canUndo"), canUndo);
            // First and last are meant within this turn, not within the whole list; a turn's only
            // file is both.
            fileRow.insert(QStringLiteral("isFirst"), i == 0);
            fileRow.insert(QStringLiteral("isLast"), i == turn.files.size() - 1);
            // The same path may appear in several turns, so the turn's id is part of the row's
            // key. The id's text has no line break, which keeps the two parts apart.
            rows.append({QStringLiteral("file"), turnID + u'\n' + file.path, std::move(fileRow)});
        }
    }
    m_rows.update(std::move(rows));
}

QString MacCodePanel::changesSubtitle() const
{
    // A set, so a file changed in three turns counts once.
    QSet<QString> paths;
    for (const CodePanelTurn &turn : m_turns) {
        for (const CodePanelFile &file : turn.files)
            paths.insert(file.path);
    }
    if (paths.isEmpty())
        return {};
    return localizedFormat(QStringLiteral("codePanel.changes.count"), {qint64(paths.size())});
}

QString MacCodePanel::changesPlaceholderKey() const
{
    // Until the first load has finished, an empty list means not yet known rather than no changes.
    return m_hasLoaded ? QStringLiteral("codePanel.changes.empty") : QStringLiteral("codePanel.loading");
}

bool MacCodePanel::hasWorkspace() const
{
    // An empty path is no folder: it shows the picker, never a nameless folder.
    return !workspacePath().isEmpty();
}

QString MacCodePanel::workspacePath() const
{
    // A missing workspace and an empty path both become an empty string, which is what
    // hasWorkspace tests.
    return workspace().value_or(QString());
}

QString MacCodePanel::workspaceName() const
{
    return PanelArithmetic::lastPathComponent(workspacePath());
}

QString MacCodePanel::workspaceShownPath() const
{
    return PanelArithmetic::abbreviatedPath(workspacePath(), QDir::homePath());
}

QString MacCodePanel::statusKind() const
{
    // Takes the same two inputs as statusText, so the kind and the text agree. A pending request
    // wins over a running reply.
    switch (PanelArithmetic::status(pendingCallID().has_value(), isGenerating())) {
    case PanelArithmetic::Status::waiting:
        return QStringLiteral("waiting");
    case PanelArithmetic::Status::running:
        return QStringLiteral("running");
    case PanelArithmetic::Status::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString MacCodePanel::statusText() const
{
    return localized(PanelArithmetic::statusKey(PanelArithmetic::status(pendingCallID().has_value(), isGenerating())));
}

QStringList MacCodePanel::collapsedSections() const
{
    QStringList names;
    for (PanelSection section : m_collapsedSections)
        names.append(QLatin1String(sectionName(section)));
    // Sorted by name, so the result does not depend on the order in which m_collapsedSections is
    // walked.
    names.sort();
    return names;
}

} // namespace halvern
