/*
 * Declares the QML-facing object that a story's options sheet binds to. Its properties read from
 * one draft and share a single change signal, while the baseline draft beside it answers whether
 * there is anything to lose. Saving is asynchronous: save() returns at once, and the outcome
 * arrives through saveFinished(), followed by closeRequested() when it succeeded. The story is
 * watched and may disappear, but the store has to stay alive.
 */
#pragma once

#include "roleplay/setup/RoleplayModelPickerOptions.h"
#include "roleplay/setup/RoleplayOptionsDraft.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace halvern {

// A reference and a pointer are all this header needs of these two; the source file includes the
// full types.
class RoleplayStore;
class RoleplayStory;

// The options sheet of a story: edits go into a draft loaded from the story's record; Save
// sends the draft in one update and adopts the returned record. While the draft is clean and
// nothing is saved, a change of the record from elsewhere reloads it.
class RoleplayOptionsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the story screen for its story")
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY changed)
    // "" stands for none (the character model) in both.
    Q_PROPERTY(QString narratorModel READ narratorModel WRITE setNarratorModel NOTIFY changed)
    Q_PROPERTY(QString judgeModel READ judgeModel WRITE setJudgeModel NOTIFY changed)
    Q_PROPERTY(bool storyMode READ storyMode WRITE setStoryMode NOTIFY changed)
    Q_PROPERTY(QString replyStrategy READ replyStrategy WRITE setReplyStrategy NOTIFY changed)
    Q_PROPERTY(QString replyLength READ replyLength WRITE setReplyLength NOTIFY changed)
    Q_PROPERTY(int storyAutoReplyLimit READ storyAutoReplyLimit WRITE setStoryAutoReplyLimit NOTIFY changed)
    Q_PROPERTY(QString chapterTitle READ chapterTitle WRITE setChapterTitle NOTIFY changed)
    Q_PROPERTY(QString scenario READ scenario WRITE setScenario NOTIFY changed)
    Q_PROPERTY(QString worldInfo READ worldInfo WRITE setWorldInfo NOTIFY changed)
    Q_PROPERTY(QString authorNote READ authorNote WRITE setAuthorNote NOTIFY changed)
    Q_PROPERTY(bool affectionEnabled READ affectionEnabled WRITE setAffectionEnabled NOTIFY changed)
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextValue NOTIFY changed)
    Q_PROPERTY(bool showingDiscardConfirm READ showingDiscardConfirm WRITE setShowingDiscardConfirm NOTIFY changed)
    Q_PROPERTY(bool showsNoModels READ showsNoModels NOTIFY changed)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(QVariantList narratorRows READ narratorRows NOTIFY changed)
    Q_PROPERTY(QVariantList judgeRows READ judgeRows NOTIFY changed)
    Q_PROPERTY(QVariantList participantRows READ participantRows NOTIFY changed)

public:
    // Bounds applied by setStoryAutoReplyLimit(). The upper one equals the draft's default of 20.
    static constexpr int minLimit = 2;
    static constexpr int maxLimit = 20;

    // The story is held weakly and the store by reference, so the store must outlive this object.
    // The draft is loaded here, so the properties are usable as soon as the constructor returns.
    RoleplayOptionsView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models,
                        QObject *parent = nullptr);

    const RoleplayOptionsDraft &draft() const { return m_draft; }
    const RoleplayOptionsDraft &original() const { return m_original; }
    // Replaces the whole draft with a single signal, or none if it is equal. Values are taken as
    // given; the limit is clamped in its own setter.
    void setDraft(const RoleplayOptionsDraft &draft);

    QString title() const { return m_draft.title; }
    void setTitle(const QString &value);
    QString model() const { return m_draft.model; }
    void setModel(const QString &value);
    // None reads as "", which setNarratorModel() maps back to none, so a round trip through QML
    // changes nothing.
    QString narratorModel() const { return m_draft.narratorModel.value_or(QString()); }
    void setNarratorModel(const QString &value);
    QString judgeModel() const { return m_draft.judgeModel.value_or(QString()); }
    void setJudgeModel(const QString &value);
    bool storyMode() const { return m_draft.storyMode; }
    void setStoryMode(bool value);
    QString replyStrategy() const { return RoleplayEnum::rawValue(m_draft.replyStrategy); }
    // Takes the raw text of the enum; unknown text is ignored.
    void setReplyStrategy(const QString &raw);
    QString replyLength() const { return RoleplayEnum::rawValue(m_draft.replyLength); }
    void setReplyLength(const QString &raw);
    int storyAutoReplyLimit() const { return m_draft.storyAutoReplyLimit; }
    // Kept within 2…20 whatever is asked.
    void setStoryAutoReplyLimit(int value);
    QString chapterTitle() const { return m_draft.chapterTitle; }
    void setChapterTitle(const QString &value);
    QString scenario() const { return m_draft.scenario; }
    void setScenario(const QString &value);
    QString worldInfo() const { return m_draft.worldInfo; }
    void setWorldInfo(const QString &value);
    QString authorNote() const { return m_draft.authorNote; }
    void setAuthorNote(const QString &value);
    bool affectionEnabled() const { return m_draft.affectionEnabled; }
    void setAffectionEnabled(bool value);

    // Compares contents and keeps no edit flag, so changing "Harbour" to "Harbor" and back makes
    // the sheet clean again.
    bool isDirty() const { return !(m_draft == m_original); }
    bool isSaving() const { return m_isSaving; }
    // Needs a living story that has a record and is not busy, and no save in progress.
    bool canSave() const;
    // None means no error; errorTextValue() flattens that to "" for QML.
    std::optional<QString> errorText() const { return m_errorText; }
    QString errorTextValue() const { return m_errorText.value_or(QString()); }
    bool showingDiscardConfirm() const { return m_showingDiscardConfirm; }
    void setShowingDiscardConfirm(bool showing);

    QList<ModelOption> modelOptions() const;
    // True when nothing is offered and the draft names no model either; a story with a model set
    // still gets its row.
    bool showsNoModels() const;
    // The row lists are built anew on each read from the current model groups and draft.
    QVariantList modelRows() const;
    QVariantList narratorRows() const;
    QVariantList judgeRows() const;
    QVariantList participantRows() const;

    // Sends the draft; closes on success, keeps every edit and shows the error on failure.
    Q_INVOKABLE void save();
    // Closes at once on a clean draft, else asks through the discard confirmation.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismissError();

signals:
    // Notifies for all properties at once, so one keystroke makes bindings read the row lists
    // again as well.
    void changed();
    void closeRequested();
    // A save ended (successful or not); for tests and the sheet's spinner.
    void saveFinished();

private:
    // Common path of the field setters: copy, change, then setDraft().
    void edit(const std::function<void(RoleplayOptionsDraft &)> &change);
    void storyRecordChanged();
    QVariantList optionalModelRows(const std::optional<QString> &current) const;
    // save() passes exactly one of the two: the returned record or the error text.
    void finishSave(const std::optional<RoleplaySession> &session, const std::optional<QString> &error);

    // Becomes null when the story is destroyed, so code has to test it before use.
    QPointer<RoleplayStory> m_story;
    RoleplayStore &m_store;
    RoleplayModelSource m_models;
    RoleplayOptionsDraft m_draft;
    // The draft as last loaded or saved; isDirty() and the narrator rule of saveBody() compare
    // against it.
    RoleplayOptionsDraft m_original;
    // The last record seen, used to tell a real change from a repeated signal.
    std::optional<RoleplaySession> m_loadedRecord;
    // True from save() until finishSave(); meanwhile it blocks another save, cancel() and
    // reloading.
    bool m_isSaving = false;
    std::optional<QString> m_errorText;
    bool m_showingDiscardConfirm = false;
};

} // namespace halvern
