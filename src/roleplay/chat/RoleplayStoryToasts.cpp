/*
 * Turns a story's notices into plain maps for the views and takes them out of the story once their
 * time is up. A notice signal leads to onNoticeChanged, which tells the views and starts a
 * detached wait for a notice id it is not yet timing; when the wait ends, clearNotice removes the
 * notice through the story's setter. The slots of m_expiries, one per kind, tie a wait to the id
 * it was started for. The map getters read the story directly and keep no copy.
 */
#include "RoleplayStoryToasts.h"

#include "platform/async/Time.h"
#include "roleplay/store/RoleplayStore.h"
#include "roleplay/store/RoleplayStory.h"

namespace halvern {

int RoleplayStoryToasts::lifetimeMs(Kind kind)
{
    switch (kind) {
    case Kind::newCharacter: return 3500;
    case Kind::presence: return 3000;
    case Kind::stageEvent: return 4000;
    case Kind::affection: return 2500;
    }
    // Reached only by a value outside the four kinds. The switch has no default, so a compiler can
    // warn when a new kind lacks its case.
    return 3000;
}

RoleplayStoryToasts::RoleplayStoryToasts(RoleplayStory &story, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_story(&story), m_sleeper(sleeper)
{
    // With `this` as context the connections end together with this object, so no later signal
    // calls into a destroyed one.
    const auto watch = [this, &story](auto signal, Kind kind) {
        connect(&story, signal, this, [this, kind] { onNoticeChanged(kind); });
    };
    watch(&RoleplayStory::newCharacterNoticeChanged, Kind::newCharacter);
    watch(&RoleplayStory::presenceNoticeChanged, Kind::presence);
    watch(&RoleplayStory::stageEventNoticeChanged, Kind::stageEvent);
    watch(&RoleplayStory::affectionNoticeChanged, Kind::affection);
    // Notices already shown when the screen opens get their lifetime from now.
    for (Kind kind : {Kind::newCharacter, Kind::presence, Kind::stageEvent, Kind::affection})
        onNoticeChanged(kind);
}

// The waits are detached and do not end with this object by themselves; cancelling spares them the
// rest of their lifetime.
RoleplayStoryToasts::~RoleplayStoryToasts()
{
    for (const std::optional<Expiry> &expiry : m_expiries)
        if (expiry)
            expiry->task.cancel();
}

// A destroyed story and an absent notice both give an empty optional, so callers need a single
// test.
std::optional<QUuid> RoleplayStoryToasts::noticeID(Kind kind) const
{
    if (!m_story)
        return std::nullopt;
    switch (kind) {
    case Kind::newCharacter:
        return m_story->newCharacterNotice() ? std::optional(m_story->newCharacterNotice()->id) : std::nullopt;
    case Kind::presence:
        return m_story->presenceNotice() ? std::optional(m_story->presenceNotice()->id) : std::nullopt;
    case Kind::stageEvent:
        return m_story->stageEventNotice() ? std::optional(m_story->stageEventNotice()->id) : std::nullopt;
    case Kind::affection:
        return m_story->affectionNotice() ? std::optional(m_story->affectionNotice()->id) : std::nullopt;
    }
    return std::nullopt;
}

void RoleplayStoryToasts::clearNotice(Kind kind, const QUuid &id)
{
    // Only the notice the expiry was started for: a newer one keeps its own lifetime.
    if (!m_story || noticeID(kind) != id)
        return;
    switch (kind) {
    case Kind::newCharacter: m_story->setNewCharacterNotice(std::nullopt); break;
    case Kind::presence: m_story->setPresenceNotice(std::nullopt); break;
    case Kind::stageEvent: m_story->setStageEventNotice(std::nullopt); break;
    case Kind::affection: m_story->setAffectionNotice(std::nullopt); break;
    }
}

void RoleplayStoryToasts::onNoticeChanged(Kind kind)
{
    // Sent before the early return below, because a notice that has just gone must reach the views
    // too.
    emit changed();
    const std::optional<QUuid> id = noticeID(kind);
    // The enum value is the slot index (stageEvent is 2), so a fifth kind needs a larger array.
    std::optional<Expiry> &expiry = m_expiries[size_t(kind)];
    // A repeated signal for the id already being timed leaves its wait running and does not
    // prolong the toast. When the notice is gone, the old wait later finds no matching id and
    // clears nothing.
    if (!id || (expiry && expiry->id == *id))
        return;
    if (expiry)
        expiry->task.cancel();
    // The task gets copies and a guarded pointer instead of `this`, since it may resume after this
    // object is destroyed. The sleeper is a raw pointer and has to outlive the wait.
    Sleeper *sleeper = &m_sleeper;
    QPointer<RoleplayStoryToasts> self(this);
    const QUuid noticeId = *id;
    const auto lifetime = std::chrono::milliseconds(lifetimeMs(kind));
    TaskHandle task = launchDetached(
        [self, sleeper, kind, noticeId, lifetime](CancelToken cancel) -> QCoro::Task<> {
            try {
                QCoro::Task<> waiting = sleeper->sleep(lifetime, cancel);
                co_await std::move(waiting);
            } catch (...) {
                // A cancelled wait ends early; the notice is still cleared only when it is
                // the one this wait was for.
            }
            if (self)
                self->clearNotice(kind, noticeId);
        },
        QStringLiteral("story toast expiry"));
    expiry = Expiry{noticeId, task};
}

QVariantMap RoleplayStoryToasts::newCharacter() const
{
    if (!m_story || !m_story->newCharacterNotice())
        return {};
    return {{"name", m_story->newCharacterNotice()->name}};
}

QVariantMap RoleplayStoryToasts::presence() const
{
    if (!m_story || !m_story->presenceNotice())
        return {};
    const RoleplayStory::PresenceNotice &notice = *m_story->presenceNotice();
    QString key;
    QVariantList args{notice.name};
    // The reason affects the text only when someone leaves: "Mira" leaving with the reason "tired"
    // gives leftToastReason with the arguments "Mira", "tired"; without a reason, leftToast with
    // "Mira" alone. The order of the arguments must fit the placeholders of the text.
    if (!notice.leave) {
        key = QStringLiteral("roleplay.presence.returnedToast");
    } else if (!notice.reason.isEmpty()) {
        key = QStringLiteral("roleplay.presence.leftToastReason");
        args.append(notice.reason);
    } else {
        key = QStringLiteral("roleplay.presence.leftToast");
    }
    return {{"name", notice.name}, {"leave", notice.leave}, {"reason", notice.reason}, {"textKey", key}, {"args", args}};
}

QVariantMap RoleplayStoryToasts::stageEvent() const
{
    if (!m_story || !m_story->stageEventNotice())
        return {};
    const RoleplayStory::StageEventNotice &notice = *m_story->stageEventNotice();
    return {{"name", notice.name},
            {"stage", RoleplayAffection::rawValue(notice.stage)},
            {"nickname", notice.nickname.value_or(QString())}};
}

QVariantMap RoleplayStoryToasts::affection() const
{
    if (!m_story || !m_story->affectionNotice())
        return {};
    const RoleplayStory::AffectionNotice &notice = *m_story->affectionNotice();
    return {{"name", notice.name},
            {"delta", int(notice.delta)},
            {"value", int(notice.value)},
            {"newStage", notice.newStage ? RoleplayAffection::rawValue(*notice.newStage) : QString()}};
}

} // namespace halvern
