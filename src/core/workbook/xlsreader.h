#pragma once

#include <memory>
#include <string>

#include "workbook/workbook.h"

namespace talvex {

// The Excel 97-2003 (.xls, BIFF8) reader, on libgsf's compound files.
std::unique_ptr<TWorkbook> OpenXls(const std::string& path, TWorkbookError& error,
                                   const TWorkbookLimits& limits = {});

} // namespace talvex
