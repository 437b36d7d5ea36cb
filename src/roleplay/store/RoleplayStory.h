#pragma once

#include "platform/async/TaskHandle.h"
#include "roleplay/RoleplaySession.h"

#include <QObject>

#include <optional>

namespace halvern {

// The live state of one story, shared by every screen that shows it. The library store keeps
// one per session id. Main thread only; every setter stores an equal value without notifying.
class RoleplayStory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sessionID READ sessionID CONSTANT)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(bool isProxyRunning READ isProxyRunning NOTIFY isProxyRunningChanged)
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY isPreparingChanged)

public:
    RoleplayStory(QString sessionID, std::optional<RoleplaySession> session, QObject *parent = nullptr);

    QString sessionID() const { return m_sessionID; }
    const std::optional<RoleplaySession> &session() const { return m_session; }
    void setSession(const std::optional<RoleplaySession> &session);

    bool isGenerating() const { return m_isGenerating; }
    void setGenerating(bool generating);
    bool isProxyRunning() const { return m_isProxyRunning; }
    void setProxyRunning(bool running);
    bool isPreparing() const { return m_isPreparing; }
    // Setting true moves changeSerial every time, also when it already was true, so a load
    // started before drops its result.
    void setPreparing(bool preparing);
    // A turn, act-for-me or a player line is in progress.
    bool isBusy() const { return m_isGenerating || m_isProxyRunning || m_isPreparing; }

    qint64 changeSerial() const { return m_changeSerial; }
    // Called when a turn starts.
    void bumpChangeSerial() { ++m_changeSerial; }

    // The running stream; cancelling it stops the turn.
    const std::optional<TaskHandle> &task() const { return m_task; }
    void setTask(std::optional<TaskHandle> task) { m_task = std::move(task); }

signals:
    void sessionChanged();
    void isGeneratingChanged();
    void isProxyRunningChanged();
    void isPreparingChanged();

private:
    const QString m_sessionID;
    std::optional<RoleplaySession> m_session;
    bool m_isGenerating = false;
    bool m_isProxyRunning = false;
    bool m_isPreparing = false;
    qint64 m_changeSerial = 0;
    std::optional<TaskHandle> m_task;
};

} // namespace halvern
