#pragma once

#include "platform/async/TaskHandle.h"
#include "roleplay/RoleplayEnums.h"
#include "roleplay/RoleplaySession.h"
#include "roleplay/setup/RoleplayModelPickerOptions.h"
#include "roleplay/store/RoleplayStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace halvern {

class RoleplayAlbum;
class RoleplayMessageListModel;
class RoleplayOptionsView;
class RoleplayMemoryView;
class RoleplayJoinCharacterView;
class RoleplayParticipantInfo;
class RoleplayStore;
class RoleplayStory;
class RoleplayStoryToasts;
class Sleeper;

// The screen of one running story: what the frame, the message list and the input bar show,
// derived from the story on every read, and the screen's own state (input, mode, sheets,
// candidates, editing). Every change of the story is one of the story's operations, started in
// a task the screen neither keeps nor waits for; the model such a task uses is read when it runs.
class RoleplayChatView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window for the selected story")
    Q_MOC_INCLUDE("roleplay/chat/RoleplayMessageListModel.h")
    Q_MOC_INCLUDE("roleplay/chat/RoleplayStoryToasts.h")
    Q_MOC_INCLUDE("roleplay/store/RoleplayStory.h")
    Q_MOC_INCLUDE("roleplay/setup/RoleplayOptionsView.h")
    Q_MOC_INCLUDE("roleplay/sheets/RoleplayMemoryView.h")
    Q_MOC_INCLUDE("roleplay/sheets/RoleplayJoinCharacterView.h")
    Q_MOC_INCLUDE("roleplay/sheets/RoleplayParticipantInfo.h")
    Q_MOC_INCLUDE("roleplay/portraits/RoleplayAlbum.h")

    // --- screen state
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    // "character" or "director".
    Q_PROPERTY(QString inputMode READ inputModeRaw WRITE setInputModeRaw NOTIFY inputModeChanged)
    Q_PROPERTY(bool showingOptions READ showingOptions WRITE setShowingOptions NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingMemory READ showingMemory WRITE setShowingMemory NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingAlbum READ showingAlbum WRITE setShowingAlbum NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingJoin READ showingJoin WRITE setShowingJoin NOTIFY sheetsChanged)
    Q_PROPERTY(QString infoParticipantID READ infoParticipantID NOTIFY sheetsChanged)
    Q_PROPERTY(bool hasDeleteCandidate READ hasDeleteCandidate NOTIFY candidatesChanged)
    Q_PROPERTY(bool hasRegenerateCandidate READ hasRegenerateCandidate NOTIFY candidatesChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY editingChanged)
    Q_PROPERTY(bool inputFocused READ inputFocused WRITE setInputFocused NOTIFY inputFocusedChanged)
    Q_PROPERTY(bool isNearBottom READ isNearBottom NOTIFY isNearBottomChanged)

    // --- derived from the story
    Q_PROPERTY(halvern::RoleplayStory *story READ story CONSTANT)
    Q_PROPERTY(halvern::RoleplayMessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(halvern::RoleplayStoryToasts *toasts READ toasts CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY storyChanged)
    Q_PROPERTY(QString model READ model NOTIFY storyChanged)
    Q_PROPERTY(QString modelTitle READ modelTitle NOTIFY storyChanged)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY storyChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY storyChanged)
    Q_PROPERTY(bool isProxyRunning READ isProxyRunning NOTIFY storyChanged)
    Q_PROPERTY(bool isStoryMode READ isStoryMode NOTIFY storyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY storyChanged)
    Q_PROPERTY(bool showsError READ showsError NOTIFY storyChanged)
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY storyChanged)
    Q_PROPERTY(bool canCopyAll READ canCopyAll NOTIFY storyChanged)
    Q_PROPERTY(bool showsCost READ showsCost NOTIFY storyChanged)
    Q_PROPERTY(QString costText READ costText NOTIFY storyChanged)
    Q_PROPERTY(QString costSinceText READ costSinceText NOTIFY storyChanged)
    Q_PROPERTY(QString regenerateMessageKey READ regenerateMessageKey NOTIFY storyChanged)

    // --- input bar
    Q_PROPERTY(QString inputText READ inputText NOTIFY inputChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY inputChanged)
    Q_PROPERTY(bool canActForMe READ canActForMe NOTIFY inputChanged)
    Q_PROPERTY(bool showsSpeakerStrip READ showsSpeakerStrip NOTIFY storyChanged)
    Q_PROPERTY(QVariantList speakerChips READ speakerChips NOTIFY storyChanged)
    Q_PROPERTY(QString characterModeTitle READ characterModeTitle NOTIFY storyChanged)
    Q_PROPERTY(QString placeholderKey READ placeholderKey NOTIFY inputModeChanged)
    Q_PROPERTY(bool canChooseModel READ canChooseModel NOTIFY storyChanged)

public:
    // Toast lifetimes, in milliseconds.
    static constexpr int newCharacterToastMs = 3500;
    static constexpr int presenceToastMs = 3000;
    static constexpr int stageEventToastMs = 4000;
    static constexpr int affectionToastMs = 2500;
    // How often a nickname save looks whether the story became idle.
    static constexpr int idleCheckMs = 500;

    // `sleeper` runs the toasts' lifetimes and the nickname save's idle checks.
    RoleplayChatView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models, Sleeper &sleeper,
                     QObject *parent = nullptr);
    RoleplayChatView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models,
                     QObject *parent = nullptr);
    ~RoleplayChatView() override;

    RoleplayStory *story() const { return m_story; }
    RoleplayMessageListModel *messages() const { return m_messages; }
    RoleplayStoryToasts *toasts() const { return m_toasts; }

    QString input() const { return m_input; }
    void setInput(const QString &text);
    RoleplayInputMode inputMode() const { return m_inputMode; }
    void setInputMode(RoleplayInputMode mode);
    QString inputModeRaw() const;
    void setInputModeRaw(const QString &raw);
    bool showingOptions() const { return m_showingOptions; }
    void setShowingOptions(bool shown);
    bool showingMemory() const { return m_showingMemory; }
    void setShowingMemory(bool shown);
    bool showingAlbum() const { return m_showingAlbum; }
    void setShowingAlbum(bool shown);
    bool showingJoin() const { return m_showingJoin; }
    void setShowingJoin(bool shown);
    const std::optional<RoleplayParticipant> &infoParticipant() const { return m_infoParticipant; }
    QString infoParticipantID() const { return m_infoParticipant ? m_infoParticipant->id() : QString(); }
    const std::optional<RoleplayMessage> &deleteCandidate() const { return m_deleteCandidate; }
    const std::optional<RoleplayMessage> &regenerateCandidate() const { return m_regenerateCandidate; }
    bool hasDeleteCandidate() const { return m_deleteCandidate.has_value(); }
    bool hasRegenerateCandidate() const { return m_regenerateCandidate.has_value(); }
    const std::optional<RoleplayMessage> &editingMessage() const { return m_editingMessage; }
    bool isEditing() const { return m_editingMessage.has_value(); }
    bool inputFocused() const { return m_inputFocused; }
    void setInputFocused(bool focused);
    bool isNearBottom() const { return m_isNearBottom; }

    // --- derived values
    // The story's "roleplayConfig" object; an empty object without a session or a usable value.
    JSONObject configuration() const;
    QList<ModelOption> modelOptions() const;
    QString model() const;
    QString modelTitle() const;
    QVariantList modelRows() const;
    QString title() const;
    QHash<QString, qint64> affectionValues() const;
    QHash<QString, QString> absentParticipants() const;
    QList<RoleplayParticipant> orderedParticipants() const;
    // Message id to the stage of the first event recorded at it.
    QHash<QString, RoleplayAffection::Stage> stageEventsByMessage() const;
    bool isBusy() const;
    bool isProxyRunning() const;
    bool isStoryMode() const;
    QString errorText() const;
    bool showsError() const;
    bool canJoin() const { return !isBusy(); }
    bool canCopyAll() const;
    bool showsCost() const;
    QString costText() const;
    QString costSinceText() const;
    QString regenerateMessageKey() const;

    // --- input bar
    QString inputText() const;
    bool canSend() const { return !m_input.trimmed().isEmpty(); }
    bool canActForMe() const;
    bool showsSpeakerStrip() const;
    // {participantID, name, avatar, title, isAway, affection (int or null), isNarrator}
    QVariantList speakerChips() const;
    QString characterModeTitle() const;
    QString placeholderKey() const;
    bool canChooseModel() const { return !isBusy() && !modelOptions().isEmpty(); }

    // --- actions of the frame
    // The start-up work: load the story, then write the opening of a just-created group story
    // once. It ends with the screen (disappear() or the view's end): an opening the player did
    // not stay for is not started, and the story keeps its mark for the next screen. A turn
    // already streaming goes on like any other.
    Q_INVOKABLE void appear();
    // The screen went away; the view itself may live on until the QML engine collects it.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void copyAll();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmRegenerate();
    Q_INVOKABLE void cancelRegenerate();
    Q_INVOKABLE void closeParticipantInfo();
    // The options sheet's state for this story, owned by the caller (the sheet that shows it).
    Q_INVOKABLE halvern::RoleplayOptionsView *makeOptionsView();
    // The states of the story's other sheets, owned by the caller; null without a story.
    Q_INVOKABLE halvern::RoleplayMemoryView *makeMemoryView();
    Q_INVOKABLE halvern::RoleplayJoinCharacterView *makeJoinView();
    // The participant sheet's state for the participant asked about; its nickname goes back here.
    Q_INVOKABLE halvern::RoleplayParticipantInfo *makeParticipantInfo();
    // The story's album as the store keeps it (made on first use), for the album sheet; null
    // without a story.
    Q_INVOKABLE halvern::RoleplayAlbum *sessionAlbum();
    // The participant sheet's nickname save (see the nickname rules in the .cpp).
    void saveNickname(const QString &text, const RoleplayParticipant &participant);
    Q_INVOKABLE void saveNicknameFor(const QString &text, const QString &participantID);
    QCoro::Task<bool> changePresence(RoleplayParticipant participant, bool leave, QString reason);

    // --- actions of the message list, addressed by message id
    Q_INVOKABLE void tapAvatar(const QString &messageID);
    Q_INVOKABLE void requestRegenerate(const QString &messageID);
    Q_INVOKABLE void requestDeleteFromHere(const QString &messageID);
    Q_INVOKABLE void editAndResend(const QString &messageID);
    Q_INVOKABLE void showAlternative(const QString &messageID, int index);
    Q_INVOKABLE void writeOpening();
    Q_INVOKABLE void retryReply();
    Q_INVOKABLE void continueStory();
    // The list's geometry: content height, top of the visible part, visible height.
    Q_INVOKABLE void updateScrollGeometry(double contentHeight, double contentY, double viewportHeight);

    // --- actions of the input bar
    // "" speaks as the narrator.
    Q_INVOKABLE void speak(const QString &participantID);
    Q_INVOKABLE void selectModel(const QString &modelID);
    Q_INVOKABLE void actForMe();
    Q_INVOKABLE void sendInput();
    Q_INVOKABLE void stopTurn();
    void beginEditing(const RoleplayMessage &message);
    Q_INVOKABLE void cancelEditing();
    // The text field changed; ignored while act-for-me streams into it.
    Q_INVOKABLE void editInput(const QString &text);

signals:
    void inputChanged();
    void inputModeChanged();
    void sheetsChanged();
    void candidatesChanged();
    void editingChanged();
    void inputFocusedChanged();
    void isNearBottomChanged();
    void storyChanged();
    // The list should bring its end into view.
    void scrollToBottomRequested(bool animated);

private:
    void watchStory();
    void onIsProxyRunningChanged();
    void onReturnedDraftChanged();
    void onLastContentChanged();
    void onVisibleCountChanged();
    std::optional<RoleplayMessage> findMessage(const QString &messageID) const;
    std::optional<RoleplayParticipant> participantByID(const QString &participantID) const;
    void setEditingMessage(const std::optional<RoleplayMessage> &message);
    void setDeleteCandidate(const std::optional<RoleplayMessage> &message);
    void setRegenerateCandidate(const std::optional<RoleplayMessage> &message);
    // Runs `work` with the story in a detached main-thread task, once the story still exists.
    void startStoryTask(const QString &name, std::function<QCoro::Task<>(RoleplayStory &)> work);

    QPointer<RoleplayStory> m_story;
    RoleplayStore &m_store;
    RoleplayModelSource m_models;
    Sleeper &m_sleeper;
    RoleplayMessageListModel *m_messages = nullptr;
    RoleplayStoryToasts *m_toasts = nullptr;
    QString m_input;
    RoleplayInputMode m_inputMode = RoleplayInputMode::character;
    bool m_showingOptions = false;
    bool m_showingMemory = false;
    bool m_showingAlbum = false;
    bool m_showingJoin = false;
    std::optional<RoleplayParticipant> m_infoParticipant;
    std::optional<RoleplayMessage> m_deleteCandidate;
    std::optional<RoleplayMessage> m_regenerateCandidate;
    std::optional<RoleplayMessage> m_editingMessage;
    bool m_inputFocused = false;
    bool m_isNearBottom = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<TaskHandle> m_startUp;
};

} // namespace halvern
