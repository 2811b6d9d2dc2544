// The headers that nearly every test program of a folder without widgets
// includes: Google Test and the standard library. Each such folder compiles
// them once into a precompiled header that its programs share (their
// compile flags are the same) instead of once per program, where Google
// Test alone takes a third of a small program's compile.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
