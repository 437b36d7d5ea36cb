/*
 * Keeps the start and the latest part of a command's output, and lets a pipe be read on with its
 * output discarded. The pipe's reader thread fills a collector through the handler from
 * handlerFor(). drainInBackground() replaces that handler, and from then on a registry keeps the
 * pipe alive until its output ends.
 */
#include "agent/shell/OutputCollector.h"

#include <algorithm>
#include <unordered_map>

#include <csignal>

namespace halvern {

void OutputCollector::append(const QByteArray &chunk)
{
    qsizetype used = 0;
    if (m_head.size() < limit) {
        // Splits a chunk that crosses the limit: with 60000 bytes in the head, a chunk of 10000
        // puts 5536 there and 4464 in the tail.
        used = std::min(limit - m_head.size(), chunk.size());
        m_head.append(chunk.constData(), used);
    }
    if (used == chunk.size())
        return;
    m_tail.append(chunk.constData() + used, chunk.size() - used);
    // Trimming only at twice the limit avoids moving the tail's bytes on each chunk. A tail of
    // 132000 bytes is cut to 65536 and adds 66464 to the dropped count.
    if (m_tail.size() > 2 * limit) {
        m_dropped += m_tail.size() - limit;
        m_tail.remove(0, m_tail.size() - limit);
    }
}

OutputCollector::Snapshot OutputCollector::snapshot()
{
    if (m_tail.size() > limit) {
        m_dropped += m_tail.size() - limit;
        m_tail.remove(0, m_tail.size() - limit);
    }
    return Snapshot(m_head, m_tail, m_dropped);
}

OutputPipe::Handler OutputCollector::handlerFor(std::shared_ptr<OutputCollector> collector)
{
    return [collector = std::move(collector)](const QByteArray &chunk) {
        const std::lock_guard guard(collector->lock);
        if (chunk.isEmpty())
            collector->markFinished();
        else
            collector->append(chunk);
    };
}

namespace {
// Created on first use and never destroyed: reader threads may still touch it at exit.
struct DrainRegistry {
    struct Entry {
        std::shared_ptr<OutputPipe> pipe;
        pid_t group = 0;
    };
    std::mutex lock;
    std::unordered_map<const OutputPipe *, Entry> pipes;
};

DrainRegistry &drainRegistry()
{
    static auto *registry = new DrainRegistry;
    return *registry;
}

void forget(const OutputPipe *key)
{
    std::shared_ptr<OutputPipe> last;
    {
        DrainRegistry &registry = drainRegistry();
        const std::lock_guard guard(registry.lock);
        const auto it = registry.pipes.find(key);
        if (it == registry.pipes.end())
            return;
        // Moved out so that erasing the entry cannot destroy the pipe while the registry is
        // locked.
        last = std::move(it->second.pipe);
        registry.pipes.erase(it);
    }
    // `last` may be the final owner; it goes here, outside the registry lock.
}
} // namespace

void drainInBackground(const std::shared_ptr<OutputPipe> &pipe, pid_t group)
{
    const OutputPipe *key = pipe.get();
    {
        DrainRegistry &registry = drainRegistry();
        const std::lock_guard guard(registry.lock);
        // Registered before the handler is replaced: the end may arrive at once, and forget() must
        // find the entry or it would stay for good. The registry lock is released first, because
        // the handler takes it while holding the pipe's mutex.
        registry.pipes.emplace(key, DrainRegistry::Entry{pipe, group});
    }
    const bool reading = pipe->replaceHandler([key](const QByteArray &chunk) {
        if (chunk.isEmpty())
            forget(key);
    });
    // The output ended in between: nothing left to drain.
    if (!reading)
        forget(key);
}

int drainingPipeCount()
{
    DrainRegistry &registry = drainRegistry();
    const std::lock_guard guard(registry.lock);
    return int(registry.pipes.size());
}

void endDrainingGroups()
{
    DrainRegistry &registry = drainRegistry();
    const std::lock_guard guard(registry.lock);
    for (const auto &[key, entry] : registry.pipes) {
        // A group of 0 must be skipped, since kill() with 0 would signal the application's own
        // group.
        if (entry.group > 0)
            ::kill(-entry.group, SIGKILL);
    }
}

} // namespace halvern
