// Runs every stored input of every target once: the seeds and the inputs that once
// crashed a target stay in the ordinary test run, sanitizers or not.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The targets' plain functions, which TALVEX_FUZZ_TARGET leaves unwrapped when libFuzzer is not
// built in.
int FuzzXlsx(const uint8_t*, size_t);
int FuzzXls(const uint8_t*, size_t);
int FuzzCsv(const uint8_t*, size_t);
int FuzzRecordSetXml(const uint8_t*, size_t);
int FuzzFilter(const uint8_t*, size_t);
int FuzzReply(const uint8_t*, size_t);
int FuzzResume(const uint8_t*, size_t);
int FuzzSheetXml(const uint8_t*, size_t);
int FuzzLedger(const uint8_t*, size_t);

int main(int argc, char** argv) {
    // Each name is the subdirectory that holds that target's stored inputs.
    const struct {
        const char* name;
        int (*run)(const uint8_t*, size_t);
    } targets[] = {{"xlsx", FuzzXlsx},     {"xls", FuzzXls},
                   {"csv", FuzzCsv},       {"recordset_xml", FuzzRecordSetXml},
                   {"filter", FuzzFilter}, {"reply", FuzzReply},
                   {"resume", FuzzResume}, {"sheetxml", FuzzSheetXml},
                   {"ledger", FuzzLedger}};
    size_t inputs = 0;
    // Each argument is a root: for a root named corpus, the xlsx target replays every regular file
    // in corpus/xlsx; a root without that subdirectory is skipped.
    for (int a = 1; a < argc; ++a)
        for (const auto& target : targets) {
            const std::filesystem::path dir = std::filesystem::path(argv[a]) / target.name;
            if (!std::filesystem::is_directory(dir))
                continue;
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                if (!entry.is_regular_file())
                    continue;
                std::ifstream in(entry.path(), std::ios::binary);
                const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
                // The return value is ignored; an input counts as failing only when the target
                // traps or aborts.
                target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                ++inputs;
            }
        }
    std::printf("%zu inputs replayed\n", inputs);
    // Finding no input at all exits with 1, so a wrong root fails the run instead of replaying
    // nothing.
    return inputs > 0 ? 0 : 1;
}
