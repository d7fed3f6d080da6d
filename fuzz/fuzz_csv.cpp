// Comma-separated text: opening, every sheet, and the record set the wizard builds.
#include "fuzzcommon.h"

int FuzzCsv(const uint8_t* data, size_t size) {
    return talvex::fuzz::FuzzWorkbook(data, size, &talvex::OpenCsv, ".csv");
}

TALVEX_FUZZ_TARGET(FuzzCsv)
