#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "common/datatypes.h"
#include "common/recordset.h"
#include "dictionary/dictypes.h"
#include "workbook/workbook.h"

namespace talvex {

struct TMatchField {
    std::string xlsField; // the workbook column title, also its name in the workbook record set
    std::string dicField; // the system column
};
struct TMatchFields {
    int32_t count = 0;
    std::vector<TMatchField> field;
};

struct TXlsFieldIndex {
    int32_t index = -1;  // the selected entry of one row's list on the matching page
    std::string ctlName; // "src%0.3d" of the row number
};
struct TXlsFieldsIndex {
    int32_t count = 0;
    std::vector<TXlsFieldIndex> data;
};

// The model behind the import wizard: the workbook and its open sheet, the
// kind's system columns, the user's matches, and the conversion of one
// workbook row into the kind's record set.
class TResolveClerkObj {
public:
    TResolveClerkObj();
    ~TResolveClerkObj();

    // Loads the kind's column list (for payments with the service's salary columns).
    void SetExcelType(TClerkXlsType type);
    TClerkXlsType ExcelType() const { return FXlsType; }
    // Opens the workbook and lists its sheets; Actived() tells whether it opened.
    void SetClerkExcelFile(const std::string& path);
    const std::string& ClerkExcelFile() const { return FClerkFile; }
    bool Actived() const { return FWorkbook != nullptr; }

    TRecordSet& XlsData() { return FXlsData; }
    const std::vector<std::string>& ExcelSheets() const { return FExcelSheets; }
    const std::string& OpenSheet() const { return FOpenSheet; } // empty before a sheet is opened
    const std::vector<std::string>& SheetColumns() const { return FSheetColumns; }
    const std::vector<std::string>& DicFieldsTitle() const { return FDicFieldsTitle; }
    const TDicFieldLst& DicFields() const { return FDicFields; }
    const TMatchFields& MatchFields() const { return FMatchFields; }
    const TXlsFieldsIndex& XlsCtlIndex() const { return FXlsCtlIndex; }
    void SetXlsCtlIndex(const TXlsFieldsIndex& index) { FXlsCtlIndex = index; }

    // The number of data rows, or -1.
    int DoOpenSheet(const std::string& sheet);
    // The row of column titles: 0 (the default) finds it as the row among the first ten that
    // names the most system columns, the upper one on a tie; else that row of the sheet,
    // counted from 1. Rows above it are skipped. Takes effect at the next DoOpenSheet.
    void SetHeaderRow(int row);
    int WantedHeaderRow() const { return FWantedHeaderRow; }
    // The row of titles of the open sheet, from 1.
    int HeaderRow() const { return FHeaderRow; }
    static constexpr int kHeaderSearchRows = 10;
    void ResetMatchField();
    void AddMatchField(const std::string& xlsField, const std::string& dicFieldTitle);
    void AddXlsSelected(const std::string& ctlName, int index);
    std::string IndexMatchXlsField(const std::string& dbFiled) const;
    bool ImportOneClerk(TRecordSet& dst);
    bool ImportOneExtend(TRecordSet& dst);
    // The system column of the match at this place of MatchFields(), or null.
    const TDicField* DicFieldOfMatch(size_t index) const;
    // The trimmed text of the current row's cell matched to a system column.
    std::string MatchedCell(const std::string& dicField) const;
    // The dictionary entry a text of a system column stands for: the entry that is the text,
    // else the one entry that contains it (身份证 → 居民身份证). Null when the column takes no
    // code (then `known` is true), or for a text that is no entry or could be several
    // (then `candidates` lists them, joined by "、").
    const TCodeMap* MatchCode(const std::string& dicField, const std::string& text, bool& known,
                              std::string& candidates) const;
    // False when the system column takes its code from a dictionary and the text stands for
    // none of its entries, or for several (the upload would then go without the code).
    bool TranslatesCode(const std::string& dicField, const std::string& text) const;

    // The choice a clerk confirmed last time for this kind and this set of column titles:
    // system column name → workbook column title ("<忽略>" for one left out). Kept in the
    // user's settings; empty when this set of titles was never confirmed.
    std::map<std::string, std::string> SavedMapping() const;
    bool SaveMapping(const std::map<std::string, std::string>& fieldToColumn) const;

    const std::string& GetLastError() const { return FLastErr; }
    bool CodeMapsLoaded() const { return FCodeMapsLoaded; }
    // Why a payment import offers no salary columns: empty when the download worked.
    const std::string& SalaryStructError() const { return FSalaryStructError; }

private:
    bool Import(TRecordSet& dst, bool base);
    // Makes the chosen row the titles and drops the rows above it.
    void PlaceHeader(TSheetText& text);
    std::string Cell(const std::string& column) const;
    // False, with the reason, for a text that several entries could stand for.
    bool LookUpCode(const TMatchField& match, const std::string& cell, TRecordSet& dst);

    std::unique_ptr<TWorkbook> FWorkbook;
    TWorkbookLimits FLimits;
    TRecordSet FXlsData;
    TCodeTable FCodeMaps;
    bool FCodeMapsLoaded = false;
    // The maps by lowered display column ("sexname"), each list in file order: a row's
    // look-ups touch only the maps of their own column.
    std::unordered_map<std::string, std::vector<const TCodeMap*>, TAsciiCaseHash, TAsciiCaseEqual>
        FCodeMapsByField;
    TClerkXlsType FXlsType = xlsBase;
    std::string FClerkFile;
    std::string FOpenSheet;
    int FWantedHeaderRow = 0;
    int FHeaderRow = 1;
    std::vector<std::string> FExcelSheets;
    std::vector<std::string> FSheetColumns;
    std::vector<std::string> FDicFieldsTitle;
    TDicFieldLst FDicFields;
    TXlsFieldsIndex FXlsCtlIndex;
    TMatchFields FMatchFields;
    std::vector<const TDicField*> FMatchDicFields; // the system column of each match, or null
    std::string FLastErr;
    std::string FSalaryStructError;
};

// The field.xml table of an import kind.
const char* ClerkTableName(TClerkXlsType type);
// The reading limits, with the memory budget the settings give ([excel] memoryLimitMb).
TWorkbookLimits WorkbookLimitsFromSettings();

} // namespace talvex
