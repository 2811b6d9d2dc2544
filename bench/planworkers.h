// "--plan-workers=N" on a bench's command line: at most N threads plan a
// run-out's settling (1 shows the time on one thread; without it, as many
// as the program takes). Taken out of the arguments before the benchmark
// library sees them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "dsp/dsdends.h"

inline void takePlanWorkers(int &argc, char **argv) {
    constexpr const char kFlag[] = "--plan-workers=";
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], kFlag, sizeof kFlag - 1) == 0)
            dsdRunOutSetPlanWorkers(static_cast<unsigned>(std::strtoul(argv[k] + sizeof kFlag - 1, nullptr, 10)));
        else
            argv[kept++] = argv[k];
    }
    argc = kept;
}

// A bench's main after its own set-up: the flag above, then the benchmarks.
inline int runBenchmarks(int argc, char **argv) {
    takePlanWorkers(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
