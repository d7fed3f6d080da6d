#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace talvex::test {

// A real talvex-service process on 127.0.0.1 at a free port, stopped (SIGTERM,
// then SIGKILL after a bound) when this object goes.
class TServiceProcess {
public:
    // dataDir is created by the service when missing; extra arguments follow.
    TServiceProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs = {});
    ~TServiceProcess();
    TServiceProcess(const TServiceProcess&) = delete;
    TServiceProcess& operator=(const TServiceProcess&) = delete;

    bool Running() const { return FPid > 0 && !FUrl.empty(); }
    const std::string& Url() const { return FUrl; } // http://127.0.0.1:port
    const std::string& Output() const { return FOutput; }
    pid_t Pid() const { return FPid; }
    bool Stop(); // true when the process ended by itself after SIGTERM
    // What the service keeps, read from its database: rows joined by "|", columns by ",".
    std::string Query(const std::string& sql) const;

private:
    std::string FDataDir;
    pid_t FPid = -1;
    int FOut = -1;
    std::string FUrl;
    std::string FOutput;
};

// In a forked child: runs args[0] with the arguments; a program that cannot start ends the child with 127.
[[noreturn]] void ExecInChild(std::vector<std::string> args);

// A port of 127.0.0.1, free now, below the range the system hands out to connections: a test
// that stops its service and starts it again at the same address starts it there, so that
// no connection of a test running beside it takes the port meanwhile.
std::string QuietPort();

// The path of the built service, handed in by the build.
std::string ServiceExecutable();

} // namespace talvex::test
