/*
 * Holds the diff sheet's target and the pending undo, and passes paths and text on to the desktop.
 * Ids and paths arrive from the views as strings, are looked up in m_turns, and are stored as
 * copies, so an open sheet or question keeps its data when the turns are loaded again. Undo takes
 * two steps: a request, or undoDiffTarget from the sheet, sets m_undoTarget; then performUndo
 * consumes it or setConfirmingUndo(false) drops it. The reply being generated is refused both at
 * the request and again when the undo is carried out.
 */
#include "MacCodePanel.h"

#include "PanelArithmetic.h"
#include "PanelNames.h"

#include "activity/UndoFileChanges.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/desktop/TerminalLauncher.h"
#include "platform/i18n/Localization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

// The diff sheet, undo of a file or a turn, and what the panel hands to the desktop.
namespace halvern {

using namespace panelnames;

const CodePanelTurn *MacCodePanel::turnNamed(const QUuid &id) const
{
    for (const CodePanelTurn &turn : m_turns) {
        if (turn.id == id)
            return &turn;
    }
    return nullptr;
}

// The pointer leads into m_turns and is good only until that list changes, so callers copy the
// file before they store it. The match is on the full path value, not on relativePath.
const CodePanelFile *MacCodePanel::fileOf(const QUuid &turnID, const QString &path) const
{
    const CodePanelTurn *turn = turnNamed(turnID);
    if (!turn)
        return nullptr;
    for (const CodePanelFile &file : turn->files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}

void MacCodePanel::openDiff(const QString &turnID, const QString &path)
{
    const auto id = uuidFrom(turnID);
    // Text that is no valid id never reaches the lookup; a stale id or path simply leaves the
    // sheet as it was.
    const CodePanelFile *file = id ? fileOf(*id, path) : nullptr;
    if (!file)
        return;
    m_diffTarget = DiffTarget{*id, *file};
    emit diffTargetChanged();
}

void MacCodePanel::closeDiff()
{
    if (!m_diffTarget)
        return;
    m_diffTarget.reset();
    emit diffTargetChanged();
}

QVariantMap MacCodePanel::diffTargetMap() const
{
    if (!m_diffTarget)
        return {};
    const CodePanelFile &file = m_diffTarget->file;
    return {
            {QStringLiteral("id"), m_diffTarget->id()},
            {QStringLiteral("messageID"), Record::uuidText(m_diffTarget->messageID)},
            {QStringLiteral("path"), file.path},
            {QStringLiteral("relativePath"), file.relativePath},
            {QStringLiteral("name"), PanelArithmetic::lastPathComponent(file.relativePath)},
            {QStringLiteral("kind"), kindName(file.kind)},
            {QStringLiteral("isBinary"), file.isBinary},
            {QStringLiteral("addedText"), PanelArithmetic::addedText(file.added)},
            {QStringLiteral("removedText"), PanelArithmetic::removedText(file.removed)},
            {QStringLiteral("canUndo"), canUndoTurn(Record::uuidText(m_diffTarget->messageID))},
    };
}

void MacCodePanel::undoDiffTarget()
{
    if (!m_diffTarget)
        return;
    // Copied first, because closeDiff destroys the value that m_diffTarget holds.
    const DiffTarget target = *m_diffTarget;
    closeDiff();
    // The sheet is already closed at this point, so a refused undo still closes it.
    if (!canUndoTurn(Record::uuidText(target.messageID)))
        return;
    // Built from the sheet's own copy without a new lookup in m_turns, so the question can be
    // asked even if a reload has replaced the turns.
    m_undoTarget = FileUndo{target.messageID, target.file};
    emit undoTargetChanged();
}

// Checks only that the id can be read and is not the reply now being generated. Whether such a
// turn exists is left to the callers, which look it up themselves.
bool MacCodePanel::canUndoTurn(const QString &turnID) const
{
    const auto id = uuidFrom(turnID);
    return id && m_generatingMessageID != id;
}

void MacCodePanel::requestFileUndo(const QString &turnID, const QString &path)
{
    const auto id = uuidFrom(turnID);
    const CodePanelFile *file = id ? fileOf(*id, path) : nullptr;
    if (!file || !canUndoTurn(turnID))
        return;
    m_undoTarget = FileUndo{*id, *file};
    emit undoTargetChanged();
}

void MacCodePanel::requestTurnUndo(const QString &turnID)
{
    const auto id = uuidFrom(turnID);
    const CodePanelTurn *turn = id ? turnNamed(*id) : nullptr;
    if (!turn || !canUndoTurn(turnID))
        return;
    m_undoTarget = *turn;
    emit undoTargetChanged();
}

void MacCodePanel::setConfirmingUndo(bool confirming)
{
    // Only closing goes through here; a target comes from a request.
    if (confirming || !m_undoTarget)
        return;
    // When performUndo has already cleared the target, a later close from the view stops at the
    // check above and emits nothing.
    m_undoTarget.reset();
    emit undoTargetChanged();
}

// Without a target this gives the turn's title; only a file undo has its own.
QString MacCodePanel::undoTitle() const
{
    if (m_undoTarget && std::holds_alternative<FileUndo>(*m_undoTarget))
        return localized(QStringLiteral("codePanel.file.undo.title"));
    return localized(QStringLiteral("workspace.undo.title"));
}

QString MacCodePanel::undoMessage() const
{
    if (!m_undoTarget)
        return {};
    if (const auto *file = std::get_if<FileUndo>(&*m_undoTarget))
        return localizedFormat(QStringLiteral("codePanel.file.undo.message"), {file->file.relativePath});
    // Relies on UndoTarget holding either a FileUndo or a CodePanelTurn. std::get throws on a
    // mismatch, so a further alternative would need its own branch here and in performUndo.
    const auto &turn = std::get<CodePanelTurn>(*m_undoTarget);
    return localizedFormat(QStringLiteral("workspace.undo.message"), {qint64(turn.files.size())});
}

void MacCodePanel::performUndo()
{
    if (!m_undoTarget)
        return;
    // The target is taken and cleared before any work, so the question closes first and a second
    // call finds nothing to undo.
    const UndoTarget target = *m_undoTarget;
    m_undoTarget.reset();
    emit undoTargetChanged();

    QUuid replyID;
    // Stays without a value for a whole turn; a file undo narrows it to a set of one path.
    std::optional<QSet<QString>> paths;
    if (const auto *file = std::get_if<FileUndo>(&target)) {
        replyID = file->messageID;
        paths = QSet<QString>{file->file.path};
    } else {
        replyID = std::get<CodePanelTurn>(target).id;
    }
    // A generation may have started on this reply since the request.
    if (m_generatingMessageID == replyID)
        return;
    // The target carries only the reply's id, so the record is looked up among the current
    // messages.
    MessageRecord *message = nullptr;
    for (MessageRecord *candidate : std::as_const(m_messages)) {
        if (candidate && candidate->id() == replyID) {
            message = candidate;
            break;
        }
    }
    // The reply was deleted before the undo was confirmed: nothing to do, nothing to say.
    if (!message || !message->modelContext())
        return;
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    const UndoOutcome outcome = halvern::performUndo(paths, *message->modelContext(), *message);
    const QString alert = outcome.alertText();
    if (!alert.isEmpty()) {
        m_undoError = alert;
        emit undoErrorChanged();
    }
    // Queued on the event loop, so the reload starts only after this method has returned, and it
    // is dropped if the panel is destroyed first. It runs whether or not there was an alert.
    QTimer::singleShot(0, this, &MacCodePanel::reload);
}

// The view can only dismiss the error; it is performUndo that sets one.
void MacCodePanel::setShowingUndoError(bool showing)
{
    if (showing || !m_undoError)
        return;
    m_undoError.reset();
    emit undoErrorChanged();
}

void MacCodePanel::revealWorkspace() const
{
    if (hasWorkspace())
        FileRevealer::reveal(workspacePath());
}

void MacCodePanel::openInTerminal() const
{
    // No terminal installed: nothing happens and nothing is reported.
    if (hasWorkspace())
        TerminalLauncher::open(workspacePath());
}

void MacCodePanel::openFile(const QString &path) const
{
    FileOpener::open(path);
}

void MacCodePanel::revealFile(const QString &path) const
{
    FileRevealer::reveal(path);
}

void MacCodePanel::copyText(const QString &text) const
{
    if (auto *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

} // namespace halvern
