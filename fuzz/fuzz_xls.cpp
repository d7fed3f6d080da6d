// The .xls reader: opening, every sheet, and the record set the wizard builds.
#include "fuzzcommon.h"

int FuzzXls(const uint8_t* data, size_t size) {
    return talvex::fuzz::FuzzWorkbook(data, size, &talvex::OpenXls, ".xls");
}

TALVEX_FUZZ_TARGET(FuzzXls)
