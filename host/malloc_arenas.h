#pragma once

namespace zarn::host {

// Has every thread allocate from the one main malloc arena. Call it before any thread
// starts.
void useOneMallocArena();

} // namespace zarn::host
