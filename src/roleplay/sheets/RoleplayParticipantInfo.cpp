/*
 * Answers a participant sheet from the inputs it was made with and the store's current roles.
 * Likes and dislikes are looked up anew on each read, so a change of the roles needs only a signal
 * here. A presence change runs through a callback from the inputs, then the away reason and busy
 * flag are read again. The nickname lives as a draft from appear() until finish() emits it, and
 * then only if it was edited.
 */
#include "roleplay/sheets/RoleplayParticipantInfo.h"

#include "platform/async/LaunchFor.h"
#include "roleplay/store/RoleplayStore.h"

namespace halvern {

RoleplayParticipantInfo::RoleplayParticipantInfo(Inputs inputs, RoleplayStore &store, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_store(store)
{
    connect(&store, &RoleplayStore::rolesChanged, this, &RoleplayParticipantInfo::preferencesChanged);
}

std::pair<QString, QString> RoleplayParticipantInfo::preferences(const RoleplayParticipant &participant,
                                                                 const QList<RoleCard> &roles)
{
    const QString source = jsonString("sourceCharacterId", participant.raw);
    if (!source.isEmpty())
        for (const RoleCard &role : roles)
            if (jsonString("id", role.raw) == source) {
                // The two texts are taken as a pair: a role with likes "tea" and no dislikes gives
                // ("tea", ""), even when the participant's own copy has dislikes.
                if (!role.likes().isEmpty() || !role.dislikes().isEmpty())
                    return {role.likes(), role.dislikes()};
                // The matching role has neither text, so the participant's own copy is used.
                break;
            }
    return {jsonString("likes", participant.raw), jsonString("dislikes", participant.raw)};
}

QString RoleplayParticipantInfo::likes() const
{
    return preferences(m_inputs.participant, m_store.roles()).first;
}

QString RoleplayParticipantInfo::dislikes() const
{
    return preferences(m_inputs.participant, m_store.roles()).second;
}

QString RoleplayParticipantInfo::genderKey() const
{
    const QString gender = jsonString("gender", m_inputs.participant.raw);
    // The match is exact: "male" gives "roleplay.gender.male", while "Male" or an absent value
    // gives an empty key.
    for (const char *known : {"male", "female", "tg"})
        if (gender == QLatin1String(known))
            return QStringLiteral("roleplay.gender.") + gender;
    return {};
}

void RoleplayParticipantInfo::setPresenceReason(const QString &reason)
{
    if (m_presenceReason == reason)
        return;
    m_presenceReason = reason;
    emit presenceChanged();
}

void RoleplayParticipantInfo::refreshPresence()
{
    // Both callbacks are optional; without one, the value given at construction stays.
    if (m_inputs.currentAbsentReason)
        m_inputs.absentReason = m_inputs.currentAbsentReason();
    if (m_inputs.storyBusy)
        m_inputs.isBusy = m_inputs.storyBusy();
    emit presenceChanged();
}

QCoro::Task<> RoleplayParticipantInfo::submitPresence(bool leave)
{
    // While one change is under way, a second call returns without sending anything.
    if (!m_inputs.changePresence || m_presenceWorking)
        co_return;
    const QString reason = m_presenceReason.trimmed();
    m_presenceWorking = true;
    emit presenceChanged();
    QPointer<RoleplayParticipantInfo> self(this);
    QCoro::Task<bool> changing = m_inputs.changePresence(leave, reason);
    const bool done = co_await std::move(changing);
    // The sheet may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    // A failure keeps the typed reason for another try; the screen reports why.
    if (done)
        m_presenceReason.clear();
    m_presenceWorking = false;
    refreshPresence();
}

void RoleplayParticipantInfo::runSubmitPresence(bool leave)
{
    launchFor(this, [leave](RoleplayParticipantInfo &info) { return info.submitPresence(leave); },
              QStringLiteral("participant presence"));
}

void RoleplayParticipantInfo::setNicknameDraft(const QString &draft)
{
    if (m_nicknameDraft == draft)
        return;
    m_nicknameDraft = draft;
    // The mark stays once set: typing a letter and deleting it again still counts as an edit.
    m_nicknameEdited = true;
    emit nicknameDraftChanged();
}

void RoleplayParticipantInfo::appear()
{
    m_nicknameDraft = m_inputs.nickname.value_or(QString());
    m_nicknameEdited = false;
    // A sheet shown again may hand its nickname back again.
    m_finished = false;
    emit nicknameDraftChanged();
    if (m_inputs.album)
        m_inputs.album->startLoad();
}

void RoleplayParticipantInfo::finish()
{
    // Handing back an untouched draft could overwrite a nickname the service gave meanwhile.
    if (m_finished)
        return;
    m_finished = true;
    if (m_inputs.takesNickname && m_nicknameEdited)
        emit saveNickname(m_nicknameDraft);
}

} // namespace halvern
