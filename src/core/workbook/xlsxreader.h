#pragma once

#include <memory>
#include <string>

#include "workbook/workbook.h"

namespace talvex {

// The .xlsx reader: the package, its workbook, styles and shared strings, and each sheet streamed.
std::unique_ptr<TWorkbook> OpenXlsx(const std::string& path, TWorkbookError& error,
                                    const TWorkbookLimits& limits = {});

} // namespace talvex
