// Comma-separated text: opening, every sheet, and the record set the wizard builds.
#include "fuzzcommon.h"

#include "excelimport/workbook.h"

int FuzzCsv(const uint8_t* data, size_t size) {
    using namespace talvex;
    std::string error;
    auto workbook = TWorkbook::OpenCsv(fuzz::WriteInput(data, size, ".csv"), error);
    if (!workbook)
        return 0;
    for (size_t i = 0; i < workbook->SheetNames().size() && i < 4; ++i) {
        TSheetText sheet;
        if (workbook->ReadSheet(i, sheet, error)) {
            TRecordSet set;
            SheetToRecordSet(std::move(sheet), set, error);
        }
    }
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzCsv)
