#include "host/malloc_arenas.h"

#include <malloc.h>

namespace zarn::host {

void useOneMallocArena()
{
    // Otherwise each thread that allocates gets an arena of its own, whose pages stay
    // when the thread ends: the start-up threads and the worker pool kept about 130 kB
    // that way at idle, though they allocate little and seldom at once.
    mallopt(M_ARENA_MAX, 1);
}

} // namespace zarn::host
