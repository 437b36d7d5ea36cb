#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <new>
#include <utility>

namespace halvern::test {

// One object in pages of its own. `destroyAndSeal` runs its destructor and takes every access
// right from its memory, so code that still touches the object afterwards crashes at once
// rather than reading stale bytes that happen to look right.
template<typename T>
class SealedMemory {
public:
    template<typename... Args>
    explicit SealedMemory(Args &&...args)
    {
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        m_size = (sizeof(T) + page - 1) / page * page;
        m_memory = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_memory == MAP_FAILED)
            throw std::bad_alloc();
        m_object = new (m_memory) T(std::forward<Args>(args)...);
    }
    ~SealedMemory()
    {
        if (m_object)
            m_object->~T();
        munmap(m_memory, m_size);
    }
    SealedMemory(const SealedMemory &) = delete;
    SealedMemory &operator=(const SealedMemory &) = delete;

    T &operator*() const { return *m_object; }
    T *operator->() const { return m_object; }
    T *get() const { return m_object; }
    bool isSealed() const { return !m_object; }

    void destroyAndSeal()
    {
        m_object->~T();
        m_object = nullptr;
        mprotect(m_memory, m_size, PROT_NONE);
    }

private:
    void *m_memory = nullptr;
    std::size_t m_size = 0;
    T *m_object = nullptr;
};

} // namespace halvern::test
