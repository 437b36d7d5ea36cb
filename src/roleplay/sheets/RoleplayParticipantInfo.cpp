#include "roleplay/sheets/RoleplayParticipantInfo.h"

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
                if (!role.likes().isEmpty() || !role.dislikes().isEmpty())
                    return {role.likes(), role.dislikes()};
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
    for (const char *known : {"male", "female", "tg"})
        if (gender == QLatin1String(known))
            return QStringLiteral("roleplay.gender.") + gender;
    return {};
}

void RoleplayParticipantInfo::setNicknameDraft(const QString &draft)
{
    if (m_nicknameDraft == draft)
        return;
    m_nicknameDraft = draft;
    m_nicknameEdited = true;
    emit nicknameDraftChanged();
}

void RoleplayParticipantInfo::appear()
{
    m_nicknameDraft = m_inputs.nickname.value_or(QString());
    m_nicknameEdited = false;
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
