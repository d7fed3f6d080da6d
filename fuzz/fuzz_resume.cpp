// Resume files: decoding, then the analysis under the shipped rules.
#include "fuzzcommon.h"

#include <string_view>

#include "common/swsystem.h"
#include "resume/resolveresumeobj.h"

int FuzzResume(const uint8_t* data, size_t size) {
    using namespace talvex;
    TSWSystem::SetAppPath(fuzz::AppDirWithShippedData());
    // PDF and Word 97 files are read by child processes; their own crashes cannot reach us.
    const std::string_view head(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
    if (head.starts_with("%PDF") || head.starts_with("\xD0\xCF\x11\xE0"))
        return 0;
    // A budget small enough that a slow input shows as a time-out only if the budget fails.
    TAnalyResume analyser(TAnalysisBudget{5'000'000, 500});
    if (analyser.SetResumeFile(fuzz::WriteInput(data, size, ".html")))
        analyser.StartAnalyResume();
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzResume)
