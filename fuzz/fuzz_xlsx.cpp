// The .xlsx reader: opening, every sheet, and the record set the wizard builds.
#include "fuzzcommon.h"

int FuzzXlsx(const uint8_t* data, size_t size) {
    return talvex::fuzz::FuzzWorkbook(data, size, &talvex::OpenXlsx, ".xlsx");
}

TALVEX_FUZZ_TARGET(FuzzXlsx)
