#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/datatypes.h"
#include "workbook/failedrows.h"
#include "excelimport/importledger.h"

namespace talvex {

class TClerkObj;
class TDataSync;
class TResolveClerkObj;

// What the service knows that a check compares rows with, downloaded once a check.
struct TReferenceData {
    bool employeesLoaded = false, unitsLoaded = false, positionsLoaded = false;
    std::unordered_map<std::string, std::string> nameByJobNo;
    std::unordered_set<std::string> units, positions;
    std::string error; // what could not be downloaded: the check then goes without it
};
TReferenceData DownloadReferenceData(TDataSync& client);

struct TCellProblem {
    int row = 0;        // the row's place in the workbook rows in view, from 0
    std::string column; // the workbook column to mark
    std::string reason;
};
struct TCheckResult {
    int rows = 0;
    int failingRows = 0;
    std::vector<TCellProblem> problems; // by row, then in column order
    std::vector<TCellProblem> notes;    // what passes as another text ("身份证 → 居民身份证")
};

// Converts every row in view as an upload would, and compares it with the reference data:
// key values present, job numbers known and names matching them, dates readable,
// dictionary texts known, units and positions known, required values present, no row twice.
// Rows the import ledger knows (by their place in view) are marked with what it knows.
// Nothing is sent; the rows and the current row stay as they are.
// progress hears of every few thousand rows.
TCheckResult CheckImportRows(TResolveClerkObj& reader, TClerkObj& clerks, const TReferenceData& reference,
                             const std::map<int, TLedgerMatch>* sentBefore = nullptr,
                             const TRowProgress& progress = {});

// The rows a check found fault with, each with its reasons joined.
std::vector<TFailedRow> RowsFailingCheck(const TCheckResult& result);

} // namespace talvex
