/*
 * Puts each fuzz input into a file of this process's own and drives a workbook reader over it:
 * open, up to four sheets, then a record set from each. Any refusal that lacks a non-Ok status or
 * words traps, so the fuzzer reports it as a crash.
 */
#include "fuzzcommon.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace talvex::fuzz {

std::string WriteInput(const uint8_t* data, size_t size, const char* extension) {
    // The process id in the name keeps fuzzing processes that run side by side from overwriting
    // each other's input.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("talvex-fuzz-" + std::to_string(::getpid()) + extension))
            .string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

const std::string& AppDirWithShippedData() {
    // A static initialised on first use, so the shipped data is copied once per process.
    static const std::string dir = [] {
        const auto path =
            std::filesystem::temp_directory_path() / ("talvex-fuzz-app-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::filesystem::copy(TALVEX_APPDATA, path,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        return path.string() + "/";
    }();
    return dir;
}

int FuzzWorkbook(const uint8_t* data, size_t size, TOpenWorkbook open, const char* extension) {
    const auto said = [](const TWorkbookError& error) {
        if (error.Ok() || error.text.empty())
            __builtin_trap();
    };
    TWorkbookError error;
    // A budget the fuzzer's memory limit leaves room for under the sanitizers.
    TWorkbookLimits limits;
    limits.memoryBudget = size_t{256} << 20;
    auto workbook = open(WriteInput(data, size, extension), error, limits);
    if (!workbook) {
        said(error);
        return 0;
    }
    // At most four sheets are read; a sheet that fails is checked for its words and the next one
    // is still tried.
    for (size_t i = 0; i < workbook->SheetNames().size() && i < 4; ++i) {
        TSheetText sheet;
        if (!workbook->ReadSheet(i, sheet, error)) {
            said(error);
            continue;
        }
        TRecordSet set;
        if (!SheetToRecordSet(std::move(sheet), set, error))
            said(error);
    }
    return 0;
}

} // namespace talvex::fuzz
