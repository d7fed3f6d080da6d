#include "support/serviceprocess.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace talvex::test {

std::string ServiceExecutable() { return TALVEX_SERVICE_EXE; }

TServiceProcess::TServiceProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs)
    : FDataDir(dataDir) {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    std::vector<std::string> args = {ServiceExecutable(), "--port", "0", "--data", dataDir};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ExecInChild(std::move(args));
    }
    ::close(fds[1]);
    FOut = fds[0];
    // Read until the line with the address, within a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FUrl.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{FOut, POLLIN, 0};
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
            clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FPid = -1;
    if (FOut >= 0)
        ::close(FOut);
    FOut = -1;
    return clean;
}

TServiceProcess::~TServiceProcess() { Stop(); }

std::string TServiceProcess::Query(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2((FDataDir + "/talvex-service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                if (!out.empty())
                    out += "|";
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    out += (c ? "," : "") + std::string(t ? t : "");
                }
            }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

void ExecInChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

} // namespace talvex::test
