/*
 * Turns a chosen sheet of an Excel workbook into records of one import kind. SetExcelType loads
 * the kind's system columns; for payments it also adds salary columns downloaded from the service.
 * SetClerkExcelFile opens the workbook and lists its sheets, and DoOpenSheet reads one sheet into
 * FXlsData after placing its title row. The wizard then records matches with AddMatchField, and
 * Import converts the current row of FXlsData into one new destination record, checking values,
 * filling dictionary codes and refusing end dates before start dates. Failures leave their reason
 * in FLastErr, and confirmed matches are kept in the settings file under a section derived from
 * the kind and the sheet's titles.
 */
#include "resolveclerkobj.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/inifile.h"
#include "common/settings.h"
#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "common/textcodec.h"
#include "dictionary/swdictobj.h"
#include "excelimport/matchproposal.h"
#include "excelimport/valuerules.h"
#include "protocol/datasync.h"

namespace talvex {

namespace {

// Only the first "%s" is replaced by the value; a pattern without one comes back unchanged.
std::string Format(const char* pattern, const std::string& value) {
    std::string out = pattern;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

} // namespace

const char* ClerkTableName(TClerkXlsType type) {
    static const char* names[] = {"clerk_base",  "clerk_checkin",  "clerk_payment",
                                  "clerk_train", "clerk_evaluate", "clerk_reward"};
    // A type outside the six known kinds falls back to the first table instead of indexing past
    // the array.
    return names[static_cast<int>(type) >= 0 && static_cast<int>(type) < 6 ? static_cast<int>(type) : 0];
}

namespace {

// The first whole number in a reader's reason: the limit it met.
std::string FigureIn(const std::string& error) {
    const size_t at = error.find_first_of("0123456789");
    if (at == std::string::npos)
        return {};
    // The figure runs from the first digit to the first non-digit after it. When the digits reach
    // the end, the npos difference makes substr take the rest, so "limit 65536" gives "65536".
    // Text with no digit gives an empty figure.
    return error.substr(at, error.find_first_not_of("0123456789", at) - at);
}

// Why a reader refused, in the clerk's words; empty where the fixed message says enough.
std::string ReaderReason(const TWorkbookError& error, size_t budget) {
    // Statuses without a case give an empty reason. OpenRefusal then uses the reader's own text,
    // and DoOpenSheet appends nothing.
    switch (error.status) {
    case TWorkbookStatus::CellTooLong:
        return "有单元格超过32767个字符。";
    case TWorkbookStatus::TooManyRows:
        return "工作表超过" + FigureIn(error.text) + "行。";
    case TWorkbookStatus::TooManyColumns:
        return "工作表超过" + FigureIn(error.text) + "列。";
    case TWorkbookStatus::OverBudget:
        return "工作表约需" + MemoryFigure(error.offset) + "内存，超出设定的" + MemoryFigure(budget) +
               "（[excel] memoryLimitMb）";
    case TWorkbookStatus::OutOfMemory:
        return "内存不足，无法读取。";
    case TWorkbookStatus::TooLarge:
        return "文件超出允许的大小。";
    case TWorkbookStatus::Encrypted:
        return "文件有密码保护。";
    case TWorkbookStatus::TooOld:
        return "不支持Excel 5.0/95格式，请另存为新格式。";
    case TWorkbookStatus::Damaged:
        return "Excel文件已损坏，无法读取！";
    default:
        return {};
    }
}

// A workbook of Excel 2.x to 4.0 is one BIFF stream with no compound file around it.
bool OlderBiff(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[2] = {};
    in.read(reinterpret_cast<char*>(head), 2);
    // A file with fewer than two readable bytes, such as an empty one, does not count as old.
    return in.gcount() == 2 && head[0] == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04);
}

// Why a workbook did not open, in the clerk's words: what the file is, then the reader's reason.
std::string OpenRefusal(const std::string& path, const TWorkbookError& error, size_t budget) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::error_code ec;
    // Checked first, whatever the status says: a missing or non-regular path, or a file the reader
    // could not read, is reported by its full path.
    if (!std::filesystem::is_regular_file(path, ec) || error.status == TWorkbookStatus::Unreadable)
        return "文件不存在或无法读取：" + path;
    // Only a binary Excel workbook older than 97 gets the old words: that is what they say.
    if (error.status == TWorkbookStatus::TooOld || OlderBiff(path))
        return Format("不可识别Excel97-2003版本文件，打开 %s 失败！", path) +
               "不支持Excel 5.0/95及更早的格式，请另存为新格式。";
    // Only these fixed statuses name the file alone; every other status goes on to the reader's
    // reason, or to its raw text when that reason is empty.
    switch (error.status) {
    case TWorkbookStatus::NotWorkbook:
        return "文件不是Excel工作簿：" + name;
    case TWorkbookStatus::Encrypted:
        return "工作簿有密码保护：" + name;
    case TWorkbookStatus::Damaged:
        return "文件已损坏：" + name;
    default:
        break;
    }
    const std::string reason = ReaderReason(error, budget);
    return "无法打开 " + name + "：" + (reason.empty() ? error.text : reason);
}

// The reading budget a clerk's machine sets, in MB: [excel] memoryLimitMb.
constexpr int kDefaultMemoryLimitMb = 2048;
constexpr int kLeastMemoryLimitMb = 16;

} // namespace

TWorkbookLimits WorkbookLimitsFromSettings() {
    TWorkbookLimits limits;
    int mb = TIniFile(TSettings::FileName()).ReadInteger("excel", "memoryLimitMb", kDefaultMemoryLimitMb);
    if (mb <= 0)
        mb = kDefaultMemoryLimitMb;
    // Zero or below falls back to 2048 MB, 1 to 15 rises to 16 MB, and the shift by 20 turns
    // megabytes into bytes. A setting of 8 gives 16 << 20 = 16777216 bytes.
    limits.memoryBudget = static_cast<size_t>(std::max(mb, kLeastMemoryLimitMb)) << 20;
    return limits;
}

TResolveClerkObj::TResolveClerkObj() {
    FXlsData.SetLockType(TLockType::ltBatchOptimistic);
    TSWDictObj dict;
    FCodeMapsLoaded = dict.LoadCodeMapTable(FCodeMaps);
    for (const TCodeMap& map : FCodeMaps.maps)
        FCodeMapsByField[map.fieldName + "Name"].push_back(&map);
    // The reason is kept for GetLastError, and CodeMapsLoaded reports the failure.
    if (!FCodeMapsLoaded)
        FLastErr = dict.GetLastError();
}

TResolveClerkObj::~TResolveClerkObj() = default;

void TResolveClerkObj::SetExcelType(TClerkXlsType type) {
    FXlsType = type;
    ResetMatchField(); // the matches name the columns of the kind before
    FDicFieldsTitle.clear();
    FSalaryStructError.clear();
    TSWDictObj dict;
    // FDicFields is refilled here. That is why the matches were cleared just above, since
    // FMatchDicFields points into the old fields.
    const bool loaded = dict.GetTableFieldLst(ClerkTableName(type), FDicFields, true);
    // Salary columns are appended after the dictionary's payment fields, even when that load
    // failed, and count is brought to the new size.
    if (type == xlsPayment) {
        std::string url, dicUrl;
        TSettings::ServiceSites(url, dicUrl);
        TDataSync client(nullptr, url, dicUrl);
        TSalaryColumns columns;
        // A failed download adds nothing; the wizard tells the clerk why.
        if (!client.DownloadCompanySalaryStruct(columns))
            FSalaryStructError = "下载公司薪酬结构失败，薪资项目无法匹配：" + client.GetLastError();
        else
            for (const TSalaryColumn& column : columns.SalaryColumns) {
                TDicField f;
                f.tbName = "clerk_payment";
                f.name = column.eciId;
                f.cName = f.sName = column.name;
                f.width = 80;
                f.columnCode = column.columnCode;
                f.structType = column.structType;
                FDicFields.fields.push_back(std::move(f));
            }
        FDicFields.count = static_cast<int32_t>(FDicFields.fields.size());
    }
    // After a failed dictionary load, FDicFieldsTitle stays empty, so PlaceHeader and the
    // proposals find no system column to name.
    if (!loaded) {
        FLastErr = "加载表字典配置信息失败！";
        return;
    }
    for (const TDicField& f : FDicFields.fields)
        FDicFieldsTitle.push_back(f.sName);
}

void TResolveClerkObj::SetClerkExcelFile(const std::string& path) {
    FClerkFile = path;
    FWorkbook.reset();
    FOpenSheet.clear();
    FXlsData.Reset();
    FExcelSheets.clear();
    TWorkbookError error;
    // Everything from the previous workbook is dropped before opening, so a failed open leaves no
    // sheet, no data and Actived() false. The limits are reread on each open, so a changed
    // memoryLimitMb applies to the next file.
    FLimits = WorkbookLimitsFromSettings();
    FWorkbook = TWorkbook::Open(path, error, FLimits);
    if (!FWorkbook) {
        FLastErr = OpenRefusal(path, error, FLimits.memoryBudget);
        return;
    }
    for (std::string name : FWorkbook->SheetNames()) {
        // DoOpenSheet later uses a name's position in this list as the reader's sheet index, so
        // the list must keep the order of SheetNames().
        std::erase(name, '$');
        FExcelSheets.push_back(name);
    }
    // A workbook that opened without sheets still counts as active; only the message reports the
    // problem.
    if (FExcelSheets.empty())
        FLastErr = Format("%s Excel文件找不到Sheet页！", path);
}

int TResolveClerkObj::DoOpenSheet(const std::string& sheet) {
    TWorkbookError error;
    const auto fail = [&] {
        FLastErr =
            Format("打开Excel文件中Sheet名为【%s】失败！", sheet) + ReaderReason(error, FLimits.memoryBudget);
        return -1;
    };
    if (!FWorkbook)
        return fail();
    // The open sheet keeps the rows already removed or edited.
    if (!(FXlsData.Active() && FOpenSheet == sheet)) {
        // Without a break, the last sheet of that name wins, which matters when two names become
        // equal once '$' is stripped.
        size_t index = FExcelSheets.size();
        for (size_t i = 0; i < FExcelSheets.size(); ++i)
            if (FExcelSheets[i] == sheet)
                index = i;
        TSheetText text;
        if (index == FExcelSheets.size() || !FWorkbook->ReadSheet(index, text, error))
            return fail();
        PlaceHeader(text);
        if (text.header.empty()) {
            // A sheet without anything in it still opens: one column, no rows.
            text.header.push_back("");
        }
        // A freshly read sheet sheds its blank rows before they become records.
        text.rows.EraseIf([](const TCellRow& row) { return row.Blank(); });
        if (!SheetToRecordSet(std::move(text), FXlsData, error))
            return fail();
        FOpenSheet = sheet;
        // The cursor moves to the last row and then past it, so the blank-row sweep below finds
        // nothing left to delete in a sheet just read.
        FXlsData.Last();
        FXlsData.Next();
    }
    // Column names come from the record set, so they are the titles of the row PlaceHeader chose.
    FSheetColumns.clear();
    for (const TFieldDef& f : FXlsData.Fields())
        FSheetColumns.push_back(f.name);
    // Blank rows go, from the current row on.
    while (!FXlsData.Eof() && FXlsData.RecordCount() > 0) {
        bool blank = true;
        for (int c = 0; c < FXlsData.FieldCount() && blank; ++c)
            blank = Trim(FXlsData.GetValue(c).AsString()).empty();
        if (blank)
            FXlsData.Delete();
        else
            FXlsData.Next();
    }
    // Entry 0 is the choice of leaving a system column out; MappingSection skips it when hashing
    // the titles.
    FSheetColumns.insert(FSheetColumns.begin(), "<忽略>");
    return FXlsData.RecordCount();
}

void TResolveClerkObj::SetHeaderRow(int row) {
    // A negative row is taken as 0, the automatic search. Clearing FOpenSheet makes the next
    // DoOpenSheet read the sheet again instead of keeping its edited rows.
    FWantedHeaderRow = std::max(0, row);
    FOpenSheet.clear(); // read again at the next opening
}

void TResolveClerkObj::PlaceHeader(TSheetText& text) {
    // Rows are numbered from 1: row 1 is the reader's header and row r is entry r - 2 of rows. The
    // search covers at most kHeaderSearchRows of them.
    const int available = static_cast<int>(std::min<size_t>(text.rows.size() + 1, kHeaderSearchRows));
    // A wanted row past the end becomes the last row. With 3 data rows, a wanted 9 becomes 4,
    // which makes the last row the titles and leaves no data.
    int chosen = std::clamp(FWantedHeaderRow, 0, static_cast<int>(text.rows.size()) + 1);
    if (chosen == 0) {
        // A title row above the column titles ("星河科技2024年7月考勤表") names no system column.
        std::vector<std::string> fullTitles;
        for (const TDicField& f : FDicFields.fields)
            fullTitles.push_back(f.cName);
        int best = 0;
        chosen = 1;
        for (int r = 1; r <= available; ++r) {
            const std::vector<std::string> cells =
                r == 1 ? text.header : text.rows[static_cast<size_t>(r - 2)].Strings(text.header.size());
            const std::vector<int> proposal = ProposeColumns(FDicFieldsTitle, cells, fullTitles);
            const int named = static_cast<int>(
                std::count_if(proposal.begin(), proposal.end(), [](int c) { return c >= 0; }));
            // Only a strictly higher count moves the choice, so the upper row wins a tie, and a
            // sheet where no row names anything keeps row 1. For example, a title line naming 0
            // columns above a row naming 5 gives row 2.
            if (named > best) {
                best = named;
                chosen = r;
            }
        }
    }
    FHeaderRow = std::max(1, chosen);
    if (FHeaderRow == 1)
        return;
    text.header = text.rows[static_cast<size_t>(FHeaderRow - 2)].Strings(text.header.size());
    // Row 2 is rows[0]. Dropping FHeaderRow - 1 rows removes the new title row and every row above
    // it, so with row 2 the data starts at the sheet's third row.
    text.rows.EraseFront(static_cast<size_t>(FHeaderRow - 1));
    // Cell and the matches find a column by its title, so titles taken from a data row are made
    // distinct.
    MakeUniqueHeader(text.header);
}

void TResolveClerkObj::ResetMatchField() {
    // The three are cleared together; DicFieldOfMatch relies on FMatchFields.field and
    // FMatchDicFields having the same length and order.
    FMatchFields = TMatchFields{};
    FMatchDicFields.clear();
    FXlsCtlIndex = TXlsFieldsIndex{};
}

void TResolveClerkObj::AddMatchField(const std::string& xlsField, const std::string& dicFieldTitle) {
    TMatchField match{xlsField, ""};
    const TDicField* field = nullptr;
    // The first dictionary field with that display title is taken. An unknown title still adds a
    // match, with an empty dicField and a null system column, so both lists stay in step.
    for (const TDicField& f : FDicFields.fields)
        if (f.sName == dicFieldTitle) {
            match.dicField = f.name;
            field = &f;
            break;
        }
    FMatchFields.field.push_back(std::move(match));
    // The pointer points into FDicFields.fields and stays valid until SetExcelType reloads them.
    FMatchDicFields.push_back(field);
    FMatchFields.count = static_cast<int32_t>(FMatchFields.field.size());
}

void TResolveClerkObj::AddXlsSelected(const std::string& ctlName, int index) {
    FXlsCtlIndex.data.push_back({index, ctlName});
    FXlsCtlIndex.count = static_cast<int32_t>(FXlsCtlIndex.data.size());
}

std::string TResolveClerkObj::IndexMatchXlsField(const std::string& dbFiled) const {
    // The first match is returned, comparing ASCII letters without case; empty when none matches.
    for (const TMatchField& m : FMatchFields.field)
        if (SameTextAscii(m.dicField, dbFiled))
            return m.xlsField;
    return {};
}

const TDicField* TResolveClerkObj::DicFieldOfMatch(size_t index) const {
    return index < FMatchDicFields.size() ? FMatchDicFields[index] : nullptr;
}

std::string TResolveClerkObj::Cell(const std::string& column) const {
    // An unmatched column gives empty text without asking the record set.
    if (column.empty())
        return {};
    return TSWSystem::GetFieldValue(&FXlsData, column).AsString();
}

std::string TResolveClerkObj::MatchedCell(const std::string& dicField) const {
    return Trim(Cell(IndexMatchXlsField(dicField)));
}

const TCodeMap* TResolveClerkObj::MatchCode(const std::string& dicField, const std::string& text, bool& known,
                                            std::string& candidates) const {
    candidates.clear();
    const auto maps = FCodeMapsByField.find(dicField);
    // A column with no maps takes no code, so any text is known; the key is compared without ASCII
    // case.
    known = maps == FCodeMapsByField.end();
    if (known)
        return nullptr;
    const std::string trimmed = Trim(text);
    // An exact match, both sides trimmed, wins before any containment is tried.
    for (const TCodeMap* map : maps->second)
        if (trimmed == Trim(map->value)) {
            known = true;
            return map;
        }
    // Empty text matches no entry and offers no candidates, so it returns unknown without a
    // complaint.
    if (trimmed.empty())
        return nullptr;
    const TCodeMap* containing = nullptr;
    int found = 0;
    // The search looks for the trimmed cell inside each entry and collects every hit. With entries
    // "AB" and "CA", the text "A" gives the candidates "AB、CA" and no entry.
    for (const TCodeMap* map : maps->second)
        if (map->value.find(trimmed) != std::string::npos) {
            containing = map;
            candidates += (found++ ? "、" : "") + Trim(map->value);
        }
    // No hit returns null with empty candidates; several hits return null with the list.
    if (found != 1)
        return nullptr;
    // A single hit clears the list, so callers can read non-empty candidates as ambiguity alone.
    candidates.clear();
    known = true;
    return containing;
}

bool TResolveClerkObj::TranslatesCode(const std::string& dicField, const std::string& text) const {
    bool known = false;
    std::string candidates;
    MatchCode(dicField, text, known, candidates);
    return known;
}

bool TResolveClerkObj::LookUpCode(const TMatchField& match, const std::string& cell, TRecordSet& dst) {
    bool known = false;
    std::string candidates;
    // The code id goes into the map's own field, the code column, and only when the destination
    // has that column.
    if (const TCodeMap* map = MatchCode(match.dicField, cell, known, candidates);
        map && dst.HasField(map->fieldName))
        TSWSystem::SetFieldValue(&dst, map->fieldName, TVariant(int64_t{map->codeId}));
    // Empty candidates mean success even for a text that matched nothing; only an ambiguous text
    // fails the row.
    if (candidates.empty())
        return true;
    // A text several entries could stand for is not sent as any of them.
    const TDicField* field = nullptr;
    // The message names the system column by its display title, or by the workbook column when the
    // match has no dictionary field.
    for (const TDicField& f : FDicFields.fields)
        if (f.name == match.dicField)
            field = &f;
    FLastErr =
        (field ? field->sName : match.xlsField) + "【" + Trim(cell) + "】可能是多个字典项：" + candidates;
    return false;
}

bool TResolveClerkObj::Import(TRecordSet& dst, bool base) {
    // Both are read for every kind because they label the row's error messages; only base imports
    // require them.
    const std::string name = MatchedCell("name");
    const std::string jobNo = MatchedCell("jobNo");
    if (base && name.empty()) {
        FLastErr = "员工记录的姓名为空，不可导入";
        return false;
    }
    if (base && jobNo.empty()) {
        FLastErr = name + " 工号是空的，不可导入";
        return false;
    }
    // The destination holds one row at a time: it is emptied and a single record appended, and
    // every failure below cancels that pending record.
    dst.EmptyDataSet();
    if (!dst.Append()) {
        FLastErr = dst.GetLastError();
        return false;
    }
    // Copies one cell converted to the destination's kind; a write that cannot be
    // made fails the row here rather than stopping the run with a message box.
    const auto copy = [&](const std::string& text, const std::string& dicField) {
        const int index = dst.FieldIndex(dicField);
        // A system column the destination lacks is skipped as a success.
        if (index < 0)
            return true;
        TVariant value;
        if (!TSWSystem::CloneConversion(text, dst.Field(index).type, value))
            return false;
        dst.SetFieldReadOnly(dicField, false);
        return dst.SetValue(index, value);
    };
    for (size_t m = 0; m < FMatchFields.field.size(); ++m) {
        const TMatchField& match = FMatchFields.field[m];
        std::string text = Trim(Cell(match.xlsField));
        if (const TDicField* field = DicFieldOfMatch(m)) {
            // A value that is not what it says (八千 as a salary) fails the row, not the service.
            if (std::string refused = CheckValue(*field, ValueRuleOf(*field), text); !refused.empty()) {
                dst.Cancel();
                FLastErr = std::move(refused);
                return false;
            }
        }
        if (!copy(text, match.dicField)) {
            dst.Cancel();
            // The cell's text tells the clerk what to mend.
            FLastErr =
                (base ? name : jobNo) + match.xlsField + "数据格式错误" + (text.empty() ? "" : "：" + text);
            return false;
        }
        if (!LookUpCode(match, text, dst)) {
            dst.Cancel();
            return false;
        }
    }
    // After all cells are in, each pair of date fields present in the destination is compared; a
    // pair with an unreadable date passes.
    for (const TDatePair& pair : kDatePairs) {
        const int from = dst.FieldIndex(pair.from), to = dst.FieldIndex(pair.to);
        std::string start, end;
        if (from >= 0 && to >= 0 && ReadDateText(dst.GetValue(from).AsString(), start) &&
            ReadDateText(dst.GetValue(to).AsString(), end) && end < start) {
            dst.Cancel();
            FLastErr = kEndBeforeStart;
            return false;
        }
    }
    if (base) {
        // Base records also take the sheet's orgId and posId columns, or empty text when absent.
        // posId goes into duty, and the results of these copies are not checked.
        copy(FXlsData.HasField("orgId") ? Trim(Cell("orgId")) : "", "orgId");
        copy(FXlsData.HasField("posId") ? Trim(Cell("posId")) : "", "duty");
    }
    // Post runs only while the record is still being inserted or edited; a failed post puts the
    // row's label before the destination's reason and cancels.
    if (dst.State() == TDataSetState::dsInsert || dst.State() == TDataSetState::dsEdit) {
        if (!dst.Post()) {
            FLastErr = (base ? name : jobNo) + dst.GetLastError();
            dst.Cancel();
            return false;
        }
    }
    return true;
}

bool TResolveClerkObj::ImportOneClerk(TRecordSet& dst) {
    // Base rows must carry a name and job number and also take organisation and position; extended
    // kinds skip both.
    return Import(dst, true);
}

bool TResolveClerkObj::ImportOneExtend(TRecordSet& dst) {
    return Import(dst, false);
}

namespace {

// One section per kind and set of titles, so a workbook laid out differently starts afresh.
std::string MappingSection(TClerkXlsType kind, const std::vector<std::string>& columns) {
    std::string titles;
    for (size_t i = 1; i < columns.size(); ++i) // entry 0 is "<忽略>"
        titles += columns[i] + "\n";
    // Titles are joined in sheet order with a newline after each, so reordering, renaming or
    // adding a column leads to another section. The section name is "mapping", the kind number, an
    // underscore and the first 16 hex digits of the titles' MD5.
    return "mapping" + std::to_string(static_cast<int>(kind)) + "_" + MD5Hex(titles).substr(0, 16);
}

} // namespace

std::map<std::string, std::string> TResolveClerkObj::SavedMapping() const {
    std::map<std::string, std::string> mapping;
    // Fewer than two entries means no sheet columns beyond "<忽略>", so there are no titles to key a
    // section on.
    if (FSheetColumns.size() < 2)
        return mapping;
    const TIniFile ini(TSettings::FileName());
    const std::string section = MappingSection(FXlsType, FSheetColumns);
    // Only the kind's current system column names are read, so entries saved for columns the kind
    // no longer has are ignored.
    for (const TDicField& f : FDicFields.fields) {
        const std::string column = ini.ReadString(section, f.name, "");
        if (!column.empty())
            mapping[f.name] = column;
    }
    return mapping;
}

bool TResolveClerkObj::SaveMapping(const std::map<std::string, std::string>& fieldToColumn) const {
    if (FSheetColumns.size() < 2)
        return false;
    TIniFile ini(TSettings::FileName());
    const std::string section = MappingSection(FXlsType, FSheetColumns);
    // Keys that are empty or hold '=', brackets or line breaks, and values with line breaks, are
    // skipped without failing. The first failed write returns false and leaves earlier writes in
    // place.
    for (const auto& [field, column] : fieldToColumn)
        if (!field.empty() && field.find_first_of("=[]\r\n") == std::string::npos &&
            column.find_first_of("\r\n") == std::string::npos && !ini.WriteString(section, field, column))
            return false;
    return true;
}

} // namespace talvex
