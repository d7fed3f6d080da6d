// The .xlsx reader: opening, every sheet, and the record set the wizard builds.
#include "fuzzcommon.h"

#include "excelimport/workbook.h"

int FuzzXlsx(const uint8_t* data, size_t size) {
    using namespace talvex;
    std::string error;
    auto workbook = TWorkbook::OpenXlsx(fuzz::WriteInput(data, size, ".xlsx"), error);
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

TALVEX_FUZZ_TARGET(FuzzXlsx)
