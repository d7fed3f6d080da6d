/*
 * Starts the built service as a child process and reads its standard output through a pipe until
 * it prints its listening address. It stops the child with SIGTERM, then with SIGKILL after ten
 * seconds. The constructor must find the address line before Url() and Running() are of use. Stop
 * may be called again and the destructor calls it. Query reads the service's database file in the
 * data directory. QuietPort picks a loopback port below the system's range for outgoing
 * connections, so a restarted service can take the same port again.
 */
#include "support/serviceprocess.h"

#include "support/storereader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace talvex::test {

std::string ServiceExecutable() {
    return TALVEX_SERVICE_EXE;
}

TServiceProcess::TServiceProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs)
    : FDataDir(dataDir) {
    int fds[2];
    // Without a pipe FPid stays -1, so Running() is false and Stop does nothing.
    if (::pipe(fds) != 0)
        return;
    // Port 0 lets the service choose any free port, which makes the printed address the only way
    // to learn it.
    std::vector<std::string> args = {ServiceExecutable(), "--port", "0", "--data", dataDir};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    FPid = ::fork();
    // In the child, stdout becomes the pipe's write end, and both original descriptors are closed
    // before exec.
    if (FPid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ExecInChild(std::move(args));
    }
    ::close(fds[1]);
    // The parent closes its write end so that read returns 0 once the child exits, which ends the
    // loop before the deadline.
    FOut = fds[0];
    // Read until the line with the address, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FUrl.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{FOut, POLLIN, 0};
        // Polling in 200 ms steps lets the 20-second deadline be checked even while the service
        // prints nothing.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(FOut, buf, sizeof buf);
        if (n <= 0)
            break;
        FOutput.append(buf, static_cast<size_t>(n));
        const size_t at = FOutput.find("listening on ");
        const size_t end = at == std::string::npos ? at : FOutput.find('\n', at);
        if (end != std::string::npos)
            FUrl = FOutput.substr(at + 13, end - at - 13);
    }
}

bool TServiceProcess::Stop() {
    if (FPid <= 0)
        return false;
    ::kill(FPid, SIGTERM);
    int status = 0;
    bool clean = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const pid_t r = ::waitpid(FPid, &status, WNOHANG);
        if (r == FPid) {
            // The stop counts as clean only if the child exited by itself with status 0; ending
            // from the signal counts as not clean.
            clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            break;
        }
        // Ten seconds after SIGTERM the child is killed and reaped, and clean stays false.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // With FPid at -1, later calls return false at once.
    FPid = -1;
    if (FOut >= 0)
        ::close(FOut);
    FOut = -1;
    return clean;
}

TServiceProcess::~TServiceProcess() {
    Stop();
}

std::string TServiceProcess::Query(const std::string& sql) const {
    return TStoreReader(FDataDir + "/talvex-service.db").Joined(sql);
}

std::string QuietPort() {
    // These defaults stand when the range file is missing; if it cannot be parsed, low goes back
    // to its default.
    int low = 32768, high = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &low, &high) != 2)
            low = 32768;
        std::fclose(f);
    }
    constexpr int kFirst = 10000;
    // The quiet range runs from 10000 up to low-1 and must be more than 100 ports wide.
    if (low <= kFirst + 100)
        return "0"; // no quiet range on this system: any free port
    // Tests running side by side start from different places.
    static int turn = 0;
    const int span = low - kFirst;
    // The starting point mixes the process id with a counter that grows on each call. Example: pid
    // 1000, first call, low 32768: span 22768, start 7919000 % 22768 = 18504, first port tried
    // 28504.
    const int start =
        static_cast<int>((static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(turn++) * 613u) %
                         static_cast<unsigned>(span));
    for (int i = 0; i < span; ++i) {
        const int port = kFirst + (start + i) % span;
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0)
            break;
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A successful bind shows that no one holds the port at this moment. The socket is closed
        // at once, so the port is not held for the caller.
        const bool free = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(sock);
        if (free)
            return std::to_string(port);
    }
    // When every port in the range is taken, or no socket can be made, "0" asks the service for
    // any free port.
    return "0";
}

void ExecInChild(std::vector<std::string> args) {
    // argv points into the strings of args, which live until execv replaces the process or _exit
    // ends it.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

} // namespace talvex::test
