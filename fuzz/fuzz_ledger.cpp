// The import ledger's run journal, as a crash may leave it: whatever its bytes, the next
// open folds what it can read, removes the journal and opens.
#include "fuzzcommon.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "excelimport/importledger.h"

int FuzzLedger(const uint8_t* data, size_t size) {
    using namespace talvex;
    static const std::string dir = [] {
        char pattern[] = "/tmp/talvex-fuzz-ledger-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        return made ? std::string(made) + "/" : std::string();
    }();
    if (dir.empty())
        return 0;
    const std::string path = dir + "ledger.db";
    for (const char* suffix : {"", "-wal", "-shm"})
        std::remove((path + suffix).c_str());
    if (FILE* f = std::fopen((path + ".sending").c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TImportLedger ledger;
    if (!ledger.Open(path, 0) || ::access((path + ".sending").c_str(), F_OK) == 0)
        __builtin_trap();
    TLedgerMatch match;
    ledger.Find({"http://hr", "demo", 1}, "k", match);
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzLedger)
