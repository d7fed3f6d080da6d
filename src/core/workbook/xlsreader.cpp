// Excel 97-2003 workbooks: libgsf opens the compound file, the records of its
// Workbook stream are read here.
#include "xlsreader.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include "biffrecords.h"
#include "common/textcodec.h"

namespace talvex {

namespace {

using namespace biff;

// The largest Workbook stream this reader copies into memory (256 MiB); it applies before any
// limit from TWorkbookLimits, and a larger stream is refused as TooLarge before anything is
// allocated for it.
constexpr size_t kMaxStreamBytes = size_t{256} << 20;
// ReadCells checks this bound before the sheet's own maxColumns, so a cell at column 256 or beyond
// is reported as damage, not as too many columns.
constexpr size_t kMaxColumns = 256; // A to IV; rows are 16 bits in the records, so at most 65,536
// The reason used when libgsf cannot open the file, cannot read it as a compound file, or cannot
// open the workbook stream it lists.
constexpr const char* kNotXls = "not an Excel 97-2003 workbook";

// Deleter that drops a GObject reference, so every libgsf object held in a TGsfPtr is released on
// each return path of ReadWorkbookStream.
template <typename T> struct TUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using TGsfPtr = std::unique_ptr<T, TUnref<T>>;

// The Workbook stream, whole. "Book" is the stream of Excel 5.0/95, which is not read.
bool ReadWorkbookStream(const std::string& path, std::vector<uint8_t>& stream, TWorkbookError& error) {
    // gsf_init and the silencing of libgsf's log domains run once per process; call_once makes
    // concurrent first callers wait for the one that runs it.
    static std::once_flag init;
    std::call_once(init, [] {
        gsf_init();
        // libgsf logs what it finds wrong in a damaged file; the reader reports that itself.
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(
                domain, GLogLevelFlags(G_LOG_LEVEL_MASK),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
    // Each GError is cleared right after the call that may set it, which also resets the pointer
    // for the next call; only whether an object came back decides the outcome.
    GError* gerror = nullptr;
    TGsfPtr<GsfInput> file(gsf_input_stdio_new(path.c_str(), &gerror));
    g_clear_error(&gerror);
    if (!file) {
        error = WorkbookError(TWorkbookStatus::NotWorkbook, kNotXls);
        return false;
    }
    TGsfPtr<GsfInfile> ole(gsf_infile_msole_new(file.get(), &gerror));
    g_clear_error(&gerror);
    if (!ole) {
        error = WorkbookError(TWorkbookStatus::NotWorkbook, kNotXls);
        return false;
    }
    // All top-level children are scanned so that, when there is no Workbook stream, the message
    // can say why: a Book stream wins over EncryptedPackage, which wins over the generic text. All
    // three cases carry NotWorkbook. If more than one child is named Workbook, the last one is
    // used.
    int workbookIndex = -1;
    bool oldBook = false, encrypted = false;
    const int children = gsf_infile_num_children(ole.get());
    for (int i = 0; i < children; ++i) {
        const char* name = gsf_infile_name_by_index(ole.get(), i);
        if (!name)
            continue;
        if (SameTextAscii(name, "Workbook"))
            workbookIndex = i;
        else if (SameTextAscii(name, "Book"))
            oldBook = true;
        else if (SameTextAscii(name, "EncryptedPackage"))
            encrypted = true; // an .xlsx with a password to open is kept in a compound file
    }
    if (workbookIndex < 0) {
        error =
            WorkbookError(TWorkbookStatus::NotWorkbook,
                          oldBook     ? "the workbook is in the Excel 5.0/95 format, which is not supported"
                          : encrypted ? "the workbook is protected by a password"
                                      : "not an Excel workbook: the compound file holds no workbook stream");
        return false;
    }
    // The child stream is owned by input and unreferenced when the function returns, like file and
    // ole.
    TGsfPtr<GsfInput> input(gsf_infile_child_by_index(ole.get(), workbookIndex));
    if (!input) {
        error = WorkbookError(TWorkbookStatus::NotWorkbook, kNotXls);
        return false;
    }
    // A negative size means libgsf could not tell it; both that and a stream past kMaxStreamBytes
    // are TooLarge, so a 300 MiB stream is refused before resize.
    const gsf_off_t size = gsf_input_size(input.get());
    if (size < 0 || static_cast<uint64_t>(size) > kMaxStreamBytes) {
        error = WorkbookError(TWorkbookStatus::TooLarge, "the workbook is larger than allowed");
        return false;
    }
    // A directory that claims a stream larger than the whole file is treated as damage here,
    // before resize would allocate that claimed size.
    if (size > gsf_input_size(file.get())) {
        error = WorkbookError(TWorkbookStatus::Damaged,
                              "the workbook is damaged"); // a stream never outgrows the file that holds it
        return false;
    }
    // The stream is read in pieces of at most 1 MiB; a 2.5 MiB stream takes reads of 1, 1 and 0.5
    // MiB, and a failed read of any piece makes the whole workbook Damaged.
    stream.resize(static_cast<size_t>(size));
    for (size_t done = 0; done < stream.size();) {
        const size_t n = std::min<size_t>(stream.size() - done, 1 << 20);
        if (!gsf_input_read(input.get(), n, stream.data() + done)) {
            error = WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged");
            return false;
        }
        done += n;
    }
    return true;
}

// A sheet's cells as they come, row by row, held compactly from the start.
class TSparseSheet {
public:
    // FLimits is held by reference, so the limits must outlive this object; ReadSheet passes the
    // workbook's own copy.
    explicit TSparseSheet(const TWorkbookLimits& limits) : FLimits(limits) {}

    // False when the sheet would need more memory than the budget.
    bool Put(size_t row, size_t column, std::string_view text) {
        // A column past maxColumns is refused as TooManyColumns before anything is stored.
        if (column >= FLimits.maxColumns) {
            FRefusal = SheetBeyond(FLimits.maxColumns, TWorkbookStatus::TooManyColumns);
            return false;
        }
        // The cell is stored first and the budget checked afterwards, from the builder's
        // projection for everything read so far; the first cell that pushes the projection over
        // the budget stops the sheet.
        FBuilder.Put(row, column, text);
        if (const size_t needed = FBuilder.ProjectedBytes(); needed > FLimits.memoryBudget) {
            FRefusal = SheetOverBudget(needed, FLimits.memoryBudget);
            return false;
        }
        return true;
    }
    // The used range a DIMENSIONS record states, against the budget before any cell is read.
    bool Expect(size_t rows, size_t columns) {
        // rows times columns is the cell count the stated range implies; a range of 100,000 rows
        // by 50 columns asks EstimatedSheetBytes(100000, 5000000).
        const size_t needed = EstimatedSheetBytes(rows, rows * columns);
        if (needed <= FLimits.memoryBudget)
            return true;
        FRefusal = SheetOverBudget(needed, FLimits.memoryBudget);
        return false;
    }
    // Set only by a failed Put or Expect; the caller copies it into its own error.
    const TWorkbookError& Refusal() const { return FRefusal; }

    // Flush commits what the builder still holds before the rows are moved out. FirstColumn <
    // EndColumn only once some cell was put; a sheet with no cells is shaped from column 0. FRows
    // is moved from, so Shape is called once per object.
    void Shape(TSheetText& sheet) {
        FBuilder.Flush();
        const size_t first = FBuilder.FirstColumn() < FBuilder.EndColumn() ? FBuilder.FirstColumn() : 0;
        ShapeSheet(std::move(FRows), first, sheet);
    }

private:
    const TWorkbookLimits& FLimits;
    // Declared before FBuilder so that FRows exists when FBuilder is constructed bound to it.
    TCellRows FRows;
    TCellRowsBuilder FBuilder{FRows};
    TWorkbookError FRefusal;
};

// Keeps the whole Workbook stream: Load reads the globals substream once for sheets, formats, XFs,
// shared strings and date system, and each ReadSheet then walks the same bytes from a sheet's BOF
// offset. OpenXls returns the object only after Load succeeds.
class TXlsWorkbook : public TWorkbook {
public:
    TXlsWorkbook(std::vector<uint8_t> stream, const TWorkbookLimits& limits)
        : FStream(std::move(stream)), FLimits(limits) {}

    bool Load(TWorkbookError& error);

    const std::vector<std::string>& SheetNames() const override { return FSheetNames; }

    // Each call starts from an empty sheet and a fresh TSparseSheet, so sheets can be read in any
    // order and more than once; every failure, thrown or returned, leaves the sheet empty.
    // bad_alloc becomes OutOfMemory, any other std::exception Unreadable.
    bool ReadSheet(size_t index, TSheetText& sheet, TWorkbookError& error) override {
        sheet = TSheetText{};
        if (index >= FSheetOffsets.size()) {
            error = WorkbookError(TWorkbookStatus::NoSuchSheet, "no such sheet");
            return false;
        }
        try {
            TSparseSheet cells(FLimits);
            if (ReadCells(FSheetOffsets[index], cells, error)) {
                cells.Shape(sheet);
                return true;
            }
        } catch (const std::bad_alloc&) {
            error = OutOfMemory();
        } catch (const std::exception&) {
            error = WorkbookError(TWorkbookStatus::Unreadable, "the sheet could not be read");
        }
        sheet = TSheetText{};
        return false;
    }

private:
    bool ReadSst(TRecordCursor& cursor, const TRecord& record, TWorkbookError& error);
    bool ReadCells(size_t offset, TSparseSheet& cells, TWorkbookError& error) const;
    std::string NumberText(double value, uint16_t xf) const;
    // FSstEnds holds n+1 offsets for n strings, so index i exists when i+1 < size. With ends {0,
    // 3, 8}, index 1 yields substr(3, 5) and index 2 yields an empty string. Adding size_t{1}
    // widens first, so index 0xFFFFFFFF cannot wrap to 0.
    std::string SharedString(uint32_t index) const {
        return index + size_t{1} < FSstEnds.size()
                   ? FSstText.substr(FSstEnds[index], FSstEnds[index + 1] - FSstEnds[index])
                   : std::string();
    }

    std::vector<uint8_t> FStream;
    TWorkbookLimits FLimits;
    std::vector<std::string> FSheetNames;
    // The BOF offset of each worksheet within FStream, parallel to FSheetNames.
    std::vector<size_t> FSheetOffsets;
    std::vector<uint16_t> FXfFormats;         // the number format of each XF
    std::map<uint16_t, TCellFormat> FFormats; // the formats the workbook defines
    std::string FSstText;                     // the shared strings, one after another
    std::vector<size_t> FSstEnds{0};          // where each begins; the last entry is the end
    // 0 in the 1900 date system; 1462 in the 1904 one, added to a serial before it is shown as a
    // date.
    double FDateOffset = 0;
};

bool TXlsWorkbook::Load(TWorkbookError& error) {
    TRecordCursor cursor(FStream, 0);
    TRecord record;
    // The globals substream must open with a BOF of at least 4 bytes, which holds the version
    // field read below.
    if (!cursor.Next(record) || record.id != kBof || record.length < 4) {
        error = WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged (no BOF)");
        return false;
    }
    {
        TPayloadReader bof(cursor.Payload(record));
        uint16_t version = 0;
        bof.U16(version);
        if (version == kBiff5) {
            error = WorkbookError(TWorkbookStatus::TooOld,
                                  "the workbook is in the Excel 5.0/95 format, which is not supported");
            return false;
        }
    }
    // Records are read until the globals' EOF; a stream that ends first falls out of the loop as
    // Damaged.
    while (cursor.Next(record)) {
        TPayloadReader in(cursor.Payload(record));
        switch (record.id) {
        // A FILEPASS anywhere before EOF stops loading as Encrypted.
        case kFilePass:
            error = WorkbookError(TWorkbookStatus::Encrypted, "the workbook is protected by a password");
            return false;
        case kDateMode: {
            uint16_t is1904 = 0;
            if (in.U16(is1904) && is1904 == 1)
                FDateOffset = 1462;
            break;
        }
        // A FORMAT record may spill into CONTINUE records, so its pieces are joined. A record that
        // cannot be read is skipped silently, and a later FORMAT with the same id replaces the
        // earlier one.
        case kFormat: {
            const std::vector<TBytes> pieces = cursor.WithContinues(record);
            TPayloadReader format(pieces);
            uint16_t id = 0;
            std::string code;
            if (format.U16(id) && format.String(false, code))
                FFormats[id] = CustomNumberFormat(code);
            break;
        }
        // Only the second field, the number format, is kept. An XF's index is its position in
        // FXfFormats, so every XF record is pushed in stream order.
        case kXf: {
            uint16_t font = 0, format = 0;
            if (!in.U16(font) || !in.U16(format)) {
                error = WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged (XF)");
                return false;
            }
            FXfFormats.push_back(format);
            break;
        }
        // Only type 0 is kept, so ReadSheet's index counts worksheets alone. An empty name becomes
        // "Sheet" plus the worksheet's position: the third listed worksheet becomes "Sheet3".
        // Duplicate names are left as they are.
        case kBoundSheet: {
            uint32_t offset = 0;
            uint8_t state = 0, type = 0;
            std::string name;
            if (!in.U32(offset) || !in.U8(state) || !in.U8(type) || !in.String(true, name)) {
                error = WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged (sheet list)");
                return false;
            }
            // Only worksheets hold cells; hidden ones are listed all the same.
            if (type != 0)
                break;
            FSheetNames.push_back(name.empty() ? "Sheet" + std::to_string(FSheetNames.size() + 1) : name);
            FSheetOffsets.push_back(offset);
            break;
        }
        // ReadSst takes the record's CONTINUEs through the cursor; a second SST replaces the table
        // the first one built.
        case kSst:
            if (!ReadSst(cursor, record, error))
                return false;
            break;
        case kEof:
            return true;
        default:
            break;
        }
    }
    error = WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged");
    return false;
}

bool TXlsWorkbook::ReadSst(TRecordCursor& cursor, const TRecord& record, TWorkbookError& error) {
    const std::vector<TBytes> pieces = cursor.WithContinues(record);
    TPayloadReader in(pieces);
    uint32_t total = 0, unique = 0;
    if (!in.U32(total) || !in.U32(unique)) {
        error = WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged (shared strings)");
        return false;
    }
    // The stated total is read but not used, and unique only bounds the loop; nothing is reserved
    // from either, so a forged count costs no memory until strings actually appear.
    FSstText.clear();
    FSstEnds.assign(1, 0);
    for (uint32_t i = 0; i < unique; ++i) {
        // Some writers state more strings than they write: the table ends with its records.
        if (in.AtEnd())
            break;
        std::string text;
        if (!in.RichString(text)) {
            error = WorkbookError(TWorkbookStatus::Damaged, "the workbook is damaged (shared strings)");
            return false;
        }
        // The budget counts the text plus one size_t per offset. With 8-byte size_t, after 3
        // strings of 20 bytes in all, a 6-byte string is checked as 20 + 6 + 4 * 8 = 58 bytes.
        if (FSstText.size() + text.size() + FSstEnds.size() * sizeof(size_t) > FLimits.maxSharedStringBytes) {
            error = WorkbookError(TWorkbookStatus::TooLarge, "the shared strings are larger than allowed");
            return false;
        }
        FSstText += text;
        FSstEnds.push_back(FSstText.size());
    }
    return true;
}

// An XF out of range reads as General. A FORMAT the workbook defines takes precedence over the
// built-in format of the same id.
std::string TXlsWorkbook::NumberText(double value, uint16_t xf) const {
    TCellFormat format = TCellFormat::General;
    if (xf < FXfFormats.size()) {
        const auto it = FFormats.find(FXfFormats[xf]);
        format = it != FFormats.end() ? it->second : BuiltInNumberFormat(FXfFormats[xf]);
    }
    // A number outside the days Excel can show reads as the number it is.
    if (IsZeroPadded(format))
        return NumberCellText(value, format);
    // Zero-padded codes show the raw value with no date offset. A date format falls back to
    // General for a negative value or one at or past kFirstSerialPastExcel after the offset: in a
    // 1904 workbook, 2958000 + 1462 = 2959462 is past it, so the cell reads 2958000.
    if (format == TCellFormat::General || value < 0 || value + FDateOffset >= kFirstSerialPastExcel)
        return NumberCellText(value, TCellFormat::General);
    return NumberCellText(value + FDateOffset, format);
}

// depth counts nested BOF and EOF records, so substreams embedded in the sheet are skipped and the
// sheet ends at its own matching EOF.
bool TXlsWorkbook::ReadCells(size_t offset, TSparseSheet& cells, TWorkbookError& error) const {
    if (offset >= FStream.size()) {
        error =
            WorkbookError(TWorkbookStatus::Damaged, "the sheet is damaged (it lies outside the workbook)");
        return false;
    }
    TRecordCursor cursor(FStream, offset);
    TRecord record;
    if (!cursor.Next(record) || record.id != kBof) {
        error = WorkbookError(TWorkbookStatus::Damaged, "the sheet is damaged (no BOF)");
        return false;
    }
    int depth = 1;              // charts embedded in the sheet come as substreams of their own
    bool pendingString = false; // a formula whose text is in the STRING record that follows
    uint16_t pendingRow = 0, pendingColumn = 0;
    // Returns false so that `return cutShort();` both sets the error and ends the walk.
    auto cutShort = [&] {
        error = WorkbookError(TWorkbookStatus::Damaged, "the sheet is damaged (a cell is cut short)");
        return false;
    };
    // The BIFF8 bound is checked before TSparseSheet's limits, so a column past IV is damage even
    // when maxColumns is larger.
    auto put = [&](uint16_t row, uint16_t column, std::string_view text) {
        if (column >= kMaxColumns) {
            error = WorkbookError(TWorkbookStatus::Damaged, "the sheet is damaged (a cell beyond column IV)");
            return false;
        }
        if (!cells.Put(row, column, text)) {
            error = cells.Refusal();
            return false;
        }
        return true;
    };
    while (cursor.Next(record)) {
        if (record.id == kBof) {
            ++depth;
            continue;
        }
        if (record.id == kEof) {
            if (--depth == 0)
                return true;
            continue;
        }
        if (depth > 1)
            continue;
        TPayloadReader in(cursor.Payload(record));
        uint16_t row = 0, column = 0, xf = 0;
        bool ok = true;
        // These records all begin with row, column and XF, which are read here. Any of them clears
        // a pending formula string: a STRING record fills a formula only when no other cell record
        // comes between them.
        const bool isCell = record.id == kLabelSst || record.id == kLabel || record.id == kRString ||
                            record.id == kNumber || record.id == kRk || record.id == kBoolErr ||
                            record.id == kFormula;
        if (isCell) {
            pendingString = false;
            if (!in.U16(row) || !in.U16(column) || !in.U16(xf))
                return cutShort();
        }
        switch (record.id) {
        case kDimensions: {
            uint32_t firstRow = 0, endRow = 0;
            uint16_t firstColumn = 0, endColumn = 0;
            // A short record or an empty or inverted range is ignored; only a range over the
            // budget stops the sheet. Rows 0 to 65536 by columns 0 to 256 ask Expect(65536, 256).
            if (in.U32(firstRow) && in.U32(endRow) && in.U16(firstColumn) && in.U16(endColumn) &&
                endRow > firstRow && endColumn > firstColumn &&
                !cells.Expect(endRow - firstRow, endColumn - firstColumn)) {
                error = cells.Refusal();
                return false;
            }
            break;
        }
        case kLabelSst: {
            uint32_t index = 0;
            if (!in.U32(index))
                return cutShort();
            ok = put(row, column, SharedString(index)); // an index past the table reads as an empty cell
            break;
        }
        // text is a new reader over the joined pieces, while in has already consumed row, column
        // and XF, so those 6 bytes are skipped again.
        case kLabel:
        case kRString: {
            const std::vector<TBytes> pieces = cursor.WithContinues(record);
            TPayloadReader text(pieces);
            std::string value;
            if (!text.Skip(6) || !text.String(false, value))
                return cutShort();
            ok = put(row, column, std::move(value));
            break;
        }
        case kNumber: {
            double value = 0;
            if (!in.F64(value))
                return cutShort();
            ok = put(row, column, NumberText(value, xf));
            break;
        }
        case kRk: {
            uint32_t rk = 0;
            if (!in.U32(rk))
                return cutShort();
            ok = put(row, column, NumberText(RkValue(rk), xf));
            break;
        }
        // The pair count leaves out 4 bytes of row and first column and 2 of last column: a
        // 24-byte record holds 3 cells at column, column+1 and column+2. A short pair ends the
        // loop without error; the column is capped at 0xFFFF so it cannot wrap, and put then
        // refuses it as past IV.
        case kMulRk: {
            // Row, first column, then (XF, RK) pairs, then the last column.
            if (!in.U16(row) || !in.U16(column))
                return cutShort();
            const size_t count = record.length >= 6 ? (record.length - 6) / 6 : 0;
            for (size_t i = 0; i < count && ok; ++i) {
                uint32_t rk = 0;
                if (!in.U16(xf) || !in.U32(rk))
                    break;
                ok = put(row, static_cast<uint16_t>(std::min<size_t>(column + i, 0xFFFF)),
                         NumberText(RkValue(rk), xf));
            }
            break;
        }
        case kBoolErr: {
            uint8_t value = 0, isError = 0;
            if (!in.U8(value) || !in.U8(isError))
                return cutShort();
            // A nonzero isError makes value an error code for ErrorText; otherwise value is the
            // boolean.
            ok = put(row, column, isError ? ErrorText(value) : value ? "TRUE" : "FALSE");
            break;
        }
        // Type 0 waits for the following STRING record, type 1 holds a boolean and type 2 an error
        // code in byte 2; any other type byte puts no cell.
        case kFormula: {
            // The cached result: a double, or a type byte marked by 0xFFFF in its top bytes.
            uint8_t result[8];
            for (uint8_t& b : result)
                if (!in.U8(b))
                    return cutShort();
            if (result[6] != 0xFF || result[7] != 0xFF) {
                double value = 0;
                // The 8 bytes are decoded by the same F64 read as a NUMBER cell's value.
                TPayloadReader(TBytes(result, 8)).F64(value);
                ok = put(row, column, NumberText(value, xf));
            } else if (result[0] == 0) {
                pendingString = true;
                pendingRow = row;
                pendingColumn = column;
            } else if (result[0] == 1) {
                ok = put(row, column, result[2] ? "TRUE" : "FALSE");
            } else if (result[0] == 2) {
                ok = put(row, column, ErrorText(result[2]));
            }
            break;
        }
        // A STRING record with no pending formula is passed over without reading its text.
        case kString: {
            const std::vector<TBytes> pieces = cursor.WithContinues(record);
            TPayloadReader text(pieces);
            std::string value;
            if (pendingString && !text.String(false, value))
                return cutShort();
            if (pendingString)
                ok = put(pendingRow, pendingColumn, std::move(value));
            pendingString = false;
            break;
        }
        default:
            break;
        }
        // ok is false only when put failed, and put has already set the error.
        if (!ok)
            return false;
    }
    // The cursor ran out of records before the sheet's EOF: Damaged() tells apart a record whose
    // stated length runs past the stream from a stream that simply ended.
    error = WorkbookError(TWorkbookStatus::Damaged, cursor.Damaged()
                                                        ? "the sheet is damaged (a record runs past the end)"
                                                        : "the sheet is damaged (no EOF)");
    return false;
}

} // namespace

// The stream is read whole, then Load reads its globals; either failure returns null with error
// set. The workbook keeps its own copy of limits, so the caller's limits need not outlive it.
std::unique_ptr<TWorkbook> OpenXls(const std::string& path, TWorkbookError& error,
                                   const TWorkbookLimits& limits) {
    try {
        std::vector<uint8_t> stream;
        if (!ReadWorkbookStream(path, stream, error))
            return nullptr;
        auto workbook = std::make_unique<TXlsWorkbook>(std::move(stream), limits);
        if (!workbook->Load(error))
            return nullptr;
        return workbook;
    } catch (const std::bad_alloc&) {
        error = OutOfMemory();
    } catch (const std::exception&) {
        error = WorkbookError(TWorkbookStatus::Unreadable, "the workbook could not be read");
    }
    return nullptr;
}

} // namespace talvex
