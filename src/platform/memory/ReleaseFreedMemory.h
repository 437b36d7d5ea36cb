#pragma once

namespace halvern {

// Hands the memory the allocator holds free back to the system: what start-up's worker threads
// and a finished reply freed stays resident in their arenas otherwise. Costs a few milliseconds
// (it walks every arena), so it is called at quiet moments only, never per frame.
void releaseFreedMemory();

} // namespace halvern
