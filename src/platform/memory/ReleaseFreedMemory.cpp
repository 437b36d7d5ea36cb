#include "platform/memory/ReleaseFreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace halvern {

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // 0: keep no slack at the top of the main heap; free pages inside every arena go back too.
    malloc_trim(0);
#endif
}

} // namespace halvern
