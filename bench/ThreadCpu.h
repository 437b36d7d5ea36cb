#pragma once

#include <ctime>

namespace halvern::bench {

// CPU time the calling thread has used, in milliseconds: what the main thread pays, whatever
// the machine's other threads and processes do meanwhile.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

} // namespace halvern::bench
