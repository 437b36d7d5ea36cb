#include "MacCodePanel.h"

#include "PanelArithmetic.h"

#include "activity/UndoFileChanges.h"
#include "ui/RelativeTime.h"
#include "agent/core/PermissionCenter.h"
#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "platform/async/InBackground.h"
#include "platform/async/Time.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/FileRevealer.h"
#include "platform/desktop/TerminalLauncher.h"
#include "platform/i18n/Localization.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>

namespace halvern {

namespace {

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
    for (auto section : {MacCodePanel::PanelSection::todos, MacCodePanel::PanelSection::changes,
                         MacCodePanel::PanelSection::commands}) {
        if (name == QLatin1String(sectionName(section)))
            return section;
    }
    return std::nullopt;
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFrom(const QString &text)
{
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

QString todoStatusName(TodoWriteTool::Item::Status status)
{
    return TodoWriteTool::rawValue(status);
}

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

} // namespace

QString MacCodePanel::DiffTarget::id() const
{
    return uuidText(messageID) + file.path;
}

MacCodePanel::MacCodePanel(QObject *parent)
    : QObject(parent), m_permissions(&PermissionCenter::shared()), m_loader(&CodePanelLoader::turns)
{
    connect(this, &MacCodePanel::turnsChanged, this, &MacCodePanel::refreshRows);
    connect(m_permissions, &PermissionCenter::pendingChanged, this, &MacCodePanel::scheduleInputsCheck);
    connect(&LanguageObserver::shared(), &LanguageObserver::languageChanged, this, [this] {
        emit turnsChanged();
        emit derivedChanged();
        emit statusChanged();
        emit undoTargetChanged();
    });
    // Files may have changed while the window was in the background.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                reload();
        });
    }
    scheduleInputsCheck();
}

MacCodePanel::~MacCodePanel()
{
    *m_alive = false;
    m_reloadToken.cancel();
    m_loadToken.cancel();
}

void MacCodePanel::setPermissions(PermissionCenter *permissions)
{
    if (m_permissions)
        disconnect(m_permissions, nullptr, this, nullptr);
    m_permissions = permissions;
    if (m_permissions)
        connect(m_permissions, &PermissionCenter::pendingChanged, this, &MacCodePanel::scheduleInputsCheck);
    scheduleInputsCheck();
}

void MacCodePanel::setConversation(ConversationRecord *conversation)
{
    if (conversation == m_conversation)
        return;
    if (m_conversation)
        disconnect(m_conversation, nullptr, this, nullptr);
    m_conversation = conversation;
    if (m_conversation) {
        connect(m_conversation, &ConversationRecord::workspacePathChanged, this, [this] {
            emit workspaceChanged();
            scheduleInputsCheck();
        });
    }
    emit conversationChanged();
    emit workspaceChanged();
    scheduleInputsCheck();
}

void MacCodePanel::setMessages(const QList<MessageRecord *> &messages)
{
    if (messages == m_messages)
        return;
    m_messages = messages;
    watchMessages();
    emit messagesChanged();
    scheduleInputsCheck();
}

void MacCodePanel::watchMessages()
{
    for (const auto &old : std::as_const(m_watched)) {
        if (old)
            disconnect(old, nullptr, this, nullptr);
    }
    m_watched.clear();
    for (MessageRecord *message : std::as_const(m_messages)) {
        if (!message)
            continue;
        m_watched.append(message);
        connect(message, &MessageRecord::contentChanged, this, &MacCodePanel::scheduleInputsCheck);
        connect(message, &MessageRecord::partsDataChanged, this, &MacCodePanel::scheduleInputsCheck);
        connect(message, &MessageRecord::partsChanged, this, &MacCodePanel::scheduleInputsCheck);
        connect(message, &MessageRecord::roleRawChanged, this, &MacCodePanel::scheduleInputsCheck);
        connect(message, &QObject::destroyed, this, [this, message] {
            m_messages.removeAll(message);
            scheduleInputsCheck();
        });
    }
}

void MacCodePanel::setGeneratingMessageID(const std::optional<QUuid> &id)
{
    if (id == m_generatingMessageID)
        return;
    m_generatingMessageID = id;
    emit generatingChanged();
    emit statusChanged();
    emit turnsChanged(); // the undo of the reply being written is off
    scheduleInputsCheck();
}

QString MacCodePanel::generatingMessageIDText() const
{
    return m_generatingMessageID ? uuidText(*m_generatingMessageID) : QString();
}

void MacCodePanel::setGeneratingMessageIDText(const QString &text)
{
    setGeneratingMessageID(uuidFrom(text));
}

// Several inputs usually change together (a streamed update touches text and parts): they are
// looked at once, in the next turn of the event loop.
void MacCodePanel::scheduleInputsCheck()
{
    if (m_checkPending)
        return;
    m_checkPending = true;
    QTimer::singleShot(0, this, &MacCodePanel::checkInputs);
}

void MacCodePanel::checkInputs()
{
    m_checkPending = false;
    emit derivedChanged();
    emit statusChanged();
    const quint64 key = reloadKey();
    if (m_scheduledKey == key)
        return;
    m_scheduledKey = key;
    startReloadTask(!m_hasLoaded);
}

quint64 MacCodePanel::reloadKey()
{
    return m_keyHasher.compute(workspace(), m_messages);
}

std::optional<QString> MacCodePanel::workspace() const
{
    if (!m_conversation)
        return std::nullopt;
    return m_conversation->workspacePath();
}

void MacCodePanel::startReloadTask(bool immediately)
{
    m_reloadToken.cancel();
    m_reloadToken = CancelToken();
    reloadTask(immediately, m_reloadToken);
}

QCoro::Task<> MacCodePanel::reloadTask(bool immediately, CancelToken token)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!immediately) {
        try {
            Sleeper &sleeper = m_sleeper ? *m_sleeper : static_cast<Sleeper &>(RealSleeper::shared());
            QCoro::Task<> wait = sleeper.sleep(kReloadDelay, token);
            co_await std::move(wait);
        } catch (const Cancelled &) {
        }
    }
    if (!*alive || token.isCancelled())
        co_return;
    reload();
}

void MacCodePanel::reload()
{
    load(loadRequests(m_messages), workspace());
}

void MacCodePanel::setLoading(int delta)
{
    const bool was = isLoading();
    m_pendingLoads += delta;
    if (was != isLoading())
        emit loadStateChanged();
}

QCoro::Task<> MacCodePanel::load(QList<CodePanelLoader::Request> requests, std::optional<QString> workspace)
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = ++m_loadGeneration;
    ++m_loadsStarted;
    setLoading(+1);
    Loader loader = m_loader;
    // The load before is superseded: its reading stops instead of piling up beside this one.
    m_loadToken.cancel();
    m_loadToken = CancelToken();
    QList<CodePanelTurn> loaded;
    try {
        QCoro::Task<QList<CodePanelTurn>> work = inBackground(
                [loader, requests = std::move(requests), workspace, token = m_loadToken] { return loader(requests, workspace, token); });
        loaded = co_await std::move(work);
    } catch (const std::exception &) {
        // The loader does not fail; a throwing stand-in leaves the turns as they are.
    }
    if (!*alive)
        co_return;
    setLoading(-1);
    // A newer load has started since: its result is the one that stays.
    if (generation != m_loadGeneration)
        co_return;
    std::reverse(loaded.begin(), loaded.end());
    applyTurns(std::move(loaded));
}

void MacCodePanel::applyTurns(QList<CodePanelTurn> loaded)
{
    // The newest turn opens by itself when it first shows up; a state the user chose stays.
    if (!loaded.isEmpty() && (m_turns.isEmpty() || m_turns.first().id != loaded.first().id))
        m_expandedTurns.insert(loaded.first().id);
    m_turns = std::move(loaded);
    const bool first = !m_hasLoaded;
    m_hasLoaded = true;
    emit turnsChanged();
    if (first)
        emit loadStateChanged();
}

// ---- Derived values -------------------------------------------------------------------------

QList<TodoWriteTool::Item> MacCodePanel::todos() const
{
    return CodePanelLoader::todos(m_messages).value_or(QList<TodoWriteTool::Item>());
}

std::optional<QString> MacCodePanel::pendingCallID() const
{
    if (!m_permissions || !m_conversation)
        return std::nullopt;
    const auto request = m_permissions->pendingRequest(m_conversation->id());
    return request ? std::optional<QString>(request->callID) : std::nullopt;
}

QList<CodePanelCommand> MacCodePanel::commands() const
{
    return CodePanelLoader::commands(m_messages, kCommandLimit, m_generatingMessageID, pendingCallID());
}

QVariantList MacCodePanel::todosList() const
{
    QVariantList list;
    for (const auto &item : todos())
        list.append(QVariantMap{{QStringLiteral("content"), item.content},
                                {QStringLiteral("status"), todoStatusName(item.status)}});
    return list;
}

QString MacCodePanel::todosSubtitle() const
{
    const auto items = todos();
    if (items.isEmpty())
        return {};
    const auto [completed, counted] = PanelArithmetic::todoCounts(items);
    return localizedFormat(QStringLiteral("codePanel.todos.progress"), {qint64(completed), qint64(counted)});
}

double MacCodePanel::todoProgress() const
{
    return PanelArithmetic::todoProgress(todos());
}

int MacCodePanel::todoPercent() const
{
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
    const qsizetype shown = (m_showsAllCommands || all.size() <= kShortCommandList) ? all.size() : kShortCommandList;
    QVariantList list;
    for (qsizetype i = 0; i < shown; ++i) {
        const CodePanelCommand &command = all.at(i);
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
    return localizedFormat(QStringLiteral("codePanel.commands.all"), {qint64(commandCount())});
}

QVariantMap MacCodePanel::turnValues(qsizetype index, const QDateTime &now, const QString &language) const
{
    const CodePanelTurn &turn = m_turns.at(index);
    int added = 0;
    int removed = 0;
    for (const CodePanelFile &file : turn.files) {
        added += file.added;
        removed += file.removed;
    }
    const QString idText = uuidText(turn.id);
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

void MacCodePanel::refreshRows()
{
    const QString language = currentLanguageCode();
    const QDateTime now = QDateTime::currentDateTime();
    QList<CodePanelRows::Row> rows;
    for (qsizetype index = 0; index < m_turns.size(); ++index) {
        const CodePanelTurn &turn = m_turns.at(index);
        QVariantMap values = turnValues(index, now, language);
        values.insert(QStringLiteral("isFirst"), index == 0);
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
            fileRow.insert(QStringLiteral("isFirst"), i == 0);
            fileRow.insert(QStringLiteral("isLast"), i == turn.files.size() - 1);
            rows.append({QStringLiteral("file"), turnID + u'\n' + file.path, std::move(fileRow)});
        }
    }
    m_rows.update(std::move(rows));
}

QString MacCodePanel::changesSubtitle() const
{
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
    return m_hasLoaded ? QStringLiteral("codePanel.changes.empty") : QStringLiteral("codePanel.loading");
}

bool MacCodePanel::hasWorkspace() const
{
    // An empty path is no folder: it shows the picker, never a nameless folder.
    return !workspacePath().isEmpty();
}

QString MacCodePanel::workspacePath() const
{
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
    names.sort();
    return names;
}

// ---- Toggles --------------------------------------------------------------------------------

void MacCodePanel::toggleSection(const QString &name)
{
    const auto section = sectionNamed(name);
    if (!section)
        return;
    if (!m_collapsedSections.remove(*section))
        m_collapsedSections.insert(*section);
    emit sectionsChanged();
}

void MacCodePanel::toggleCommand(const QString &id)
{
    if (!m_expandedCommands.remove(id))
        m_expandedCommands.insert(id);
    emit derivedChanged();
}

void MacCodePanel::toggleAllCommands()
{
    m_showsAllCommands = !m_showsAllCommands;
    emit derivedChanged();
}

void MacCodePanel::toggleTurn(const QString &turnID)
{
    const auto id = uuidFrom(turnID);
    if (!id)
        return;
    if (!m_expandedTurns.remove(*id))
        m_expandedTurns.insert(*id);
    emit turnsChanged();
}

// ---- Diff sheet and undo --------------------------------------------------------------------

const CodePanelTurn *MacCodePanel::turnNamed(const QUuid &id) const
{
    for (const CodePanelTurn &turn : m_turns) {
        if (turn.id == id)
            return &turn;
    }
    return nullptr;
}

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
            {QStringLiteral("messageID"), uuidText(m_diffTarget->messageID)},
            {QStringLiteral("path"), file.path},
            {QStringLiteral("relativePath"), file.relativePath},
            {QStringLiteral("name"), PanelArithmetic::lastPathComponent(file.relativePath)},
            {QStringLiteral("kind"), kindName(file.kind)},
            {QStringLiteral("isBinary"), file.isBinary},
            {QStringLiteral("addedText"), PanelArithmetic::addedText(file.added)},
            {QStringLiteral("removedText"), PanelArithmetic::removedText(file.removed)},
            {QStringLiteral("canUndo"), canUndoTurn(uuidText(m_diffTarget->messageID))},
    };
}

void MacCodePanel::undoDiffTarget()
{
    if (!m_diffTarget)
        return;
    const DiffTarget target = *m_diffTarget;
    closeDiff();
    if (!canUndoTurn(uuidText(target.messageID)))
        return;
    m_undoTarget = FileUndo{target.messageID, target.file};
    emit undoTargetChanged();
}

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
    m_undoTarget.reset();
    emit undoTargetChanged();
}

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
    const auto &turn = std::get<CodePanelTurn>(*m_undoTarget);
    return localizedFormat(QStringLiteral("workspace.undo.message"), {qint64(turn.files.size())});
}

void MacCodePanel::performUndo()
{
    if (!m_undoTarget)
        return;
    const UndoTarget target = *m_undoTarget;
    m_undoTarget.reset();
    emit undoTargetChanged();

    QUuid replyID;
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
    const UndoOutcome outcome = halvern::performUndo(paths, *message->modelContext(), *message);
    const QString alert = outcome.alertText();
    if (!alert.isEmpty()) {
        m_undoError = alert;
        emit undoErrorChanged();
    }
    QTimer::singleShot(0, this, &MacCodePanel::reload);
}

void MacCodePanel::setShowingUndoError(bool showing)
{
    if (showing || !m_undoError)
        return;
    m_undoError.reset();
    emit undoErrorChanged();
}

// ---- Desktop --------------------------------------------------------------------------------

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
