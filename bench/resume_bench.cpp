// Time per analysis of each sample resume with the shipped rules, and of a
// 300 KB resume. Run: cmake --build build --target benchmarks &&
//   build/bench/resume_bench build/app tests/data/resumes
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/swsystem.h"
#include "resume/resolveresumeobj.h"

using namespace talvex;
namespace fs = std::filesystem;

namespace {

double Analyse(const std::string& path, int runs, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        TAnalyResume analyser;
        ok = analyser.SetResumeFile(path) && analyser.StartAnalyResume();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: resume_bench APPDIR SAMPLEDIR\n");
        return 2;
    }
    TSWSystem::SetAppPath(argv[1]);
    std::string largest;
    for (const auto& entry : fs::directory_iterator(argv[2])) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".html" && ext != ".doc")
            continue;
        bool ok = false;
        const double ms = Analyse(entry.path().string(), 50, ok);
        std::printf("%-24s %8zu bytes  %7.3f ms%s\n", entry.path().filename().c_str(), fs::file_size(entry.path()), ms,
                    ok ? "" : "  (not analysed)");
        if (ext == ".html" && entry.path().filename().string().find("gbk") == std::string::npos)
            largest = entry.path().string();
    }
    if (largest.empty())
        return 0;
    // A 300 KB resume: a sample with filler markup in front of its body.
    std::ifstream in(largest, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string filler;
    while (filler.size() < 300 * 1024)
        filler += "<div class=\"ad\"><span>推荐职位 Senior Engineer 月薪 15k-25k</span><a href=\"#\">查看</a></div>\n";
    const size_t body = text.find("<body");
    text.insert(body == std::string::npos ? 0 : text.find('>', body) + 1, filler);
    const std::string big = (fs::temp_directory_path() / "talvex-300k.html").string();
    std::ofstream(big, std::ios::binary) << text;
    bool ok = false;
    const double ms = Analyse(big, 10, ok);
    std::printf("%-24s %8zu bytes  %7.3f ms%s\n", "300 KB resume", text.size(), ms, ok ? "" : "  (not analysed)");
    fs::remove(big);
    return 0;
}
