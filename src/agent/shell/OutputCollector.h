#pragma once

#include "agent/shell/OutputPipe.h"

#include <QByteArray>

#include <memory>
#include <mutex>

#include <sys/types.h>

namespace halvern {

// The combined output of one shell call with a fixed memory bound: the first 64 KiB and, of
// the rest, the latest 64 KiB (up to 128 KiB between snapshots), counting what was cut.
// Filled by the pipe's reader thread and read by the shell tool; every access takes `lock`.
class OutputCollector {
public:
    static constexpr qsizetype limit = 65536;

    struct Snapshot {
        Snapshot(QByteArray head, QByteArray tail, qint64 dropped)
            : head(std::move(head)), tail(std::move(tail)), dropped(dropped) {}
        QByteArray head;
        QByteArray tail;
        qint64 dropped = 0;
    };

    // Call with `lock` held.
    void append(const QByteArray &chunk);
    // Call with `lock` held. Trims the tail to its last 64 KiB; the result does not depend on
    // how the output was split into chunks.
    Snapshot snapshot();
    bool finished() const { return m_finished; }
    void markFinished() { m_finished = true; }

    // A pipe handler that fills `collector` and marks it finished at the end of output.
    static OutputPipe::Handler handlerFor(std::shared_ptr<OutputCollector> collector);

    std::mutex lock;

private:
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_dropped = 0;
    bool m_finished = false;
};

// Keeps reading `pipe` in the background, discarding what arrives, until the last process
// holding its write end closes it; returns at once. The pipe stays in a process-wide registry
// until then, with the process group (0: none) whose members still hold it.
void drainInBackground(const std::shared_ptr<OutputPipe> &pipe, pid_t group = 0);
// How many pipes the registry holds (for tests and diagnostics).
int drainingPipeCount();
// Sends SIGKILL to the groups whose output is still being drained, so background processes
// of shell commands do not outlive the application; for its shutdown.
void endDrainingGroups();

} // namespace halvern
