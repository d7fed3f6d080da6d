#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "workbook/csvreader.h"
#include "workbook/workbook.h"
#include "workbook/xlsreader.h"
#include "workbook/xlsxreader.h"

namespace talvex::fuzz {

// The readers take a file: the input goes to a file of this process's own, rewritten each time.
std::string WriteInput(const uint8_t* data, size_t size, const char* extension);

// A private application directory holding the shipped rules and templates, made once.
const std::string& AppDirWithShippedData();

// Opens the input as a workbook, reads its first sheets and builds the wizard's record set from each.
// A refusal must say what it is: a status other than Ok, and words.
using TOpenWorkbook = std::unique_ptr<TWorkbook> (*)(const std::string&, TWorkbookError&,
                                                     const TWorkbookLimits&);
int FuzzWorkbook(const uint8_t* data, size_t size, TOpenWorkbook open, const char* extension);

} // namespace talvex::fuzz

// Each target defines its body as a plain function; libFuzzer's entry point calls it,
// and the replay program calls it on the stored inputs.
#ifdef TALVEX_LIBFUZZER
#define TALVEX_FUZZ_TARGET(function)                                                                         \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                                \
        return function(data, size);                                                                         \
    }
#else
#define TALVEX_FUZZ_TARGET(function)
#endif
