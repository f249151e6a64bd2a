/*
 * Counts the processors in this process's affinity mask; where that cannot be read, it falls back
 * to the hardware count, and never goes below 1.
 */
#include "Processors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace wavpeek {

unsigned ProcessorCount()
{
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0 && CPU_COUNT(&Set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&Set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace wavpeek
