// talvex-service: the stand-in HR service.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "hrservice.h"

using talvex::service::THrService;
using talvex::service::TServiceOptions;

namespace {

THrService* running = nullptr;
// Self-pipe: OnSignal writes one byte to the write end and the watcher thread blocks reading the
// read end. Both stay -1 until main creates the pipe, after the service has opened.
int stopPipe[2] = {-1, -1};

// Does nothing but a one-byte write, which is fit to run inside a signal handler; the result is
// dropped because nothing useful can be done with it there. main also calls it directly to release
// the watcher.
void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(stopPipe[1], &c, 1);
}

void Usage() {
    std::fprintf(
        stderr,
        "usage: talvex-service [--listen 127.0.0.1] [--port 8765] [--data DIR] [--demo-account demo]\n"
        "                      [--demo-password PASSWORD] [--channel-account partner] [--dic-key KEY]\n"
        "                      [--session-idle SECONDS] [--headcount-limit N] [--max-upload-mb N]\n"
        "                      [--max-request-kb N] [--workers N] [--request-timeout SECONDS]\n"
        "                      [--idle-timeout SECONDS] [--delay-ms N] [--max-connections N]\n"
        "                      [--max-per-address N] [--min-body-rate BYTES_PER_SECOND]\n");
}

} // namespace

int main(int argc, char** argv) {
    TServiceOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument as this option's value; an option given last with no value
        // prints usage and exits with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // Accepts only a whole non-negative decimal: "12x", "" and "-1" each exit with status 2,
        // since strtol must consume the entire text.
        auto number = [&]() {
            const std::string text = value();
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || n < 0) {
                std::fprintf(stderr, "talvex-service: %s needs a number, not '%s'\n", arg.c_str(),
                             text.c_str());
                std::exit(2);
            }
            return n;
        };
        // Limits and timeouts of the HTTP front, where zero would mean nothing could be served.
        auto positive = [&](long most) {
            // The range check comes before narrowing to int, so --workers 0 or --workers 2000
            // exits with status 2.
            const long n = number();
            if (n <= 0 || n > most) {
                std::fprintf(stderr, "talvex-service: %s needs a number from 1 to %ld\n", arg.c_str(), most);
                std::exit(2);
            }
            return static_cast<int>(n);
        };
        // Sizes are given in larger units and shifted into bytes: --max-upload-mb 5 gives 5 << 20
        // = 5242880, and --max-request-kb allows at most 1 << 20 KB, that is 1 GiB.
        if (arg == "--listen")
            o.listen = value();
        else if (arg == "--port")
            o.port = static_cast<int>(number());
        else if (arg == "--data")
            o.dataDir = value();
        else if (arg == "--demo-account")
            o.demoAccount = value();
        else if (arg == "--demo-password")
            o.demoPassword = value();
        else if (arg == "--channel-account")
            o.channelAccount = value();
        else if (arg == "--dic-key")
            o.dicKey = value();
        else if (arg == "--session-idle")
            o.sessionIdleSeconds = static_cast<int>(number());
        else if (arg == "--headcount-limit")
            o.headcountLimit = static_cast<int>(number());
        else if (arg == "--max-upload-mb")
            o.maxUploadBytes = static_cast<size_t>(number()) << 20;
        else if (arg == "--max-request-kb")
            o.maxRequestBytes = static_cast<size_t>(positive(1L << 20)) << 10;
        else if (arg == "--workers")
            o.workers = positive(1024);
        else if (arg == "--request-timeout")
            o.requestTimeoutSeconds = positive(3600);
        else if (arg == "--idle-timeout")
            o.idleTimeoutSeconds = positive(3600);
        else if (arg == "--max-connections")
            o.maxConnections = positive(1 << 20);
        else if (arg == "--max-per-address")
            o.maxPerAddress = positive(1 << 20);
        else if (arg == "--min-body-rate")
            o.minBodyBytesPerSecond = static_cast<size_t>(number());
        else if (arg == "--delay-ms")
            o.replyDelayMs = static_cast<int>(number());
        else {
            // An unknown option ends start-up with usage and status 2 before anything is opened.
            Usage();
            return 2;
        }
    }

    // Every open connection is a descriptor: the usual soft limit of 1024 would run out first.
    rlimit files{};
    // Raises the soft descriptor limit to the hard one; if either call fails, the service keeps
    // running with the limit it already had.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    THrService service(o);
    std::string error;
    // Open runs before the pipe and the signal handlers exist, so a failure here exits with status
    // 1 and needs no cleanup.
    if (!service.Open(error)) {
        std::fprintf(stderr, "talvex-service: %s\n", error.c_str());
        return 1;
    }
    if (::pipe(stopPipe) != 0)
        return 1;
    running = &service;
    // Handlers are installed only after the pipe exists, since OnSignal writes to it. SIGPIPE is
    // ignored so that writing to a peer that has closed its socket fails with an error instead of
    // ending the process.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // Signals only wake this watcher; it stops the server outside the handler,
    // again until the server has ended (a signal may come before it listens).
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        char c;
        // Retries while read fails, for instance when interrupted; one byte or end of file lets
        // the watcher go on.
        while (::read(stopPipe[0], &c, 1) < 0) {
        }
        // Keeps calling Stop until main sets ended, which happens only after Run has returned.
        while (!ended) {
            service.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Run blocks until the server stops. The callback receives the port actually listened on,
    // prints it with the demo credentials, and flushes so that a reader of stdout sees them at
    // once.
    const bool served = service.Run(
        [&](int port) {
            std::printf("listening on http://%s:%d\n", o.listen.c_str(), port);
            std::printf("demo account: %s / %s (partner channel: %s)\n", o.demoAccount.c_str(),
                        o.demoPassword.c_str(), o.channelAccount.c_str());
            std::fflush(stdout);
        },
        error);
    // ended is set before the wake-up byte, so a watcher released by it either skips or leaves its
    // Stop loop.
    ended = true;
    OnSignal(0); // release the watcher if the server ended by itself
    watcher.join();
    // A failed Run that left error empty still exits with status 0.
    if (!served && !error.empty()) {
        std::fprintf(stderr, "talvex-service: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
