#pragma once

#include "platform/async/TaskHandle.h"

#include <QHash>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <optional>

namespace halvern {

// The agent runs in progress, one per conversation, shared by every chat screen: a run keeps
// going and stays stoppable while the user looks elsewhere. Holds task handles, never the work;
// the run removes its own entry when it ends. Main thread only.
class ChatGenerationRegistry : public QObject {
    Q_OBJECT
public:
    ChatGenerationRegistry() = default;
    static ChatGenerationRegistry &shared();

    // Registers the run of a conversation and the reply it writes. A run already registered is
    // asked to cancel (not awaited) and replaced.
    void start(const QUuid &conversationID, const QUuid &messageID, const TaskHandle &task);
    // Removes the entries when `messageID` is the registered one (or none is registered), so a
    // superseded run leaves its successor alone.
    void finish(const QUuid &conversationID, const QUuid &messageID);
    // Asks the conversation's run to stop; its entry stays until that run finishes.
    void cancel(const QUuid &conversationID);
    // Stops every run as the stop button does and runs the event loop until each has finished
    // (its reply written and saved whole) or `limit` has passed. For the application's quit,
    // while the stores are still open.
    void stopAllAndWait(std::chrono::milliseconds limit);

    bool isGenerating(const QUuid &conversationID) const { return m_tasks.contains(conversationID); }
    std::optional<QUuid> generatingMessageID(const QUuid &conversationID) const;
    std::optional<TaskHandle> task(const QUuid &conversationID) const;
    // Whether any conversation has a registered run.
    bool hasRunningTask() const { return !m_tasks.isEmpty(); }
    QList<QUuid> generatingConversations() const { return m_tasks.keys(); }

signals:
    // A run was registered or removed (the conversation's entry in the task map changed).
    void tasksChanged(const QUuid &conversationID);
    void messageIDsChanged(const QUuid &conversationID);

private:
    QHash<QUuid, TaskHandle> m_tasks;
    QHash<QUuid, QUuid> m_messageIDs;
};

} // namespace halvern
