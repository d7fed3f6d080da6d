#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace talvex {

// What a child process may spend before it is killed.
struct TChildLimits {
    std::chrono::milliseconds time{10000};
    size_t memoryBytes = size_t{1} << 30; // address space; not applied in sanitizer builds
    size_t outputBytes = 64u << 20;       // more output than this kills the child too
};

enum class TChildEnd {
    Done,      // ended by itself with status 0; the output is whole
    Failed,    // ended with another status (the status is in exitStatus)
    Crashed,   // ended by a signal it did not get from us
    TimedOut,  // killed at the time limit
    TooMuch,   // killed for output over the limit
    NotStarted // fork or pipe failed
};

struct TChildResult {
    TChildEnd end = TChildEnd::NotStarted;
    int exitStatus = 0;
    std::string output; // what the child wrote to its standard output (or the work's pipe)
};

// Runs work in a forked child, with the limits, and hands back what it wrote to
// the descriptor it is given. For code that may crash or hang on hostile input:
// whatever it does, this process goes on. The child never returns into the caller's code.
// In a sanitizer build the work runs in this process instead, on a thread of its own and
// without the limits: a sanitizer's allocator is not safe across fork in a process with
// threads, and a child could wait forever for a lock another thread held at the fork.
TChildResult RunForked(const std::function<int(int outFd)>& work, const TChildLimits& limits);

// Runs a program (looked up on PATH) with its standard output captured and its
// standard error dropped. An exit status of 127 means it could not be started.
TChildResult RunProgram(const std::vector<std::string>& argv, const TChildLimits& limits);

} // namespace talvex
