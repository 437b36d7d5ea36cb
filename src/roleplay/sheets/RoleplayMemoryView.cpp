/*
 * Backs the editing of a story's summary and its list of memories. Edits change local copies first
 * and go to the store through sendUpdate, which keeps the saving flag and the error text for both
 * kinds of save. Changes arriving from the story are merged by onStoryChanged, which compares them
 * with the last stored values seen. Summarizing and closing first save what is still pending and
 * stop if that save fails.
 */
#include "roleplay/sheets/RoleplayMemoryView.h"

#include "platform/async/LaunchFor.h"
#include "platform/errors/LocalizedError.h"
#include "roleplay/store/RoleplaySessionUpdate.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

#include <algorithm>

namespace halvern {

RoleplayMemoryView::RoleplayMemoryView(RoleplayStory &story, RoleplayStore &store, QObject *parent)
    : QObject(parent), m_story(&story), m_store(store)
{
    // Three copies of the summary start out equal: the editor's text, the text it counts as saved,
    // and the last one seen in the story. The first two decide whether there are unsaved edits,
    // the third whether the story's own value has moved.
    m_summary = m_savedSummary = m_lastStoredSummary = storedSummary();
    m_memories = m_lastStoredMemories = storedMemories();
    connect(&story, &RoleplayStory::sessionChanged, this, &RoleplayMemoryView::onStoryChanged);
    for (auto signal : {&RoleplayStory::isGeneratingChanged, &RoleplayStory::isProxyRunningChanged,
                        &RoleplayStory::isPreparingChanged})
        connect(&story, signal, this, &RoleplayMemoryView::changed);
}

QString RoleplayMemoryView::storedSummary() const
{
    return m_story && m_story->session() ? jsonString("roleplaySummary", m_story->session()->raw) : QString();
}

QStringList RoleplayMemoryView::storedMemories() const
{
    return m_story && m_story->session() ? jsonStrings("roleplayMemories", m_story->session()->raw) : QStringList();
}

void RoleplayMemoryView::setSummary(const QString &summary)
{
    if (m_summary == summary)
        return;
    m_summary = summary;
    emit changed();
}

void RoleplayMemoryView::setNewMemory(const QString &text)
{
    if (m_newMemory == text)
        return;
    m_newMemory = text;
    emit changed();
}

bool RoleplayMemoryView::hasUnsavedSummary() const
{
    // Whitespace at the ends does not count as an edit, as saveSummary trims it anyway: "Rain. "
    // against a saved "Rain." is unchanged.
    return m_summary.trimmed() != m_savedSummary.trimmed();
}

bool RoleplayMemoryView::isStoryBusy() const
{
    return m_story && m_story->isBusy();
}

bool RoleplayMemoryView::hasSession() const
{
    return m_story && m_story->session().has_value();
}

bool RoleplayMemoryView::controlsLocked() const
{
    // Without a session the stored list reads as empty, and since a save sends the whole list, one
    // made then could replace memories that were never loaded.
    return m_isSaving || m_isSummarizing || isStoryBusy() || !hasSession();
}

bool RoleplayMemoryView::writesBlocked() const
{
    return controlsLocked();
}

void RoleplayMemoryView::clearError()
{
    if (!m_errorText)
        return;
    m_errorText.reset();
    emit changed();
}

// Changes that reach the story from elsewhere: a new summary replaces only an untouched editor;
// a new list replaces the shown one unless a save of it runs.
void RoleplayMemoryView::onStoryChanged()
{
    const QString summary = storedSummary();
    const QStringList memories = storedMemories();
    // Compared with the last stored value, not the editor, so a session change that leaves the
    // summary alone does nothing here. With "A" saved and "A2" typed, an incoming "B" is noted but
    // the editor keeps "A2", which still counts as unsaved.
    if (summary != m_lastStoredSummary) {
        m_lastStoredSummary = summary;
        if (!hasUnsavedSummary() && !m_isSaving)
            m_summary = m_savedSummary = summary;
    }
    if (memories != m_lastStoredMemories) {
        m_lastStoredMemories = memories;
        // A vanished session also reads as an empty list; the check keeps the shown memories in
        // that case.
        if (!m_isSaving && hasSession())
            m_memories = memories;
    }
    emit changed();
}

QCoro::Task<std::optional<QString>> RoleplayMemoryView::sendUpdate(JSONObject fields)
{
    // Raised before the wait, so controls lock at once and onStoryChanged leaves the local copies
    // alone while the save runs.
    m_isSaving = true;
    emit changed();
    QPointer<RoleplayMemoryView> self(this);
    std::optional<QString> error;
    try {
        QCoro::Task<RoleplaySession> saving = updateStorySession(m_store, m_story, m_story->sessionID(), fields);
        co_await std::move(saving);
    } catch (...) {
        error = describeError(std::current_exception());
    }
    if (self) {
        m_isSaving = false;
        if (error)
            m_errorText = error;
        emit changed();
    }
    co_return error;
}

QCoro::Task<bool> RoleplayMemoryView::saveSummary()
{
    const QString text = m_summary.trimmed();
    JSONObject fields = JSONObject::object();
    setString(text, "roleplaySummary", fields);
    QPointer<RoleplayMemoryView> self(this);
    QCoro::Task<std::optional<QString>> sending = sendUpdate(fields);
    const std::optional<QString> error = co_await std::move(sending);
    // Success is reported even when the view is gone, so callers check their own pointer besides
    // the result.
    if (error || !self)
        co_return !error;
    m_summary = m_savedSummary = text;
    emit changed();
    co_return true;
}

void RoleplayMemoryView::runSaveSummary()
{
    launchFor(this, [](RoleplayMemoryView &view) { return view.saveSummary(); }, QStringLiteral("story summary save"));
}

// Expects m_memories to hold the new list already and sends it whole. The earlier list is taken by
// value so that it survives the wait and can be put back if the save fails.
QCoro::Task<bool> RoleplayMemoryView::saveMemories(QStringList previous)
{
    JSONObject fields = JSONObject::object();
    setStringArray(m_memories, "roleplayMemories", fields);
    QPointer<RoleplayMemoryView> self(this);
    QCoro::Task<std::optional<QString>> sending = sendUpdate(fields);
    const std::optional<QString> error = co_await std::move(sending);
    if (error && self) {
        m_memories = previous;
        emit changed();
    }
    co_return !error;
}

QCoro::Task<> RoleplayMemoryView::addMemory()
{
    const QString text = m_newMemory.trimmed();
    if (text.isEmpty() || writesBlocked())
        co_return;
    const QStringList previous = m_memories;
    m_memories.append(text);
    // The field empties at once and gets its text back if the save fails, together with the
    // rollback of the list in saveMemories.
    m_newMemory.clear();
    emit changed();
    QPointer<RoleplayMemoryView> self(this);
    QCoro::Task<bool> saving = saveMemories(previous);
    const bool saved = co_await std::move(saving);
    if (!saved && self) {
        m_newMemory = text;
        emit changed();
    }
}

void RoleplayMemoryView::runAddMemory()
{
    launchFor(this, [](RoleplayMemoryView &view) { return view.addMemory(); }, QStringLiteral("story memory add"));
}

QCoro::Task<> RoleplayMemoryView::removeMemories(QList<int> positions)
{
    if (writesBlocked())
        co_return;
    const QStringList previous = m_memories;
    // Removing from the highest position down keeps the remaining positions valid, and sorting
    // puts duplicates side by side for unique. For a, b, c, d and positions 1, 3, 1 this removes
    // 3, then 1, leaving a, c; a repeated 1 would take c as well.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (int position : std::as_const(positions))
        if (position >= 0 && position < m_memories.size())
            m_memories.removeAt(position);
    emit changed();
    QCoro::Task<bool> saving = saveMemories(previous);
    co_await std::move(saving);
}

void RoleplayMemoryView::runRemoveMemory(int position)
{
    launchFor(this, [position](RoleplayMemoryView &view) { return view.removeMemories({position}); }, QStringLiteral("story memory remove"));
}

QCoro::Task<> RoleplayMemoryView::summarizeStory()
{
    if (writesBlocked())
        co_return;
    QPointer<RoleplayMemoryView> self(this);
    // Typed text is stored first because the end of the run replaces the editor with the stored
    // summary.
    if (hasUnsavedSummary()) {
        QCoro::Task<bool> saving = saveSummary();
        const bool saved = co_await std::move(saving);
        if (!saved || !self)
            co_return;
    }
    m_isSummarizing = true;
    emit changed();
    QPointer<RoleplayStory> story = m_story;
    const QString model = story && story->session() ? jsonString("model", story->session()->raw) : QString();
    if (story) {
        QCoro::Task<> summarizing = story->summarize(model);
        co_await std::move(summarizing);
    }
    if (!self)
        co_return;
    m_isSummarizing = false;
    if (story && story->errorMessage()) {
        // The message moves from the story to this view: it is copied here and cleared there.
        m_errorText = story->errorMessage();
        story->setErrorMessage(std::nullopt);
    }
    m_summary = m_savedSummary = storedSummary();
    emit changed();
}

void RoleplayMemoryView::runSummarize()
{
    launchFor(this, [](RoleplayMemoryView &view) { return view.summarizeStory(); }, QStringLiteral("story summary run"));
}

QCoro::Task<> RoleplayMemoryView::saveAndClose()
{
    if (writesBlocked())
        co_return;
    // Text still in the entry field counts as a memory to add when closing.
    const QString pending = m_newMemory.trimmed();
    QPointer<RoleplayMemoryView> self(this);
    if (!pending.isEmpty()) {
        const QStringList previous = m_memories;
        m_memories.append(pending);
        emit changed();
        QCoro::Task<bool> saving = saveMemories(previous);
        const bool saved = co_await std::move(saving);
        if (!saved || !self)
            co_return;
        // Cleared only once stored, so a failure keeps the text; and if the summary save below
        // fails, another attempt does not add the same memory twice.
        m_newMemory.clear();
        emit changed();
    }
    if (hasUnsavedSummary()) {
        QCoro::Task<bool> saving = saveSummary();
        const bool saved = co_await std::move(saving);
        if (!saved || !self)
            co_return;
    }
    emit closeRequested();
}

void RoleplayMemoryView::runSaveAndClose()
{
    launchFor(this, [](RoleplayMemoryView &view) { return view.saveAndClose(); }, QStringLiteral("story memory save and close"));
}

} // namespace halvern
