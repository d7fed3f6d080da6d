/*
 * Turns SIGTERM and SIGHUP into a callback on the Qt thread through a pipe: the handler writes one
 * byte, and a socket notifier on the read end drains the pipe and calls FOnSignal. The pipe is
 * file-global, so only one instance at a time installs anything.
 */
#include "quitsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace talvex {

namespace {

// A signal handler may only write to a pipe; the Qt thread reads the other end.
int gPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking, so when it is full the byte is dropped instead of stalling the
    // handler. errno is restored because the interrupted code may read it.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void Handle(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

TQuitSignals::TQuitSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), FOnSignal(std::move(onSignal)) {
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        char bytes[64];
        // Reads until the pipe is empty, so a burst of signals gives one call.
        while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (FOnSignal)
            FOnSignal();
    });
    Handle(&OnSignal);
}

TQuitSignals::~TQuitSignals() {
    if (!FNotifier)
        return;
    // The default actions are restored before the pipe is closed, so no handler writes to a closed
    // descriptor.
    Handle(SIG_DFL);
    delete FNotifier;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    // Reset so that a later instance can create a new pipe.
    gPipe[0] = gPipe[1] = -1;
}

} // namespace talvex
