/*
 * Builds the wizard page where each system column title is paired with a list of the workbook's
 * columns. TTalvexMatchField holds one row of four widgets per entry of FDicFields. setXlsColumns
 * builds the rows, setHideMatched lays them out, and ValidateSelect, RowSelected and
 * GetXlsSelectedState read them back. TFmMatchClerkFields drives it from a TResolveClerkObj:
 * setResolveObj fills the sheet list, OpenSheet reopens the chosen sheet and presets the rows, and
 * Accept writes the chosen pairs into the reader and saves them. FOpening is true while the page
 * itself changes the sheet list or the header spin box, so their change handlers do not reopen the
 * sheet.
 */
#include "matchclerkfields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QWheelEvent>

#include "excelimport/matchproposal.h"
#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"

namespace talvex {

namespace {

// The row is zero-padded to three digits: RowName("src", 7) gives "src007". These names are what
// GetXlsSelectedState stores and what setXlsIndex looks the lists up by.
QString RowName(const char* prefix, int row) {
    return QString::asprintf("%s%03d", prefix, row);
}

// A closed list keeps its choice under the mouse wheel: the wheel scrolls the page instead.
class TNoWheelComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // An ignored wheel event goes on to the parent widget, so the combo box's index never changes
    // here.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

} // namespace

TTalvexMatchField::TTalvexMatchField(QWidget* parent) : QWidget(parent) {
    setObjectName("FMatchField");
    setFixedWidth(490);
}

// Out-of-range rows give nullptr, which RowSelected relies on. OpenSheet and Accept dereference
// the result only for rows below MaxRow, which matches FRows.size() once setXlsColumns has built
// one row per title.
QComboBox* TTalvexMatchField::RowList(int row) const {
    return row >= 0 && row < static_cast<int>(FRows.size()) ? FRows[static_cast<size_t>(row)].src : nullptr;
}

void TTalvexMatchField::setXlsColumns(const std::vector<std::string>& columns) {
    // The row count comes from FDicFields, so setDicFields must run first; the column list only
    // fills each row's combo box.
    const int n = MaxRow();
    // 25 pixels per row plus 2: ten titles give 252. setHideMatched at the end sets the height
    // again for the rows actually shown.
    setFixedHeight(25 * n + 2);
    // The old row widgets are children of this widget and would otherwise stay alive until it is
    // destroyed, so each rebuild deletes them first.
    for (TRow& row : FRows) {
        delete row.imgDst;
        delete row.dst;
        delete row.imgSrc;
        delete row.src;
    }
    FRows.clear();
    delete bvl1;
    bvl1 = new QFrame(this);
    bvl1->setObjectName("bvl1");
    bvl1->setFrameShape(QFrame::VLine);
    // The divider spans all rows, 25*n-2 pixels tall, and is clamped at zero when there are no
    // titles.
    bvl1->setGeometry(244, 0, 2, std::max(0, 25 * n - 2));
    bvl1->show();
    for (int r = 0; r < n; ++r) {
        const QString title = QString::fromStdString(FDicFields[static_cast<size_t>(r)]);
        TRow row{};
        row.imgDst = new QLabel(this);
        row.imgDst->setObjectName(RowName("imgDst", r));
        TGuiSystem::LoadPngResource(row.imgDst, "table");
        row.dst = new QLineEdit(title, this);
        row.dst->setObjectName(RowName("dst", r));
        row.dst->setReadOnly(true);
        row.dst->setStyleSheet("background: rgb(255, 251, 240);");
        row.imgSrc = new QLabel(this);
        row.imgSrc->setObjectName(RowName("imgSrc", r));
        TGuiSystem::LoadPngResource(row.imgSrc, "excel");
        row.src = new TNoWheelComboBox(this);
        // StrongFocus leaves out wheel focus, so scrolling over a list does not give it focus
        // either.
        row.src->setFocusPolicy(Qt::StrongFocus);
        row.src->setObjectName(RowName("src", r));
        row.src->setMaxVisibleItems(20);
        for (const std::string& column : columns)
            row.src->addItem(QString::fromStdString(column));
        // Index -1 means the row has no answer yet. ValidateSelect rejects that, while index 0
        // counts as answered but is never imported by RowSelected.
        row.src->setCurrentIndex(-1);
        for (QWidget* w : {static_cast<QWidget*>(row.imgDst), static_cast<QWidget*>(row.dst),
                           static_cast<QWidget*>(row.imgSrc), static_cast<QWidget*>(row.src)})
            w->show();
        FRows.push_back(row);
    }
    // Lays the new rows out; none is hidden, because no list has a choice yet.
    setHideMatched(false);
}

// Shown rows are packed top to bottom at a 25-pixel pitch. Hidden rows are those with any choice,
// index 0 included. Example: four rows with only row 1 matched and hide on give rows 0, 2 and 3
// line edits at y 4, 29 and 54, and a height of 77.
void TTalvexMatchField::setHideMatched(bool hide) {
    if (bvl1)
        bvl1->setVisible(!hide);
    int shown = 0;
    for (TRow& row : FRows) {
        const bool matched = row.src->currentIndex() >= 0;
        const bool show = !hide || !matched;
        for (QWidget* w : {static_cast<QWidget*>(row.imgDst), static_cast<QWidget*>(row.dst),
                           static_cast<QWidget*>(row.imgSrc), static_cast<QWidget*>(row.src)})
            w->setVisible(show);
        if (!show)
            continue;
        row.imgDst->setGeometry(7, 25 * shown + 6, 20, 16);
        row.dst->setGeometry(36, 25 * shown + 4, 200, 20);
        row.imgSrc->setGeometry(255, 25 * shown + 6, 16, 16);
        row.src->setGeometry(278, 25 * shown + 4, 204, 20);
        ++shown;
    }
    // The height follows the shown rows, so the scroll area only scrolls over what is visible.
    setFixedHeight(25 * shown + 2);
}

// Each stored index is applied to the combo box with the stored object name. Unknown names and
// indices at or past the list's count are skipped, so a state saved for another column list is
// applied only where it fits; a stored -1 clears the row.
void TTalvexMatchField::setXlsIndex(const TXlsFieldsIndex& index) {
    for (const TXlsFieldIndex& element : index.data)
        if (auto* list = findChild<QComboBox*>(QString::fromStdString(element.ctlName)))
            if (element.index < list->count())
                list->setCurrentIndex(element.index);
}

// Stops at the first row with no answer: it tells the user that row's title, focuses its list and
// returns false. Otherwise it fails only when every row chose index 0, which also covers a page
// with no rows.
bool TTalvexMatchField::ValidateSelect() {
    int chosen = 0;
    for (const TRow& row : FRows) {
        if (row.src->currentIndex() < 0) {
            TGuiSystem::MessageBox(row.dst->text() + QStringLiteral(" 未选择对应项！"), mbIconInformation);
            row.src->setFocus();
            return false;
        }
        if (row.src->currentIndex() > 0)
            ++chosen;
    }
    if (chosen == 0) {
        TGuiSystem::MessageBox(QStringLiteral("未选择任何导入项！"), mbIconInformation);
        return false;
    }
    return true;
}

// Only index above 0 yields a pair; index 0, -1 or an out-of-range row returns false and leaves
// both outputs untouched.
bool TTalvexMatchField::RowSelected(int row, std::string& dicField, std::string& xlsField) const {
    const QComboBox* list = RowList(row);
    if (!list || list->currentIndex() <= 0)
        return false;
    dicField = FRows[static_cast<size_t>(row)].dst->text().toStdString();
    xlsField = list->currentText().toStdString();
    return true;
}

// Every row is recorded, including -1 for unanswered ones, keyed by the list's object name; count
// always equals the number of entries.
TXlsFieldsIndex TTalvexMatchField::GetXlsSelectedState() const {
    TXlsFieldsIndex state;
    for (const TRow& row : FRows)
        state.data.push_back({row.src->currentIndex(), row.src->objectName().toStdString()});
    state.count = static_cast<int32_t>(state.data.size());
    return state;
}

TFmMatchClerkFields::TFmMatchClerkFields(QWidget* parent)
    : TWin(parent, QStringLiteral("向导第二步：设置列对应关系"), 538, 432) {
    setObjectName("FmMatchClerkFields");
    setCentredOnScreen(true);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    lbl1 = new QLabel(QStringLiteral("当前Excel页："), this);
    lbl1->setObjectName("lbl1");
    lbl1->move(9, 32);
    cbbSheet = new QComboBox(this);
    cbbSheet->setObjectName("cbbSheet");
    cbbSheet->setGeometry(84, 28, 182, 20);
    lblHeader = new QLabel(QStringLiteral("标题行："), this);
    lblHeader->setObjectName("lblHeader");
    lblHeader->move(280, 32);
    spnHeader = new QSpinBox(this);
    spnHeader->setObjectName("spnHeader");
    spnHeader->setGeometry(330, 28, 50, 20);
    // The spin box starts at 1, so the 0 that the sheet-change handler passes to the reader never
    // appears in it.
    spnHeader->setRange(1, TResolveClerkObj::kHeaderSearchRows);
    spnHeader->setToolTip(QStringLiteral("工作表中列标题所在的行，上面的行不导入"));
    lblSheetNote = new QLabel(this);
    lblSheetNote->setObjectName("lblSheetNote");
    lblSheetNote->setGeometry(390, 32, 140, 16);
    lblSheetNote->setStyleSheet("color: #C62828;");
    lblFile = new QLabel(this);
    lblFile->setObjectName("lblFile");
    lblFile->setGeometry(9, 52, 521, 16);
    lblFile->setStyleSheet("color: #1565C0;");
    chkHide = new QCheckBox(
        QStringLiteral("隐藏已匹配的项(未匹配到项默认是空，您可以根据实际情况选择忽略或者选择所要匹配项)"),
        this);
    chkHide->setObjectName("chkHide");
    chkHide->move(9, 70);
    auto* pnlHead = new QFrame(this);
    pnlHead->setObjectName("pnlHead");
    pnlHead->setFrameShape(QFrame::Panel);
    pnlHead->setFrameShadow(QFrame::Sunken);
    pnlHead->setGeometry(8, 93, 513, 24);
    auto* pnl1 = new QLabel(QStringLiteral("<b>Talvex数据列</b>"), pnlHead);
    pnl1->setObjectName("pnl1");
    pnl1->setGeometry(0, 0, 248, 24);
    pnl1->setAlignment(Qt::AlignCenter);
    auto* pnl2 = new QLabel(QStringLiteral("<b>Excel原始数据列</b>"), pnlHead);
    pnl2->setObjectName("pnl2");
    pnl2->setGeometry(248, 0, 265, 24);
    pnl2->setAlignment(Qt::AlignCenter);
    sclContainer = new QScrollArea(this);
    sclContainer->setObjectName("sclContainer");
    sclContainer->setGeometry(8, 116, 513, 272);
    sclContainer->setFrameShape(QFrame::NoFrame);
    // Created without a parent; setWidget reparents it to the scroll area, which then owns it.
    FMatchField = new TTalvexMatchField;
    sclContainer->setWidget(FMatchField);
    btnNext = new QPushButton(QStringLiteral("下一步>"), this);
    btnNext->setObjectName("btnNext");
    btnNext->setGeometry(373, 392, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(447, 392, 75, 25);
    lblSaved = new QLabel(this);
    lblSaved->setObjectName("lblSaved");
    lblSaved->setGeometry(9, 396, 350, 16);
    lblSaved->hide();
    PrepareFrame();
    connect(btnNext, &QPushButton::clicked, this, &TFmMatchClerkFields::Accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(imgClose, &TImageLabel::clicked, this, &QDialog::reject);
    // Toggling relays out the rows at once; OpenSheet reapplies the same state after each rebuild.
    connect(chkHide, &QCheckBox::toggled, FMatchField, &TTalvexMatchField::setHideMatched);
    // FOpening silences this handler while setResolveObj refills the list and while OpenSheet
    // runs.
    connect(cbbSheet, &QComboBox::currentIndexChanged, this, [this] {
        if (FResolveObj && !FOpening) {
            FResolveObj->SetHeaderRow(0); // another sheet: its titles are found afresh
            OpenSheet();
        }
    });
    connect(spnHeader, &QSpinBox::valueChanged, this, [this](int row) {
        // Changes OpenSheet makes are dropped by FOpening, and choosing the row already held
        // causes no reopen.
        if (FResolveObj && !FOpening && row != FResolveObj->HeaderRow()) {
            FResolveObj->SetHeaderRow(row);
            OpenSheet();
        }
    });
}

void TFmMatchClerkFields::setResolveObj(TResolveClerkObj* reader) {
    FResolveObj = reader;
    const QString file = QStringLiteral("源文件:") + QString::fromStdString(reader->ClerkExcelFile());
    lblFile->setText(file);
    lblFile->setToolTip(file);
    // Clearing and refilling the list fires currentIndexChanged; FOpening keeps the handler from
    // opening a sheet for each change.
    FOpening = true;
    cbbSheet->clear();
    for (const std::string& sheet : reader->ExcelSheets())
        cbbSheet->addItem(QString::fromStdString(sheet));
    // Coming back from step 3 the sheet opened then stays.
    const int open = cbbSheet->findText(QString::fromStdString(reader->OpenSheet()));
    // findText gives -1 when the reader's open sheet is not in the list, so the first sheet is
    // chosen.
    cbbSheet->setCurrentIndex(std::max(0, open));
    FOpening = false;
    // Without sheets nothing is opened, and the rows stay as they were.
    if (cbbSheet->count() == 0)
        return;
    // A stored control state with entries marks a return from step three. It is applied after
    // OpenSheet so it overrides that sheet's proposals.
    const bool back = reader->XlsCtlIndex().count > 0;
    OpenSheet();
    // Coming back from step 3, the choices of this run win.
    if (back)
        FMatchField->setXlsIndex(reader->XlsCtlIndex());
}

void TFmMatchClerkFields::OpenSheet() {
    TResolveClerkObj* reader = FResolveObj;
    // FOpening stays true for the whole call, so setting the spin box below does not reopen the
    // sheet.
    FOpening = true;
    const std::string sheet = cbbSheet->currentText().toStdString();
    // Rows are the sheet's data row count, negative on failure. After an error the page still
    // rebuilds from whatever titles and columns the reader now reports.
    const int rows = reader->DoOpenSheet(sheet);
    if (rows < 0)
        TGuiSystem::MessageBox(QString::fromStdString(reader->GetLastError()), mbIconError);
    spnHeader->setValue(reader->HeaderRow());
    // The note appears only for exactly zero data rows; an error clears it like a sheet that has
    // data.
    lblSheetNote->setText(rows == 0 ? QStringLiteral("工作表【%1】没有数据行").arg(cbbSheet->currentText())
                                    : QString());
    // Titles go in before columns, because setXlsColumns builds one row per title.
    FMatchField->setDicFields(reader->DicFieldsTitle());
    FMatchField->setXlsColumns(reader->SheetColumns());
    // What the clerk confirmed last time for these titles comes first; the automatic
    // proposal fills the rest.
    int fromSaved = 0;
    const std::map<std::string, std::string> proposed = ProposedMapping(*reader, &fromSaved);
    for (int r = 0; r < FMatchField->MaxRow(); ++r) {
        // Proposals are keyed by field name, not by title. Row r is taken to be the r-th entry of
        // DicFields().fields, in the same order as DicFieldsTitle.
        const auto it = proposed.find(reader->DicFields().fields[static_cast<size_t>(r)].name);
        if (it != proposed.end())
            FMatchField->RowList(r)->setCurrentIndex(
                FMatchField->RowList(r)->findText(QString::fromStdString(it->second)));
    }
    lblSaved->setVisible(fromSaved > 0);
    lblSaved->setText(QStringLiteral("已按上次确认的对应关系预选%1项").arg(fromSaved));
    // Reapplied after the presets so that, with the box checked, the rows just matched disappear.
    FMatchField->setHideMatched(chkHide->isChecked());
    FOpening = false;
}

bool TFmMatchClerkFields::Accept() {
    // No reader or no rows gives the same message as selecting nothing.
    if (!FResolveObj || FMatchField->MaxRow() == 0) {
        TGuiSystem::MessageBox(QStringLiteral("未选择任何导入项！"), mbIconInformation);
        return false;
    }
    if (!FMatchField->ValidateSelect())
        return false;
    // Pairs are stored as (workbook column, field title), the argument order AddMatchField takes.
    std::vector<std::pair<std::string, std::string>> chosen;
    for (int r = 0; r < FMatchField->MaxRow(); ++r) {
        std::string dicField, xlsField;
        if (FMatchField->RowSelected(r, dicField, xlsField))
            chosen.emplace_back(xlsField, dicField);
    }
    // A non-empty text from ColumnTakenTwice is shown to the user and the page stays open.
    if (const std::string twice = ColumnTakenTwice(chosen); !twice.empty()) {
        TGuiSystem::MessageBox(QString::fromStdString(twice), mbIconInformation);
        return false;
    }
    // The reader's matches are reset first, so each Accept replaces the previous pairs instead of
    // adding to them.
    FResolveObj->ResetMatchField();
    for (const auto& [xlsField, dicField] : chosen)
        FResolveObj->AddMatchField(xlsField, dicField);
    // Runs against the reader after the new pairs are in it; a non-empty text keeps the page open.
    if (const std::string missing = MissingKeyColumn(*FResolveObj); !missing.empty()) {
        TGuiSystem::MessageBox(QString::fromStdString(missing), mbIconInformation);
        return false;
    }
    // Stored in the reader so that setResolveObj can restore these exact choices when step three
    // goes back.
    FResolveObj->SetXlsCtlIndex(FMatchField->GetXlsSelectedState());
    // Remembered for the next workbook with these titles.
    std::map<std::string, std::string> mapping;
    // Index 0 rows are included, unlike in the pairs handed to the reader, so an explicit "ignore"
    // is remembered too; keys are field names.
    for (int r = 0; r < FMatchField->MaxRow(); ++r)
        if (FMatchField->RowList(r)->currentIndex() >= 0)
            mapping[FResolveObj->DicFields().fields[static_cast<size_t>(r)].name] =
                FMatchField->RowList(r)->currentText().toStdString();
    FResolveObj->SaveMapping(mapping);
    FResult = true;
    accept();
    return true;
}

} // namespace talvex
