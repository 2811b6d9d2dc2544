// Nothing of its own: the target built from this file compiles its test
// folder's precompiled header (tests/CMakeLists.txt).
