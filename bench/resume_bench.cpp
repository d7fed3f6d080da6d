// Time per resume file with the shipped rules, decoding and analysis together, and
// the median per format. Run:
//   cmake --build build --target benchmarks
//   python3 bench/make_resume_folder.py /tmp/resume-bench   (mixed forms, some of 300 KB)
//   build/bench/resume_bench build/app /tmp/resume-bench [tests/data/resumes ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/swsystem.h"
#include "resume/resolveresumeobj.h"
#include "resume/resumebatch.h"

using namespace talvex;
namespace fs = std::filesystem;

namespace {

// Takes the vector by value so sorting leaves the caller's list as it was; an even count gives the
// upper middle, e.g. {1,2,3,4} yields index 2, so 3; an empty list gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: resume_bench APPDIR DIR...\n");
        return 2;
    }
    // Set before any analyser is made, so the rules are read from the given app directory.
    TSWSystem::SetAppPath(argv[1]);
    // Keyed by format, each holding one median per file; std::map prints the formats in sorted
    // order.
    std::map<std::string, std::vector<double>> byFormat;
    std::vector<std::string> all;
    for (int d = 2; d < argc; ++d) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(argv[d]))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        // Sorted so files print in name order, since the directory iterator's order is
        // unspecified.
        std::sort(files.begin(), files.end());
        for (const fs::path& path : files) {
            const std::string ext = path.extension().string();
            // Expected-output files beside the test resumes are skipped; other .txt files are
            // still timed.
            if (ext == ".txt" && path.string().ends_with(".expected.txt"))
                continue;
            if (ext == ".py" || ext == ".md" || ext == ".png" || ext == ".jpg")
                continue;
            // Collects every timed file across all directories for the batch below.
            all.push_back(path.string());
            std::vector<double> runs;
            std::string format = "?";
            bool ok = false;
            for (int i = 0; i < 15; ++i) {
                const auto start = std::chrono::steady_clock::now();
                // The analyser is built inside the timed span, so its construction counts in each
                // of the 15 runs.
                TAnalyResume analyser;
                const bool read = analyser.SetResumeFile(path.string());
                // Only the last of the 15 runs decides whether the line says "not analysed".
                ok = read && analyser.StartAnalyResume();
                runs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                // A file that never reads keeps "?" and is grouped under that format.
                if (read)
                    format = analyser.Document().format;
            }
            const double ms = Median(runs);
            byFormat[format].push_back(ms);
            std::printf("%-22s %-5s %8ju bytes  %8.3f ms%s\n", path.filename().c_str(), format.c_str(),
                        static_cast<uintmax_t>(fs::file_size(path)), ms, ok ? "" : "  (not analysed)");
        }
    }
    std::printf("\nmedian per file, by format:\n");
    // Each list holds at least one time, since an entry is created only by a push_back.
    for (const auto& [format, times] : byFormat)
        std::printf("  %-5s %8.3f ms  (%zu files, slowest %.3f ms)\n", format.c_str(), Median(times),
                    times.size(), *std::max_element(times.begin(), times.end()));
    // A batch as the batch window takes it in: 200 files, record sets and all.
    if (!all.empty()) {
        const auto start = std::chrono::steady_clock::now();
        int recognised = 0;
        // The 200 files cycle over all with a modulo, e.g. with 3 files each is analysed 66 or 67
        // times.
        for (int i = 0; i < 200; ++i)
            recognised += TResumeBatch::Analyse(all[static_cast<size_t>(i) % all.size()]).state !=
                          TBatchState::Unrecognised;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("\nbatch of 200 files: %.2f s, %.0f files a second (%d recognised)\n", seconds,
                    200 / seconds, recognised);
    }
    return 0;
}
