#include "roleplay/store/RoleplayStory.h"

namespace halvern {

RoleplayStory::RoleplayStory(QString sessionID, std::optional<RoleplaySession> session, QObject *parent)
    : QObject(parent), m_sessionID(std::move(sessionID)), m_session(std::move(session))
{
}

void RoleplayStory::setSession(const std::optional<RoleplaySession> &session)
{
    if (m_session == session)
        return;
    m_session = session;
    emit sessionChanged();
}

void RoleplayStory::setGenerating(bool generating)
{
    if (m_isGenerating == generating)
        return;
    m_isGenerating = generating;
    emit isGeneratingChanged();
}

void RoleplayStory::setProxyRunning(bool running)
{
    if (m_isProxyRunning == running)
        return;
    m_isProxyRunning = running;
    emit isProxyRunningChanged();
}

void RoleplayStory::setPreparing(bool preparing)
{
    if (preparing)
        ++m_changeSerial;
    if (m_isPreparing == preparing)
        return;
    m_isPreparing = preparing;
    emit isPreparingChanged();
}

} // namespace halvern
