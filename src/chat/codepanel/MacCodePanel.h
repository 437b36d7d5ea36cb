#pragma once

#include "CodePanelLoader.h"
#include "CodePanelRows.h"
#include "CodePanelValues.h"
#include "PanelReloadKey.h"

#include "model/records/ConversationRecord.h"
#include "model/records/MessageRecord.h"
#include "platform/async/CancelToken.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <variant>

namespace halvern {

class PermissionCenter;
class Sleeper;

// The code side panel of a code-mode conversation: the last to-do list, the file changes of
// each turn (read from the replies' journals off the main thread) and the shell commands, with
// the view state of its sections, rows, diff sheet and undo alerts. The QML view only draws it.
class MacCodePanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvern::ConversationRecord *conversation READ conversation WRITE setConversation NOTIFY conversationChanged)
    Q_PROPERTY(QList<halvern::MessageRecord *> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(QString generatingMessageID READ generatingMessageIDText WRITE setGeneratingMessageIDText NOTIFY generatingChanged)

    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY loadStateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadStateChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY generatingChanged)
    // The changes section's rows, updated row by row whenever the turns change.
    Q_PROPERTY(halvern::CodePanelRows *rows READ rows CONSTANT)
    Q_PROPERTY(QString changesSubtitle READ changesSubtitle NOTIFY turnsChanged)
    Q_PROPERTY(QString changesPlaceholderKey READ changesPlaceholderKey NOTIFY turnsChanged)

    Q_PROPERTY(QVariantList todos READ todosList NOTIFY derivedChanged)
    Q_PROPERTY(QString todosSubtitle READ todosSubtitle NOTIFY derivedChanged)
    Q_PROPERTY(double todoProgress READ todoProgress NOTIFY derivedChanged)
    Q_PROPERTY(int todoPercent READ todoPercent NOTIFY derivedChanged)
    Q_PROPERTY(QString todoStatusText READ todoStatusText NOTIFY derivedChanged)
    Q_PROPERTY(QString currentTodo READ currentTodoText NOTIFY derivedChanged)
    Q_PROPERTY(QVariantList visibleCommands READ visibleCommands NOTIFY derivedChanged)
    Q_PROPERTY(int commandCount READ commandCount NOTIFY derivedChanged)
    Q_PROPERTY(QString commandsSubtitle READ commandsSubtitle NOTIFY derivedChanged)
    Q_PROPERTY(bool showsCommandToggle READ showsCommandToggle NOTIFY derivedChanged)
    Q_PROPERTY(QString commandToggleText READ commandToggleText NOTIFY derivedChanged)
    Q_PROPERTY(bool showsAllCommands READ showsAllCommands NOTIFY derivedChanged)

    // Header card.
    Q_PROPERTY(bool hasWorkspace READ hasWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(QString workspacePath READ workspacePath NOTIFY workspaceChanged)
    Q_PROPERTY(QString workspaceName READ workspaceName NOTIFY workspaceChanged)
    Q_PROPERTY(QString workspaceShownPath READ workspaceShownPath NOTIFY workspaceChanged)
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)

    Q_PROPERTY(QStringList collapsedSections READ collapsedSections NOTIFY sectionsChanged)

    // The open diff sheet's file (empty while none is open).
    Q_PROPERTY(QVariantMap diffTarget READ diffTargetMap NOTIFY diffTargetChanged)
    Q_PROPERTY(bool showingDiff READ showingDiff NOTIFY diffTargetChanged)
    // The undo confirmation: open while a target waits; closing it clears the target.
    Q_PROPERTY(bool confirmingUndo READ confirmingUndo WRITE setConfirmingUndo NOTIFY undoTargetChanged)
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY undoTargetChanged)
    Q_PROPERTY(QString undoMessage READ undoMessage NOTIFY undoTargetChanged)
    Q_PROPERTY(QString undoError READ undoErrorText NOTIFY undoErrorChanged)
    Q_PROPERTY(bool showingUndoError READ showingUndoError WRITE setShowingUndoError NOTIFY undoErrorChanged)

public:
    enum class PanelSection { todos, changes, commands };

    struct DiffTarget {
        QUuid messageID;
        CodePanelFile file;
        QString id() const;
    };
    struct FileUndo {
        QUuid messageID;
        CodePanelFile file;
    };
    using UndoTarget = std::variant<FileUndo, CodePanelTurn>;

    // Given a token that is cancelled once a newer load starts (or the panel goes).
    using Loader = std::function<QList<CodePanelTurn>(const QList<CodePanelLoader::Request> &,
                                                      const std::optional<QString> &, const CancelToken &)>;

    static constexpr int kCommandLimit = 40;
    static constexpr int kShortCommandList = 6;
    static constexpr std::chrono::milliseconds kReloadDelay{350};

    explicit MacCodePanel(QObject *parent = nullptr);
    ~MacCodePanel() override;

    // Tests: a slow or counting loader, a manual clock, another permission broker.
    void setLoader(Loader loader) { m_loader = std::move(loader); }
    void setSleeper(Sleeper *sleeper) { m_sleeper = sleeper; }
    void setPermissions(PermissionCenter *permissions);

    ConversationRecord *conversation() const { return m_conversation; }
    void setConversation(ConversationRecord *conversation);
    QList<MessageRecord *> messages() const { return m_messages; }
    void setMessages(const QList<MessageRecord *> &messages);
    std::optional<QUuid> generatingMessageID() const { return m_generatingMessageID; }
    void setGeneratingMessageID(const std::optional<QUuid> &id);
    QString generatingMessageIDText() const;
    void setGeneratingMessageIDText(const QString &text);

    bool hasLoaded() const { return m_hasLoaded; }
    bool isLoading() const { return m_pendingLoads > 0; }
    bool isGenerating() const { return m_generatingMessageID.has_value(); }
    const QList<CodePanelTurn> &turns() const { return m_turns; }
    const QSet<QUuid> &expandedTurns() const { return m_expandedTurns; }
    quint64 reloadKey();
    // How many loads have started; tests count them.
    int loadsStarted() const { return m_loadsStarted; }

    QList<TodoWriteTool::Item> todos() const;
    QList<CodePanelCommand> commands() const;
    std::optional<QString> pendingCallID() const;

    // The turns with their files as plain values, newest first (what the rows are made of).
    QVariantList turnsList() const;
    CodePanelRows *rows() { return &m_rows; }
    QString changesSubtitle() const;
    QString changesPlaceholderKey() const;
    QVariantList todosList() const;
    QString todosSubtitle() const;
    double todoProgress() const;
    int todoPercent() const;
    QString todoStatusText() const;
    QString currentTodoText() const;
    QVariantList visibleCommands() const;
    int commandCount() const;
    QString commandsSubtitle() const;
    bool showsCommandToggle() const;
    QString commandToggleText() const;
    bool showsAllCommands() const { return m_showsAllCommands; }
    const QSet<QString> &expandedCommands() const { return m_expandedCommands; }

    bool hasWorkspace() const;
    QString workspacePath() const;
    QString workspaceName() const;
    QString workspaceShownPath() const;
    QString statusKind() const;
    QString statusText() const;

    QStringList collapsedSections() const;

    const std::optional<DiffTarget> &diffTarget() const { return m_diffTarget; }
    QVariantMap diffTargetMap() const;
    bool showingDiff() const { return m_diffTarget.has_value(); }
    const std::optional<UndoTarget> &undoTarget() const { return m_undoTarget; }
    bool confirmingUndo() const { return m_undoTarget.has_value(); }
    void setConfirmingUndo(bool confirming);
    QString undoTitle() const;
    QString undoMessage() const;
    QString undoErrorText() const { return m_undoError.value_or(QString()); }
    bool showingUndoError() const { return m_undoError.has_value(); }
    void setShowingUndoError(bool showing);

    // Rebuilds the turns from the journals; the newest load's result is the one that stays.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleSection(const QString &section);
    Q_INVOKABLE void toggleCommand(const QString &id);
    Q_INVOKABLE void toggleAllCommands();
    Q_INVOKABLE void toggleTurn(const QString &turnID);
    Q_INVOKABLE void openDiff(const QString &turnID, const QString &path);
    Q_INVOKABLE void closeDiff();
    // The sheet's undo button: closes the sheet, then asks to undo its file.
    Q_INVOKABLE void undoDiffTarget();
    Q_INVOKABLE void requestFileUndo(const QString &turnID, const QString &path);
    Q_INVOKABLE void requestTurnUndo(const QString &turnID);
    // The confirmed undo of the waiting target.
    Q_INVOKABLE void performUndo();
    Q_INVOKABLE void revealWorkspace() const;
    Q_INVOKABLE void openInTerminal() const;
    Q_INVOKABLE void openFile(const QString &path) const;
    Q_INVOKABLE void revealFile(const QString &path) const;
    Q_INVOKABLE void copyText(const QString &text) const;
    // False for the turn whose reply is still being written: undoing under a running agent
    // would clobber its parts and files it may still edit.
    Q_INVOKABLE bool canUndoTurn(const QString &turnID) const;

signals:
    void conversationChanged();
    void messagesChanged();
    void generatingChanged();
    void loadStateChanged();
    void turnsChanged();
    void derivedChanged();
    void workspaceChanged();
    void statusChanged();
    void sectionsChanged();
    void diffTargetChanged();
    void undoTargetChanged();
    void undoErrorChanged();

private:
    void scheduleInputsCheck();
    void checkInputs();
    void startReloadTask(bool immediately);
    QCoro::Task<> reloadTask(bool immediately, CancelToken token);
    QCoro::Task<> load(QList<CodePanelLoader::Request> requests, std::optional<QString> workspace);
    void applyTurns(QList<CodePanelTurn> loaded);
    void watchMessages();
    void refreshRows();
    QVariantMap turnValues(qsizetype index, const QDateTime &now, const QString &language) const;
    const CodePanelTurn *turnNamed(const QUuid &id) const;
    const CodePanelFile *fileOf(const QUuid &turnID, const QString &path) const;
    std::optional<QString> workspace() const;
    void setLoading(int delta);

    QPointer<ConversationRecord> m_conversation;
    QList<MessageRecord *> m_messages;
    QList<QPointer<MessageRecord>> m_watched;
    std::optional<QUuid> m_generatingMessageID;
    QPointer<PermissionCenter> m_permissions;

    QList<CodePanelTurn> m_turns;
    CodePanelRows m_rows{this};
    bool m_hasLoaded = false;
    int m_pendingLoads = 0;
    QSet<QUuid> m_expandedTurns;
    QSet<PanelSection> m_collapsedSections;
    QSet<QString> m_expandedCommands;
    bool m_showsAllCommands = false;
    std::optional<DiffTarget> m_diffTarget;
    std::optional<UndoTarget> m_undoTarget;
    std::optional<QString> m_undoError;

    Loader m_loader;
    Sleeper *m_sleeper = nullptr;
    PanelReloadKey m_keyHasher;
    std::optional<quint64> m_scheduledKey;
    CancelToken m_reloadToken;
    CancelToken m_loadToken;
    quint64 m_loadGeneration = 0;
    int m_loadsStarted = 0;
    bool m_checkPending = false;
    // Coroutines check this after every await: the panel may be gone by then.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline size_t qHash(MacCodePanel::PanelSection section, size_t seed = 0)
{
    return ::qHash(int(section), seed);
}

} // namespace halvern
