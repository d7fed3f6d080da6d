// Resume files: decoding, then the analysis under the shipped rules.
#include "fuzzcommon.h"

#include "common/swsystem.h"
#include "resume/resolveresumeobj.h"

int FuzzResume(const uint8_t* data, size_t size) {
    using namespace talvex;
    TSWSystem::SetAppPath(fuzz::AppDirWithShippedData());
    // A budget small enough that a slow input shows as a time-out only if the budget fails.
    TAnalyResume analyser(TAnalysisBudget{5'000'000, 500});
    if (analyser.SetResumeFile(fuzz::WriteInput(data, size, ".html")))
        analyser.StartAnalyResume();
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzResume)
