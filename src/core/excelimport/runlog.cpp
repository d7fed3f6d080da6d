/*
 * Writes one log file per import run and manages the folder those files live in. Open creates a
 * new file named after the current time and the import kind. Append adds lines and syncs them to
 * disk at most every quarter second, and Close, also run by the destructor, syncs and releases the
 * descriptor. RunLogDirectory gives the log folder, first moving logs out of the older folder, and
 * PruneRunLogs deletes .log files there older than the configured number of days.
 */
#include "runlog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "common/datetime.h"
#include "common/swsystem.h"
#include "common/settings.h"
#include "common/inifile.h"

namespace talvex {

namespace {

const char* KindName(TClerkXlsType kind) {
    static const char* names[] = {"base", "attendance", "salary", "training", "evaluation", "reward"};
    const int k = static_cast<int>(kind);
    // Out-of-range kinds get "import" instead of indexing past the array.
    return k >= 0 && k < 6 ? names[k] : "import";
}

double Seconds() {
    // A steady clock keeps wall-clock changes from disturbing the sync interval.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried, and a partial write goes on from where it stopped. Zero
        // bytes written counts as failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

TRunLog::~TRunLog() {
    Close();
}

bool TRunLog::Open(const std::string& directory, TClerkXlsType kind) {
    // A file still open from an earlier run is closed first.
    Close();
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    const TDateParts now = DecodeDateTime(Now());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    std::string base = directory;
    if (!base.empty() && base.back() != '/')
        base += '/';
    base += std::string(stamp) + "-" + KindName(kind);
    // Two runs within a second get files of their own.
    for (int n = 1; n < 100 && FFd < 0; ++n) {
        FFileName = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".log";
        // O_EXCL makes an existing name fail with EEXIST instead of being overwritten, so the loop
        // tries -2 up to -99, and any other error stops it. Mode 0600 lets only the owner read the
        // log.
        FFd = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (FFd < 0 && errno != EEXIST)
            break;
    }
    // When every name was taken, the last name tried and errno go into FLastError.
    if (FFd < 0) {
        FLastError = FFileName + ": " + std::strerror(errno);
        FFileName.clear();
        return false;
    }
    FLastSync = Seconds();
    return true;
}

void TRunLog::Append(const std::string& line) {
    if (FFd < 0)
        return;
    // A failed write is recorded, but later lines are still attempted.
    if (!WriteAll(FFd, line + "\n"))
        FLastError = FFileName + ": " + std::strerror(errno);
    // A power cut loses what the system has not yet written; a sync a row would cost more
    // than the upload itself, so the file is synced a few times a second.
    const double now = Seconds();
    // The interval is checked only when a line arrives, so the last lines wait for the next Append
    // or for Close.
    if (now - FLastSync >= 0.25) {
        ::fdatasync(FFd);
        FLastSync = now;
    }
}

void TRunLog::Close() {
    if (FFd < 0)
        return;
    ::fdatasync(FFd);
    ::close(FFd);
    // Resetting the descriptor lets Close and the destructor both run without closing it twice.
    FFd = -1;
}

std::string RunLogDirectory() {
    const std::string dir = TSWSystem::GetStatePath() + "logs";
    // Logs of earlier versions lay under the data folder: they move once to where logs live now.
    const std::string old = TSWSystem::GetDataPath() + "logs";
    std::error_code ec;
    if (old != dir && std::filesystem::is_directory(old, ec)) {
        std::filesystem::create_directories(dir, ec);
        // An entry moves only when its name is free in the new folder, and moves are attempted on
        // every call while the old folder exists.
        for (const auto& entry : std::filesystem::directory_iterator(old, ec)) {
            const std::filesystem::path target = std::filesystem::path(dir) / entry.path().filename();
            if (!std::filesystem::exists(target, ec))
                std::filesystem::rename(entry.path(), target, ec);
        }
        std::filesystem::remove(old, ec); // only when it is empty now
    }
    return dir;
}

int RunLogKeepDays() {
    // Without the setting, logs are kept 90 days.
    return TIniFile(TSettings::FileName()).ReadInteger("log", "keepDays", 90);
}

int PruneRunLogs(int keepDays) {
    // Zero or a negative count keeps every log.
    if (keepDays <= 0)
        return 0;
    // Age counts from the last write: with 90 days, files untouched for 2160 hours are removed.
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24) * keepDays;
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(RunLogDirectory(), ec)) {
        // Only regular files with the .log extension are considered.
        if (!entry.is_regular_file(ec) || entry.path().extension() != ".log")
            continue;
        if (entry.last_write_time(ec) < cutoff && std::filesystem::remove(entry.path(), ec))
            ++removed;
    }
    return removed;
}

} // namespace talvex
