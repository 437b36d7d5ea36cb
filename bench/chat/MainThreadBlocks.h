#pragma once

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace halvern::bench {

// Watches another process's main thread from outside and keeps its longest block: the longest
// run of millisecond samples in which the thread never slept (a save, a layout, a frame:
// whatever keeps it from the next event). A thread that sleeps gives up the processor of its
// own accord, which its count of voluntary switches shows, or is seen not running; either ends
// the run. Being taken off a processor by the scheduler does not: the thread is still busy.
// (The scheduler's CPU time is no measure here: it is brought up to date only at ticks and
// switches, so a 100 ms spin read as 6 ms.)
class MainThreadBlocks {
public:
    explicit MainThreadBlocks(qint64 pid) : m_pid(pid), m_thread([this] { run(); }) {}
    ~MainThreadBlocks() { stop(); }

    // Stops watching; the longest block seen, in milliseconds.
    double stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return double(m_longestNs) / 1e6;
    }

    struct Sample {
        bool running = false; // state R: on a processor or waiting for one
        qint64 voluntarySwitches = 0;
    };
    // The thread's state and voluntary switches from /proc; none once the process is gone.
    static std::optional<Sample> sample(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        Sample sample;
        bool sawSwitches = false;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("State:"))
                sample.running = line.mid(6).trimmed().startsWith('R');
            else if (line.startsWith("voluntary_ctxt_switches:")) {
                sample.voluntarySwitches = line.mid(24).trimmed().toLongLong();
                sawSwitches = true;
            }
        }
        return sawSwitches ? std::optional(sample) : std::nullopt;
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::optional<Sample> last = sample(m_pid);
        auto lastWall = Clock::now();
        auto runStart = lastWall;
        bool inRun = false;
        while (!m_stop && last) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::optional<Sample> now = sample(m_pid);
            const auto wall = Clock::now();
            if (!now)
                break;
            const bool busy = now->running && now->voluntarySwitches == last->voluntarySwitches;
            if (busy && !inRun) {
                // The run began after the last sample that saw the thread sleep or idle.
                runStart = lastWall;
                inRun = true;
            } else if (!busy) {
                inRun = false;
            }
            if (inRun)
                m_longestNs = std::max<qint64>(
                    m_longestNs, std::chrono::duration_cast<std::chrono::nanoseconds>(wall - runStart).count());
            last = now;
            lastWall = wall;
        }
    }

    qint64 m_pid;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longestNs{0};
    std::thread m_thread;
};

} // namespace halvern::bench
