#pragma once

#include <memory>
#include <string>

#include "workbook/workbook.h"

namespace talvex {

// Comma, semicolon or tab separated text (sniffed), UTF-8 with or without a mark, or GBK;
// one sheet named after the file, every field read as the text it is.
std::unique_ptr<TWorkbook> OpenCsv(const std::string& path, TWorkbookError& error,
                                   const TWorkbookLimits& limits = {});

} // namespace talvex
