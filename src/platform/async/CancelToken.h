#pragma once

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace halvern {

// Thrown when a task stops because it was cancelled; never an error or a timeout.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

namespace detail {
class CancelState : public QObject {
    Q_OBJECT
public:
    std::atomic<bool> cancelled{false};
signals:
    void cancelRequested();
};
} // namespace detail

// A shared cancellation flag handed to every awaitable operation. Copies share one state;
// cancel() is sticky and emits once, so waiting operations wake up and throw Cancelled.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws Cancelled when the token was cancelled.
    void throwIfCancelled() const;

    // Runs `fn` once when the token is cancelled (immediately if it already is).
    // The connection ends with `context`.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> fn) const;

    // The object whose cancelRequested() signal fires on cancel, for co_await on the signal.
    detail::CancelState *state() const { return m_state.get(); }

    // A token that is cancelled when this one is, and can also be cancelled on its own.
    CancelToken child() const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<detail::CancelState> m_state;
};

} // namespace halvern
