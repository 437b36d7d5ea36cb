#pragma once

#include "platform/async/CancelToken.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace halvern {

namespace detail {
class TaskState : public QObject {
    Q_OBJECT
public:
    CancelToken token;
    bool finished = false;
signals:
    void didFinish();
};
} // namespace detail

// What a registry keeps of a detached run: cancel it and learn when it ended.
// Copies share one run; the run keeps its own state alive, so a handle never dangles.
class TaskHandle {
public:
    TaskHandle();

    void cancel() const { m_state->token.cancel(); }
    bool isFinished() const { return m_state->finished; }
    bool isCancelled() const { return m_state->token.isCancelled(); }
    CancelToken token() const { return m_state->token; }

    // Suspends until the run has ended (at once when it already has).
    QCoro::Task<> waitFinished() const;
    // Calls `fn` once when the run ends (at once when it already has).
    void onFinished(QObject *context, std::function<void()> fn) const;

    bool operator==(const TaskHandle &other) const { return m_state == other.m_state; }

private:
    friend TaskHandle launchDetached(std::function<QCoro::Task<>(CancelToken)>, QString);
    std::shared_ptr<detail::TaskState> m_state;
};

// Starts `body` as a run that outlives its caller. Cancelled ends it quietly; any other
// exception is written to the log with `name`, never lost.
TaskHandle launchDetached(std::function<QCoro::Task<>(CancelToken)> body, QString name = {});

} // namespace halvern
