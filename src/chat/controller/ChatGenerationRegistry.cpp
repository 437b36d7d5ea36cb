/*
 * Tracks which conversation has a run and which reply that run writes, in two maps keyed by
 * conversation. A run is entered by start() and leaves through finish(); cancelling only asks it
 * to stop, and the entry stays until the run reports back. The signals let screens and the wait at
 * quit follow these changes.
 */
#include "ChatGenerationRegistry.h"

#include <QEventLoop>
#include <QTimer>

namespace halvern {

ChatGenerationRegistry &ChatGenerationRegistry::shared()
{
    // Allocated once and not deleted, so it takes no part in the destruction of statics at exit.
    static ChatGenerationRegistry *instance = new ChatGenerationRegistry;
    return *instance;
}

void ChatGenerationRegistry::start(const QUuid &conversationID, const QUuid &messageID, const TaskHandle &task)
{
    if (auto existing = m_tasks.constFind(conversationID); existing != m_tasks.constEnd())
        existing->cancel();
    m_tasks.insert(conversationID, task);
    // Listeners still get the previous reply's id, or none, from generatingMessageID() at this
    // point; the new id is in place by messageIDsChanged.
    emit tasksChanged(conversationID);
    m_messageIDs.insert(conversationID, messageID);
    emit messageIDsChanged(conversationID);
}

void ChatGenerationRegistry::finish(const QUuid &conversationID, const QUuid &messageID)
{
    // When run A was replaced by run B, A's late finish carries A's reply id, finds B's registered
    // and returns, so B stays stoppable.
    const auto registered = m_messageIDs.constFind(conversationID);
    if (registered != m_messageIDs.constEnd() && *registered != messageID)
        return;
    if (m_tasks.remove(conversationID))
        emit tasksChanged(conversationID);
    if (m_messageIDs.remove(conversationID))
        emit messageIDsChanged(conversationID);
}

void ChatGenerationRegistry::cancel(const QUuid &conversationID)
{
    if (auto existing = m_tasks.constFind(conversationID); existing != m_tasks.constEnd())
        existing->cancel();
}

void ChatGenerationRegistry::stopAllAndWait(std::chrono::milliseconds limit)
{
    if (m_tasks.isEmpty())
        return;
    QEventLoop loop;
    // Connected before the cancels below, so an entry removed during one of them is not missed.
    connect(this, &ChatGenerationRegistry::tasksChanged, &loop, [this, &loop] {
        if (m_tasks.isEmpty())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // A copy, because a run that ends inside cancel() changes m_tasks while the loop is going.
    const QList<TaskHandle> running = m_tasks.values();
    for (const TaskHandle &task : running)
        task.cancel();
    // A run that ended inside a cancel has already removed its entry.
    if (!m_tasks.isEmpty())
        loop.exec();
}

std::optional<QUuid> ChatGenerationRegistry::generatingMessageID(const QUuid &conversationID) const
{
    const auto it = m_messageIDs.constFind(conversationID);
    if (it == m_messageIDs.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<TaskHandle> ChatGenerationRegistry::task(const QUuid &conversationID) const
{
    const auto it = m_tasks.constFind(conversationID);
    if (it == m_tasks.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace halvern
