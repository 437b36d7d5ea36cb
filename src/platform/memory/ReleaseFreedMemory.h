#pragma once

namespace halvern {

// Hands the memory the allocator holds free back to the system: what start-up's worker threads
// and a finished reply freed stays resident in their arenas otherwise. It walks every arena, so
// its cost grows with the heap's fragmentation (hundreds of milliseconds on a 1-2 GB heap): it
// runs at quiet moments only, off the main thread.
void releaseFreedMemory();

} // namespace halvern
