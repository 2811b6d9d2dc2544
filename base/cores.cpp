/*
 * Counts the CPUs in the process's affinity mask, falling back on the standard library's figure,
 * then on 1.
 */
#include "base/cores.h"

#include <thread>

#include <sched.h>

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}
