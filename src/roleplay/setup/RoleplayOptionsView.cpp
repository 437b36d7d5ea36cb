/*
 * Holds the state behind the options sheet: an edited draft, the baseline it is compared with, and
 * the last record seen from the story. Setters pass through edit() and setDraft(), which announce
 * a change when the draft really differs. save() builds the body from draft and baseline, sends it
 * in a detached task, and finishSave() ends the attempt on either outcome. Record changes from the
 * story reload the draft unless it has edits or a save is under way.
 */
#include "RoleplayOptionsView.h"

#include "platform/async/TaskHandle.h"
#include "platform/errors/LocalizedError.h"
#include "platform/i18n/Localization.h"
#include "roleplay/RoleplayModelRelay.h"
#include "roleplay/RoleplayParticipant.h"
#include "roleplay/store/RoleplaySessionUpdate.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

#include <QVariantMap>

namespace halvern {

namespace {

// The property text "" means none; this is the inverse of the value_or(QString()) in the getters.
std::optional<QString> optionalID(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// m_original copies m_draft, which works because m_draft is declared first in the class and
// members initialise in declaration order.
RoleplayOptionsView::RoleplayOptionsView(RoleplayStory &story, RoleplayStore &store, RoleplayModelSource models,
                                         QObject *parent)
    : QObject(parent), m_story(&story), m_store(store), m_models(std::move(models)),
      m_draft(RoleplayOptionsDraft::load(story.session())), m_original(m_draft), m_loadedRecord(story.session())
{
    connect(&story, &RoleplayStory::sessionChanged, this, &RoleplayOptionsView::storyRecordChanged);
    // canSave() depends on the story's busy state, so these three signals are passed on as
    // changed() to have it read again.
    connect(&story, &RoleplayStory::isGeneratingChanged, this, &RoleplayOptionsView::changed);
    connect(&story, &RoleplayStory::isProxyRunningChanged, this, &RoleplayOptionsView::changed);
    connect(&story, &RoleplayStory::isPreparingChanged, this, &RoleplayOptionsView::changed);
}

void RoleplayOptionsView::storyRecordChanged()
{
    if (!m_story)
        return;
    const std::optional<RoleplaySession> record = m_story->session();
    // An equal record cannot alter the draft. This is also the path for a record finishSave() has
    // already adopted.
    if (record == m_loadedRecord) {
        emit changed();
        return;
    }
    m_loadedRecord = record;
    // Edits in progress win over a change from elsewhere; a clean sheet follows it.
    if (isDirty() || m_isSaving) {
        emit changed();
        return;
    }
    // Draft and baseline move together, so the sheet is still clean after following the new
    // record.
    m_draft = RoleplayOptionsDraft::load(record);
    m_original = m_draft;
    emit changed();
}

// The change is applied to a copy so that setDraft() can compare old and new; editing m_draft in
// place would leave nothing to compare and the signal would be lost.
void RoleplayOptionsView::edit(const std::function<void(RoleplayOptionsDraft &)> &change)
{
    RoleplayOptionsDraft next = m_draft;
    change(next);
    setDraft(next);
}

void RoleplayOptionsView::setDraft(const RoleplayOptionsDraft &draft)
{
    // Writing back the value already held emits nothing, which keeps two-way property bindings
    // from looping.
    if (m_draft == draft)
        return;
    m_draft = draft;
    emit changed();
}

void RoleplayOptionsView::setTitle(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.title = value; });
}

void RoleplayOptionsView::setModel(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.model = value; });
}

void RoleplayOptionsView::setNarratorModel(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.narratorModel = optionalID(value); });
}

void RoleplayOptionsView::setJudgeModel(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.judgeModel = optionalID(value); });
}

void RoleplayOptionsView::setStoryMode(bool value)
{
    edit([&](RoleplayOptionsDraft &d) { d.storyMode = value; });
}

void RoleplayOptionsView::setReplyStrategy(const QString &raw)
{
    // Text that matches no strategy leaves the draft as it was and emits nothing.
    if (const auto strategy = RoleplayEnum::fromRaw<RoleplayReplyStrategy>(raw))
        edit([&](RoleplayOptionsDraft &d) { d.replyStrategy = *strategy; });
}

void RoleplayOptionsView::setReplyLength(const QString &raw)
{
    if (const auto length = RoleplayEnum::fromRaw<RoleplayReplyLength>(raw))
        edit([&](RoleplayOptionsDraft &d) { d.replyLength = *length; });
}

void RoleplayOptionsView::setStoryAutoReplyLimit(int value)
{
    // Asking for 0 stores 2, asking for 50 stores 20, and 7 stays 7.
    edit([&](RoleplayOptionsDraft &d) { d.storyAutoReplyLimit = std::clamp(value, minLimit, maxLimit); });
}

void RoleplayOptionsView::setChapterTitle(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.chapterTitle = value; });
}

void RoleplayOptionsView::setScenario(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.scenario = value; });
}

void RoleplayOptionsView::setWorldInfo(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.worldInfo = value; });
}

void RoleplayOptionsView::setAuthorNote(const QString &value)
{
    edit([&](RoleplayOptionsDraft &d) { d.authorNote = value; });
}

void RoleplayOptionsView::setAffectionEnabled(bool value)
{
    edit([&](RoleplayOptionsDraft &d) { d.affectionEnabled = value; });
}

// A clean draft may be saved too, as isDirty() is not consulted. m_story is tested before it is
// dereferenced because the story can be destroyed while the sheet is open.
bool RoleplayOptionsView::canSave() const
{
    return !m_isSaving && m_story && !m_story->isBusy() && m_story->session().has_value();
}

void RoleplayOptionsView::setShowingDiscardConfirm(bool showing)
{
    if (m_showingDiscardConfirm == showing)
        return;
    m_showingDiscardConfirm = showing;
    emit changed();
}

// --- pickers and participants

QList<ModelOption> RoleplayOptionsView::modelOptions() const
{
    return RoleplayModelPickerOptions::options(m_models.groups());
}

bool RoleplayOptionsView::showsNoModels() const
{
    return modelOptions().isEmpty() && m_draft.model.isEmpty();
}

// A current model that the groups do not offer gets a row of its own in front, so the picker still
// has an entry for the selection. With no model set, that row is labelled with a dash.
QVariantList RoleplayOptionsView::modelRows() const
{
    const QList<RoleplayModelGroup> groups = m_models.groups();
    QVariantList leading;
    if (!RoleplayModelPickerOptions::offers(groups, m_draft.model)) {
        const QString label =
            m_draft.model.isEmpty() ? QStringLiteral("\u2014") : RoleplayModelRelay::displayName(m_draft.model);
        leading.append(RoleplayModelPickerOptions::row(m_draft.model, label));
    }
    return RoleplayModelPickerOptions::rows(groups, leading);
}

// The first row carries an empty id, which the narrator and judge setters turn back into none. A
// chosen model that is no longer offered follows it, ahead of the groups.
QVariantList RoleplayOptionsView::optionalModelRows(const std::optional<QString> &current) const
{
    const QList<RoleplayModelGroup> groups = m_models.groups();
    QVariantList leading{
        RoleplayModelPickerOptions::row(QString(), localized(QStringLiteral("roleplay.setup.sameAsModel")))};
    if (current && !RoleplayModelPickerOptions::offers(groups, *current))
        leading.append(RoleplayModelPickerOptions::row(*current, RoleplayModelRelay::displayName(*current)));
    return RoleplayModelPickerOptions::rows(groups, leading);
}

QVariantList RoleplayOptionsView::narratorRows() const
{
    return optionalModelRows(m_draft.narratorModel);
}

QVariantList RoleplayOptionsView::judgeRows() const
{
    return optionalModelRows(m_draft.judgeModel);
}

// The detail text is the participant's appearance, or the prompt when the appearance is empty.
// Without a story or a record the list is empty.
QVariantList RoleplayOptionsView::participantRows() const
{
    QVariantList rows;
    if (!m_story || !m_story->session())
        return rows;
    for (const RoleplayParticipant &entry : RoleplaySession::participants(m_story->session()->roleplayConfig())) {
        const QString appearance = jsonString("appearance", entry.raw);
        rows.append(QVariantMap{{"id", entry.id()},
                                {"name", entry.name()},
                                {"avatar", entry.avatar()},
                                {"isUser", entry.isUser()},
                                {"detail", appearance.isEmpty() ? entry.prompt() : appearance}});
    }
    return rows;
}

// --- actions

void RoleplayOptionsView::save()
{
    if (!canSave())
        return;
    // A copy of the record, taken now, so the body is built from one consistent state.
    const RoleplaySession record = *m_story->session();
    JSONObject fields = m_draft.saveBody(m_original, record);
    // Set before the task is launched, so a second save() stops at canSave() and a record arriving
    // meanwhile does not replace the draft.
    m_isSaving = true;
    emit changed();
    // Sheet and story may both be destroyed during the wait; these pointers then read as null. The
    // store is held by a plain pointer and has to outlive the request.
    QPointer<RoleplayOptionsView> self(this);
    QPointer<RoleplayStory> story = m_story;
    RoleplayStore *store = &m_store;
    const QString sessionID = m_story->sessionID();
    launchDetached(
        [self, story, store, sessionID, fields](CancelToken) -> QCoro::Task<> {
            std::optional<RoleplaySession> updated;
            std::optional<QString> error;
            try {
                // A closed sheet's save still reaches the story and the library.
                QCoro::Task<RoleplaySession> sending = updateStorySession(*store, story, sessionID, fields);
                updated = co_await std::move(sending);
            } catch (...) {
                // The failure is turned into text here so that both outcomes reach finishSave(),
                // the one place that clears m_isSaving.
                error = describeError(std::current_exception());
            }
            if (self)
                self->finishSave(updated, error);
        },
        QStringLiteral("story options save"));
}

// A null `error` on success also clears the message of an earlier failed attempt.
void RoleplayOptionsView::finishSave(const std::optional<RoleplaySession> &session, const std::optional<QString> &error)
{
    m_isSaving = false;
    m_errorText = error;
    // The saved draft becomes the baseline, so isDirty() is already false when closeRequested()
    // goes out. After a failure the baseline stays and the edits still count as changes.
    if (session) {
        m_loadedRecord = session;
        m_original = m_draft;
    }
    emit changed();
    emit saveFinished();
    if (session)
        emit closeRequested();
}

void RoleplayOptionsView::cancel()
{
    // Ignored while a save is out; finishSave() closes the sheet or shows the error.
    if (m_isSaving)
        return;
    if (isDirty())
        setShowingDiscardConfirm(true);
    else
        emit closeRequested();
}

void RoleplayOptionsView::dismissError()
{
    if (!m_errorText)
        return;
    m_errorText.reset();
    emit changed();
}

} // namespace halvern
