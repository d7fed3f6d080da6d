#include "childprocess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cpointer.h"

namespace talvex {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// In the child, before the work: its own limits, so that a runaway cannot take the machine.
void LimitSelf(const TChildLimits& limits) {
    // A sanitizer reserves terabytes of address space up front: a limit would only break it.
    if (!kSanitized && limits.memoryBytes > 0) {
        rlimit memory{limits.memoryBytes, limits.memoryBytes};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    // A second line behind the parent's kill: the child ends even if the parent is gone.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.time).count() + 1;
    rlimit cpu{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
}

// Reads the child's output until it closes its end, the deadline passes or the output is too much.
TChildResult Collect(pid_t pid, TFd fd, const TChildLimits& limits) {
    TChildResult result;
    result.end = TChildEnd::Done;
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    bool killed = false;
    char chunk[16384];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            result.end = TChildEnd::TimedOut;
            killed = true;
            break;
        }
        pollfd p{fd.Get(), POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            continue; // the deadline is looked at again above
        const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (result.output.size() + static_cast<size_t>(got) > limits.outputBytes) {
            result.end = TChildEnd::TooMuch;
            killed = true;
            break;
        }
        result.output.append(chunk, static_cast<size_t>(got));
    }
    fd.Close();
    if (killed)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed) {
        result.output.clear();
        return result;
    }
    if (WIFSIGNALED(status)) {
        result.end = TChildEnd::Crashed;
        result.output.clear();
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        result.end = TChildEnd::Failed;
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

// Forks; the child runs work (then ends) and this process collects what it wrote.
TChildResult ForkAndCollect(const std::function<int(int outFd)>& work, const TChildLimits& limits) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    TFd readEnd(fds[0]), writeEnd(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        readEnd.Close();
        LimitSelf(limits);
        int status = 1;
        try {
            status = work(writeEnd.Get());
        } catch (...) {
            status = 1;
        }
        writeEnd.Close();
        ::_exit(status); // no destructors, no atexit handlers of the parent's program
    }
    writeEnd.Close(); // the child's end: the read sees the end of the output once the child closes its own
    return Collect(pid, std::move(readEnd), limits);
}

// The same work in this process, for sanitizer builds: a thread writes, this one reads.
TChildResult RunInProcess(const std::function<int(int outFd)>& work, const TChildLimits& limits) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    TFd readEnd(fds[0]), writeEnd(fds[1]);
    int status = 1;
    std::jthread worker([&] {
        try {
            status = work(writeEnd.Get());
        } catch (...) {
            status = 1;
        }
        writeEnd.Close();
    });
    TChildResult result;
    result.end = TChildEnd::Done;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(readEnd.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (result.output.size() + static_cast<size_t>(got) <= limits.outputBytes)
            result.output.append(chunk, static_cast<size_t>(got));
        else
            result.end = TChildEnd::TooMuch; // read on, so that the worker is never stuck writing
    }
    worker.join();
    if (result.end == TChildEnd::TooMuch) {
        result.output.clear();
    } else if (status != 0) {
        result.end = TChildEnd::Failed;
        result.exitStatus = status;
    }
    return result;
}

} // namespace

TChildResult RunForked(const std::function<int(int outFd)>& work, const TChildLimits& limits) {
    return kSanitized ? RunInProcess(work, limits) : ForkAndCollect(work, limits);
}

TChildResult RunProgram(const std::vector<std::string>& argv, const TChildLimits& limits) {
    if (argv.empty())
        return {};
    // Built before the fork: the child only execs.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child only execs, which is safe across fork in any build.
    return ForkAndCollect(
        [&](int outFd) {
            ::dup2(outFd, STDOUT_FILENO);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::execvp(args[0], args.data());
            return 127;
        },
        limits);
}

} // namespace talvex
