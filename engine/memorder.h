// The memory order of the engine's counters, flags and levels that no other
// data is published through: one name for every engine source, which the
// unity build compiles several to a batch.
#pragma once

#include <atomic>

inline constexpr auto kRelaxed = std::memory_order_relaxed;
