#pragma once

#include "ThreadCpu.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace halvern::bench {

// Watches another process's main thread from outside and keeps its longest block: the longest
// stretch of millisecond samples in each of which the thread ran nearly all the time (a save,
// a layout, a frame: whatever keeps the thread from the next event). A thread that is taken off
// a processor ends the stretch, so the figure never counts waiting as work.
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
        return m_longestNs / 1e6;
    }

private:
    static constexpr double busyShare = 0.9;

    void run()
    {
        using Clock = std::chrono::steady_clock;
        qint64 lastCpu = mainThreadCpuNs(m_pid);
        auto lastWall = Clock::now();
        qint64 stretch = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const qint64 cpu = mainThreadCpuNs(m_pid);
            const auto wall = Clock::now();
            const qint64 wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - lastWall).count();
            if (cpu < 0 || wallNs <= 0)
                break;
            stretch = double(cpu - lastCpu) >= busyShare * double(wallNs) ? stretch + wallNs : 0;
            m_longestNs = std::max<qint64>(m_longestNs, stretch);
            lastCpu = cpu;
            lastWall = wall;
        }
    }

    qint64 m_pid;
    std::atomic<bool> m_stop{false};
    qint64 m_longestNs = 0;
    std::thread m_thread;
};

} // namespace halvern::bench
