#pragma once

#include <string>

#include "common/datatypes.h"

namespace talvex {

// The record of one upload run on disk: its report lines, written as they happen, so
// that after a crash or a power cut the clerk can still see which rows went in.
// One file a run, named by its start time and kind.
class TRunLog {
public:
    TRunLog() = default;
    ~TRunLog();
    TRunLog(const TRunLog&) = delete;
    TRunLog& operator=(const TRunLog&) = delete;

    // Creates directory/<yyyymmdd-hhmmss>-<kind>.log (the directory too); false with a reason.
    bool Open(const std::string& directory, TClerkXlsType kind);
    bool IsOpen() const { return FFd >= 0; }
    const std::string& FileName() const { return FFileName; }
    const std::string& GetLastError() const { return FLastError; }

    // Hands the line to the system at once; it reaches the disk within a fraction of a
    // second and at Close. A failed write is kept as the last error, and the run goes on.
    void Append(const std::string& line);
    void Close();

private:
    int FFd = -1;
    std::string FFileName;
    std::string FLastError;
    double FLastSync = 0;
};

// The folder of the run logs: "logs" under the user's data folder.
std::string RunLogDirectory();
// Deletes the run logs older than keepDays ([log] keepDays, 90 unless set; 0 keeps all);
// the number deleted. Called once at start.
int PruneRunLogs(int keepDays);
int RunLogKeepDays();

} // namespace talvex
