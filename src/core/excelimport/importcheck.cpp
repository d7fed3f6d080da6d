/*
 * Checks workbook rows before an upload without sending anything. DownloadReferenceData fetches
 * the service's employees, units and positions. CheckImportRows then walks the rows in view,
 * converts each matched cell against the destination set of the reader's kind, and compares it
 * with that reference data. It collects problems and notes tagged with row index and workbook
 * column. Problems are appended row by row, which RowsFailingCheck relies on when it merges them
 * into one entry per row.
 */
#include "importcheck.h"

#include <map>

#include "common/datetime.h"
#include "common/recordset.h"
#include "common/swsystem.h"
#include "common/textcodec.h"
#include "excelimport/clerkobj.h"
#include "excelimport/resolveclerkobj.h"
#include "excelimport/valuerules.h"
#include "protocol/datasync.h"

namespace talvex {

// Each of the three downloads stands alone. A failed one leaves its loaded flag false and appends
// its reason to error, separated by "；". The check then skips the comparisons that need that data.
TReferenceData DownloadReferenceData(TDataSync& client) {
    TReferenceData data;
    const auto failed = [&](const char* what) {
        data.error += (data.error.empty() ? "" : "；") + std::string(what) + "：" + client.GetLastError();
    };
    TClerks clerks;
    // Job numbers and names are trimmed. For a repeated job number, emplace keeps the first name.
    if ((data.employeesLoaded = client.DownloadClerk(1, 0, clerks)))
        for (const TClerk& c : clerks.datas)
            data.nameByJobNo.emplace(Trim(c.jobNo), Trim(c.name));
    else
        failed("下载员工列表失败");
    TOrgs orgs;
    if ((data.unitsLoaded = client.DownloadOrg(orgs)))
        for (const TOrg& o : orgs.orgs)
            data.units.insert(Trim(o.orgName));
    else
        failed("下载部门列表失败");
    TDutys duties;
    if ((data.positionsLoaded = client.DownloadDuty(duties)))
        for (const TDuty& d : duties.dutys)
            data.positions.insert(Trim(d.posName));
    else
        failed("下载职位列表失败");
    return data;
}

namespace {

// The value each kind's service refuses to go without, besides the job number.
const char* RequiredColumn(TClerkXlsType kind) {
    // Base data has no required column beyond the job number and name checks, so it gives null.
    switch (kind) {
    case xlsCheckIn:
        return "attDate";
    case xlsPayment:
        return "esMonth";
    case xlsTrain:
        return "thCourse";
    case xlsEvaluate:
        return "asmResult";
    case xlsReward:
        return "erType";
    case xlsBase:
        break;
    }
    return nullptr;
}

// Dates the upload sends readably: those ReadDateText reads; a month may leave out its day.
bool ReadableDate(const std::string& text, bool month) {
    // A month is normalized rather than read by ReadDateText. "/" and "." become "-", and text of
    // at most seven characters gets a day appended. For example, "2024.03" becomes "2024-03-01".
    std::string normal;
    if (!month)
        return ReadDateText(text, normal);
    normal = text;
    for (char& c : normal)
        if (c == '/' || c == '.')
            c = '-';
    if (month && normal.size() <= 7)
        normal += "-01";
    TDateTime d = 0;
    return TryParseDateTime(normal, d);
}

} // namespace

TCheckResult CheckImportRows(TResolveClerkObj& reader, TClerkObj& clerks, const TReferenceData& reference,
                             const std::map<int, TLedgerMatch>* sentBefore, const TRowProgress& progress) {
    TCheckResult result;
    TRecordSet& rows = reader.XlsData();
    const TClerkXlsType kind = reader.ExcelType();
    const TRecordSet* dst = clerks.SetOfKind(kind);
    // Inactive rows or an unknown kind give an empty result with zero rows.
    if (!rows.Active() || !dst)
        return result;
    const bool base = kind == xlsBase;
    struct TColumn {
        std::string dicField, title, xlsField;
        int xlsIndex = -1, dstIndex = -1;
        bool date = false, month = false; // sent as text, read as a date by the service
        const TDicField* field = nullptr;
        TValueRule rule;
    };
    std::vector<TColumn> columns;
    // One column per matched field, in match order. An index stays -1 when the field is absent
    // from the workbook or from the destination set.
    for (size_t i = 0; i < reader.MatchFields().field.size(); ++i) {
        const TMatchField& m = reader.MatchFields().field[i];
        TColumn c;
        c.dicField = m.dicField;
        c.title = c.xlsField = m.xlsField;
        c.xlsIndex = rows.FieldIndex(m.xlsField);
        c.dstIndex = dst->FieldIndex(m.dicField);
        // Only a match with a dictionary field gets a display title, a value rule and a date flag.
        // A date is esMonth or any format starting with yyyy-mm-dd.
        if ((c.field = reader.DicFieldOfMatch(i))) {
            c.title = c.field->sName;
            c.month = c.field->name == "esMonth";
            c.date = c.month || c.field->format.starts_with("yyyy-mm-dd");
            c.rule = ValueRuleOf(*c.field);
        }
        columns.push_back(std::move(c));
    }
    const auto find = [&](const char* dicField) -> const TColumn* {
        for (const TColumn& c : columns)
            if (SameTextAscii(c.dicField, dicField))
                return &c;
        return nullptr;
    };
    const TColumn* jobNoColumn = find("jobNo");
    const TColumn* nameColumn = find("name");
    // Row-level problems go to the job-number column, else the name column, else the first column.
    // With no columns, problem() drops them, and the row is not counted as failing.
    const TColumn* keyColumn = jobNoColumn       ? jobNoColumn
                               : nameColumn      ? nameColumn
                               : columns.empty() ? nullptr
                                                 : &columns.front();
    const char* required = RequiredColumn(kind);
    // The required value's title comes from the dictionary's display name, falling back to its
    // field name.
    std::string requiredTitle = required ? required : "";
    for (const TDicField& f : reader.DicFields().fields)
        if (required && f.name == required)
            requiredTitle = f.sName;
    const TColumn* requiredColumn = required ? find(required) : nullptr;

    // The key is every matched cell joined with "\x1f", so two rows count as duplicates only when
    // all their matched cells agree.
    std::map<std::string, int> firstRowOf; // the matched cells of a row → where they came first
    result.rows = rows.RecordCount();
    for (int r = 0; r < result.rows; ++r) {
        // Progress is reported at row 0 and then every kRowProgressStep rows.
        if (progress && r % kRowProgressStep == 0)
            progress(r, result.rows);
        // The problem count before this row tells at the end whether the row added any.
        const size_t before = result.problems.size();
        const auto cell = [&](const TColumn* c) {
            return c && c->xlsIndex >= 0 ? Trim(rows.GetValueAt(r, c->xlsIndex).AsString()) : std::string();
        };
        const auto problem = [&](const TColumn* c, std::string reason) {
            if (c)
                result.problems.push_back({r, c->xlsField, std::move(reason)});
        };
        const std::string jobNo = cell(jobNoColumn), name = cell(nameColumn);
        // Only base data needs a name. Every kind needs a job number.
        if (base && name.empty())
            problem(nameColumn ? nameColumn : keyColumn, "姓名为空，不可导入");
        if (jobNo.empty())
            problem(keyColumn, base ? "工号为空，不可导入" : "工号不能为空");
        std::string key, candidates;
        bool known = false;
        for (const TColumn& c : columns) {
            const std::string text = cell(&c);
            key += text;
            key += '\x1f';
            // An empty cell is skipped after it has been added to the key.
            if (text.empty())
                continue;
            TVariant value;
            std::string sent = text, refused;
            // The checks run in order, and only the first that fails reports: value rule,
            // conversion to the destination field's type, date readability, then dictionary match.
            // An unknown or ambiguous text reports, with its candidates when there are any. A code
            // whose text differs only adds a note. Unit and position existence are checked last,
            // and only when those lists were loaded.
            if (c.field && !(refused = CheckValue(*c.field, c.rule, sent)).empty())
                problem(&c, std::move(refused));
            else if (c.dstIndex >= 0 && !TSWSystem::CloneConversion(text, dst->Field(c.dstIndex).type, value))
                problem(&c, c.title + "数据格式错误：" + text);
            else if (c.date && !ReadableDate(text, c.month))
                problem(&c, c.title + "格式错误：" + text);
            else if (const TCodeMap* code = reader.MatchCode(c.dicField, text, known, candidates); !known)
                problem(&c, c.title + "【" + text + "】" +
                                (candidates.empty() ? "不在字典中" : "可能是多个字典项：" + candidates));
            else if (code && Trim(code->value) != text)
                result.notes.push_back({r, c.xlsField, text + " → " + Trim(code->value)});
            else if (reference.unitsLoaded && SameTextAscii(c.dicField, "orgName") &&
                     !reference.units.count(text))
                problem(&c, "部门不存在：" + text);
            else if (reference.positionsLoaded && SameTextAscii(c.dicField, "posName") &&
                     !reference.positions.count(text))
                problem(&c, "职位不存在：" + text);
        }
        // For base data, a known job number is a problem only when it belongs to another name. For
        // other kinds, the job number has to exist, and a given name has to match it.
        if (!jobNo.empty() && reference.employeesLoaded) {
            const auto known = reference.nameByJobNo.find(jobNo);
            if (base) {
                if (known != reference.nameByJobNo.end() && !name.empty() && known->second != name)
                    problem(jobNoColumn, "工号" + jobNo + "已被" + known->second + "使用");
            } else if (known == reference.nameByJobNo.end()) {
                problem(jobNoColumn, "工号【" + jobNo + "】的员工不存在");
            } else if (!name.empty() && known->second != name) {
                problem(nameColumn, "工号【" + jobNo + "】与姓名【" + name + "】不符");
            }
        }
        // The pair is checked only when both dates read, and their normalized texts are compared.
        for (const TDatePair& pair : kDatePairs) {
            std::string start, end;
            if (ReadDateText(cell(find(pair.from)), start) && ReadDateText(cell(find(pair.to)), end) &&
                end < start)
                problem(find(pair.to), kEndBeforeStart);
        }
        // When no workbook column was matched to the required value, the key column carries the
        // problem, with a note saying so.
        if (required && cell(requiredColumn).empty())
            problem(requiredColumn ? requiredColumn : keyColumn,
                    requiredTitle + "不能为空" + (requiredColumn ? "" : "（未选择对应列）"));
        // The first row with a key keeps its place. For example, if rows 0 and 4 match, row 4
        // reports "与第1行重复", since the number shown counts from 1.
        const auto [first, fresh] = firstRowOf.emplace(std::move(key), r);
        if (!fresh)
            problem(keyColumn, "与第" + std::to_string(first->second + 1) + "行重复");
        // Ledger matches are looked up by the row's index in view.
        if (sentBefore)
            if (const auto sent = sentBefore->find(r); sent != sentBefore->end())
                problem(keyColumn, LedgerMatchText(sent->second));
        // A row fails when at least one problem was recorded for it.
        if (result.problems.size() > before)
            ++result.failingRows;
    }
    return result;
}

// Consecutive problems of the same row are merged, their reasons joined with "；". This relies on
// problems being ordered by row.
std::vector<TFailedRow> RowsFailingCheck(const TCheckResult& result) {
    std::vector<TFailedRow> rows;
    for (const TCellProblem& p : result.problems) {
        if (rows.empty() || rows.back().row != p.row)
            rows.push_back({p.row, p.reason});
        else
            rows.back().reason += "；" + p.reason;
    }
    return rows;
}

} // namespace talvex
