/*
 * An editor for one analysed resume. setResumeObj copies the resume's base record into
 * fixed-position fields, loads the sex, degree and service-year lists from the dictionary and
 * binds three detail grids to the resume's record sets. SaveResume validates the fields, writes
 * them back into the base record, asks once when a known resume seems to be the same person, and
 * sends the resume with the chosen photo and attachment. The resume object belongs to the caller.
 * An unsaved base row is cancelled on Cancel, Escape or destruction. ImportResume opens the editor
 * for one chosen file and the batch window for several.
 */
#include "resumeedt.h"
#include "gui/resume/resumebatchwin.h"

#include <QFile>
#include <QTemporaryDir>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTableView>
#include <QUrl>

#include "common/swsystem.h"
#include "dictionary/swdictobj.h"
#include "dictionary/uiobj.h"
#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"
#include "gui/excelimport/recordsetmodel.h"
#include "protocol/datasync.h"
#include "resume/resumeobj.h"
#include "resume/resumeupload.h"
#include "shell/swglobal.h"

namespace talvex {

namespace {

// The base record's field as text, through the system's field access.
QString Column(const TRecordSet* set, const char* name) {
    return QString::fromStdString(TSWSystem::GetFieldValue(set, name).AsString());
}

// Limits what can be typed without cutting what is shown: an analysed value longer
// than the limit stays whole (QLineEdit::setMaxLength would truncate it).
void LimitTyping(QLineEdit* edit, int max) {
    // textChanged comes before textEdited, so the text before the edit is the one before last.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        // The two properties hold the last two texts, so when textEdited arrives "textBefore" is
        // the text before this edit.
        edit->setProperty("textBefore", edit->property("textNow"));
        edit->setProperty("textNow", text);
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, max](const QString& text) {
        const QString before = edit->property("textBefore").toString();
        // Only an edit that makes the text both too long and longer is undone. With max 16, a
        // 16-character text, the cursor at 13 after pasting 3 characters gives 19; the text goes
        // back and the cursor to 10. Deleting from an over-long analysed value is always accepted.
        if (text.size() > max && text.size() > before.size()) {
            const int cursor = edit->cursorPosition() - static_cast<int>(text.size() - before.size());
            edit->setText(before);
            edit->setCursorPosition(std::max(cursor, 0));
        }
    });
}

// A memo has no signal for typing alone: code that fills it sets "typedText" first.
void LimitTyping(QPlainTextEdit* memo, int max) {
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, max] {
        const QString text = memo->toPlainText();
        const QString before = memo->property("typedText").toString();
        // textChanged also fires for text set by code, hence the preset "typedText": setResumeObj
        // sets it to a 2000-character analysed evaluation first, so the text is not longer than
        // before and passes; a later keystroke that makes it longer is undone.
        if (text.size() > max && text.size() > before.size()) {
            memo->setPlainText(before); // re-enters with the text it had, which passes
            memo->moveCursor(QTextCursor::End);
            return;
        }
        // The property follows every accepted text, so it always holds the last text that passed.
        memo->setProperty("typedText", text);
    });
}

// A 21-pixel-high single-line field whose typing is limited to max characters.
QLineEdit* Edit(QWidget* parent, const char* name, int x, int y, int w, int max) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(x, y, w, 21);
    LimitTyping(edit, max);
    return edit;
}

void Label(QWidget* parent, const QString& text, int x, int y, bool required) {
    auto* label = new QLabel(text, parent);
    // The label sits 3 pixels lower to line up with the 21-pixel field; a required field gets a
    // red star 9 pixels to its left.
    label->move(x, y + 3);
    if (required) {
        auto* star = new QLabel(QStringLiteral("<b><font color=red>*</font></b>"), parent);
        star->move(x - 9, y + 3);
    }
}

// The lowest date of dtpBirthday, which stands for "no birthday".
const QDate kNoDate(1900, 1, 1);

} // namespace

TFmResumeEdt::TFmResumeEdt(QWidget* parent) : TWin(parent, QStringLiteral("简历详情/编辑"), 592, 678) {
    setObjectName("FmResumeEdt");
    setCentredOnScreen(true);
    auto* heading = new QLabel(QStringLiteral("<b><font color=navy>人员基本资料</font></b>"), this);
    heading->move(16, 34);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setGeometry(110, 40, 460, 4);

    // Labels at x 24, fields at x 96 and 280 wide, each row 28 pixels below the last from y 58;
    // the last argument of Edit is the typing limit.
    const int lx = 24, fx = 96, w = 280;
    int y = 58;
    Label(this, QStringLiteral("姓    名："), lx, y, true);
    edtName = Edit(this, "edtName", fx, y, w, 16);
    y += 28;
    Label(this, QStringLiteral("性    别："), lx, y, true);
    rgSex = new QButtonGroup(this); // one button per entry of the dictionary, see LoadPickLists
    rgSex->setObjectName("rgSex");
    // Where LoadPickLists places the sex radio buttons once the dictionary has been read.
    FSexTop = QPoint(fx, y);
    y += 28;
    Label(this, QStringLiteral("出生日期："), lx, y, false);
    dtpBirthday = new QDateEdit(this);
    dtpBirthday->setObjectName("dtpBirthday");
    dtpBirthday->setGeometry(fx, y, 160, 21);
    dtpBirthday->setCalendarPopup(true);
    dtpBirthday->setDisplayFormat("yyyy年M月d日");
    // The lowest date stands for "no birthday" and shows as empty.
    dtpBirthday->setMinimumDate(kNoDate);
    // The special text replaces the display of the minimum date, so kNoDate shows as a blank.
    dtpBirthday->setSpecialValueText(QStringLiteral(" "));
    dtpBirthday->setDate(kNoDate);
    y += 28;
    Label(this, QStringLiteral("工作年限："), lx, y, true);
    cbbServiceYear = new QComboBox(this);
    cbbServiceYear->setObjectName("cbbServiceYear");
    cbbServiceYear->setEditable(true);
    cbbServiceYear->setInsertPolicy(QComboBox::NoInsert); // a typed text must not join the list
    cbbServiceYear->setMaxVisibleItems(20);
    cbbServiceYear->setGeometry(fx, y, 160, 21);
    y += 28;
    Label(this, QStringLiteral("当前住址："), lx, y, true);
    edtAddress = Edit(this, "edtAddress", fx, y, w, 64);
    y += 28;
    Label(this, QStringLiteral("电子邮件："), lx, y, true);
    edtEmail = Edit(this, "edtEmail", fx, y, w, 32);
    y += 28;
    Label(this, QStringLiteral("移动电话："), lx, y, true);
    edtMobile = Edit(this, "edtMobile", fx, y, w, 16);
    y += 28;
    Label(this, QStringLiteral("个人专业："), lx, y, false);
    edtMajor = Edit(this, "edtMajor", fx, y, w, 32);
    y += 28;
    Label(this, QStringLiteral("学    历："), lx, y, true);
    cbbDegree = new QComboBox(this);
    cbbDegree->setObjectName("cbbDegree");
    cbbDegree->setEditable(true);
    cbbDegree->setInsertPolicy(QComboBox::NoInsert);
    cbbDegree->setMaxVisibleItems(20);
    cbbDegree->setGeometry(fx, y, 160, 21);
    y += 28;
    Label(this, QStringLiteral("毕业院校："), lx, y, false);
    edtSchool = Edit(this, "edtSchool", fx, y, w, 32);
    y += 28;
    Label(this, QStringLiteral("最近职位："), lx, y, false);
    edtPosition = Edit(this, "edtPosition", fx, y, w, 24);
    y += 28;
    Label(this, QStringLiteral("最近公司："), lx, y, false);
    edtCompany = Edit(this, "edtCompany", fx, y, w, 24);
    y += 28;
    Label(this, QStringLiteral("自我评价："), lx, y, false);
    mmoEvaluation = new QPlainTextEdit(this);
    mmoEvaluation->setObjectName("mmoEvaluation");
    mmoEvaluation->setGeometry(fx, y, 476, 60);
    mmoEvaluation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LimitTyping(mmoEvaluation, 1024);

    // The photo.
    auto* frame = new QLabel(QStringLiteral("照\n片"), this);
    frame->setGeometry(420, 58, 135, 173);
    frame->setAlignment(Qt::AlignCenter);
    frame->setStyleSheet("border: 1px solid #B0BEC5; color: #90A4AE; background: white;");
    imgPhoto = new QLabel(this);
    imgPhoto->setObjectName("imgPhoto");
    imgPhoto->setGeometry(421, 59, 133, 171);
    imgPhoto->setAlignment(Qt::AlignCenter);
    imgPhoto->setScaledContents(true);
    btnLoadPhoto = new QPushButton(this);
    btnLoadPhoto->setObjectName("btnLoadPhoto");
    btnLoadPhoto->setToolTip(QStringLiteral("添加照片"));
    btnLoadPhoto->setIcon(QIcon(TGuiSystem::ResourcePath("preview")));
    btnLoadPhoto->setGeometry(560, 58, 22, 22);
    btnClearPhoto = new QPushButton(this);
    btnClearPhoto->setObjectName("btnClearPhoto");
    btnClearPhoto->setToolTip(QStringLiteral("删除照片"));
    btnClearPhoto->setIcon(QIcon(TGuiSystem::ResourcePath("delete")));
    btnClearPhoto->setGeometry(560, 84, 22, 22);
    chkAutoSize = new QCheckBox(QStringLiteral("全幅显示"), this);
    chkAutoSize->setObjectName("chkAutoSize");
    chkAutoSize->setChecked(true);
    chkAutoSize->move(420, 236);

    // The rows.
    pgcDetail = new QTabWidget(this);
    pgcDetail->setObjectName("pgcDetail");
    pgcDetail->setGeometry(8, 460, 576, 170);
    // The grids get no parent here; addTab gives them the tab widget as parent.
    dgEducation = new QTableView;
    dgEducation->setObjectName("dgEducation");
    dgWork = new QTableView;
    dgWork->setObjectName("dgWork");
    dgLanguage = new QTableView;
    dgLanguage->setObjectName("dgLanguage");
    pgcDetail->addTab(dgEducation, QStringLiteral("教育经历"));
    pgcDetail->addTab(dgWork, QStringLiteral("工作经历"));
    pgcDetail->addTab(dgLanguage, QStringLiteral("语言水平"));
    FEducation = new TRecordSetModel(this);
    FWork = new TRecordSetModel(this);
    FLanguage = new TRecordSetModel(this);
    dgEducation->setModel(FEducation);
    dgWork->setModel(FWork);
    dgLanguage->setModel(FLanguage);
    for (QTableView* grid : {dgEducation, dgWork, dgLanguage}) {
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        // The filter gives each grid Delete for its current row.
        grid->installEventFilter(this);
    }

    btnAttach = new QPushButton(QStringLiteral("添加附件"), this);
    btnAttach->setObjectName("btnAttach");
    btnAttach->setGeometry(8, 640, 90, 25);
    btnOK = new QPushButton(QStringLiteral("确认"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(424, 640, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(505, 640, 75, 25);

    pgcDetail->setCurrentIndex(0);
    PrepareFrame();
    connect(btnOK, &QPushButton::clicked, this, &TFmResumeEdt::SaveResume);
    connect(btnCancel, &QPushButton::clicked, this, &TFmResumeEdt::CancelEdit);
    connect(imgClose, &TImageLabel::clicked, this, &TFmResumeEdt::CancelEdit);
    connect(btnClearPhoto, &QPushButton::clicked, this, [this] {
        // Clears both the picture and its path, so no photo is sent.
        imgPhoto->clear();
        FPhotoFile.clear();
    });
    connect(btnLoadPhoto, &QPushButton::clicked, this, [this] {
        const QString file = TGuiSystem::GetOpenFileName(
            this, QString(), QStringLiteral("jpg files (*.jpg);;jpeg files (*.jpeg);;gif files (*.gif)"));
        if (!file.isEmpty())
            setPhoto(file);
    });
    // With the box checked the picture is stretched to fill the label; unchecked it is shown at
    // its own size.
    connect(chkAutoSize, &QCheckBox::toggled, imgPhoto, &QLabel::setScaledContents);
    connect(btnAttach, &QPushButton::clicked, this, [this] {
        // Once a file is attached the button opens it instead of choosing another.
        if (!FAttachFile.isEmpty()) {
            TGuiSystem::OpenUrl(QUrl::fromLocalFile(FAttachFile).toString());
            return;
        }
        const QString file = TGuiSystem::GetOpenFileName(this, QString(), QString());
        if (!file.isEmpty())
            setAttachFile(file);
    });
}

TFmResumeEdt::~TFmResumeEdt() {
    // An unsaved base row goes with the window; the pick lists' codes with their entries.
    if (FResumeObj && FResumeObj->baseData() && FResumeObj->baseData()->State() != TDataSetState::dsBrowse)
        FResumeObj->baseData()->Cancel();
}

void TFmResumeEdt::setPhoto(const QString& path) {
    // The path is kept only when the picture loads, so a failed load keeps the earlier photo file.
    if (TGuiSystem::LoadPictureFile(imgPhoto, path))
        FPhotoFile = path;
}

void TFmResumeEdt::proposePhoto(const TResumeImage& photo) {
    // The temporary folder belongs to the window, so the written photo lives as long as the
    // editor; replacing it removes an earlier proposed photo's folder.
    FPhotoDir = std::make_unique<QTemporaryDir>();
    if (!FPhotoDir->isValid())
        return;
    // The suffix follows the MIME type, and any type not listed is saved as .jpg.
    const QString suffix = photo.mimeType == "image/png"   ? ".png"
                           : photo.mimeType == "image/gif" ? ".gif"
                           : photo.mimeType == "image/bmp" ? ".bmp"
                                                           : ".jpg";
    const QString path = FPhotoDir->filePath(QStringLiteral("photo") + suffix);
    QFile out(path);
    // The photo is used only when every byte was written.
    if (out.open(QIODevice::WriteOnly) &&
        out.write(photo.bytes.data(), static_cast<qint64>(photo.bytes.size())) ==
            static_cast<qint64>(photo.bytes.size())) {
        out.close();
        setPhoto(path);
    }
}

void TFmResumeEdt::setAttachFile(const QString& path) {
    FAttachFile = path;
    // The button's text follows whether a file is attached.
    btnAttach->setText(path.isEmpty() ? QStringLiteral("添加附件") : QStringLiteral("查看附件"));
}

// Reads the three dictionary lists, refills both combo boxes and rebuilds the sex buttons,
// deleting earlier ones so it can run more than once.
void TFmResumeEdt::LoadPickLists() {
    TSWDictObj dict;
    const std::pair<TPickList*, const char*> lists[] = {
        {&FSex, "sex"}, {&FDegree, "degree"}, {&FServiceYear, "serviceYear"}};
    for (auto [list, key] : lists) {
        list->helpKeyword = key;
        dict.LoadCodeValue(key, *list);
    }
    FSex.kind = TPickList::plRadioGroup;
    for (QComboBox* box : {cbbDegree, cbbServiceYear})
        box->clear();
    for (const TPickEntry& e : FDegree.entries)
        cbbDegree->addItem(QString::fromStdString(e.text));
    for (const TPickEntry& e : FServiceYear.entries)
        cbbServiceYear->addItem(QString::fromStdString(e.text));
    for (QRadioButton* button : rbSex)
        delete button;
    rbSex.clear();
    // Two columns; a dictionary with more entries gets a column each, so every entry can be chosen.
    const int columns = std::max<int>(2, static_cast<int>(FSex.entries.size()));
    const int width = 280 / columns;
    for (size_t i = 0; i < FSex.entries.size(); ++i) {
        auto* button = new QRadioButton(QString::fromStdString(FSex.entries[i].text), this);
        button->setObjectName(QStringLiteral("rbSex%1").arg(i));
        button->setGeometry(FSexTop.x() + static_cast<int>(i) * width, FSexTop.y(), width - 4, 21);
        button->show();
        // The button id is the entry's index, which WriteBack uses as the sex list's itemIndex.
        rgSex->addButton(button, static_cast<int>(i));
        rbSex.push_back(button);
    }
}

void TFmResumeEdt::SelectPickLists() {
    const TRecordSet* base = FResumeObj->baseData();
    // Clears the box, then picks the first item equal to the text ignoring case; an empty or
    // unmatched text leaves the box blank.
    const auto select = [](QComboBox* box, const QString& text) {
        box->setCurrentIndex(-1);
        box->setEditText(QString());
        for (int i = 0; i < box->count(); ++i)
            if (!text.isEmpty() && box->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
                box->setCurrentIndex(i);
                return;
            }
    };
    select(cbbDegree, Column(base, "degreeName"));
    select(cbbServiceYear, Column(base, "serviceYearName"));
    const QString sex = Column(base, "sexName");
    // An exclusive group cannot have all its buttons unchecked, so exclusivity is off while they
    // are set.
    rgSex->setExclusive(false);
    bool found = false;
    for (QRadioButton* button : rbSex) {
        // Only the first button whose text matches is checked; with no match none is.
        const bool same = !found && !sex.isEmpty() && button->text().compare(sex, Qt::CaseInsensitive) == 0;
        button->setChecked(same);
        found = found || same;
    }
    rgSex->setExclusive(true);
}

void TFmResumeEdt::setResumeObj(TResumeObj* resume) {
    FResumeObj = resume;
    const TRecordSet* base = resume->baseData();
    edtName->setText(Column(base, "name"));
    edtAddress->setText(Column(base, "inhabit"));
    edtEmail->setText(Column(base, "email"));
    edtMobile->setText(Column(base, "mobile"));
    edtMajor->setText(Column(base, "major"));
    edtSchool->setText(Column(base, "graduatedFrom"));
    edtPosition->setText(Column(base, "lastPosition"));
    edtCompany->setText(Column(base, "lastCompany"));
    // "typedText" is set before the text so the memo's typing limit accepts the analysed
    // evaluation in full.
    mmoEvaluation->setProperty("typedText", Column(base, "selfEvaluation"));
    mmoEvaluation->setPlainText(Column(base, "selfEvaluation"));
    const TDateTime birthday = TSWSystem::GetFieldValue(base, "birthday").AsDateTime();
    // The field shows no birthday unless the record holds a positive date later than kNoDate.
    dtpBirthday->setDate(kNoDate);
    if (birthday > 0) {
        const TDateParts p = DecodeDateTime(birthday);
        const QDate date(p.year, p.month, p.day);
        if (date > kNoDate)
            dtpBirthday->setDate(date);
    }
    // The lists are loaded before selecting, since selection looks for items in them.
    LoadPickLists();
    SelectPickLists();
    const std::pair<TRecordSetModel*, std::pair<TRecordSet*, const char*>> grids[] = {
        {FEducation, {resume->educationData(), "resume_education"}},
        {FWork, {resume->workData(), "resume_work"}},
        {FLanguage, {resume->languageData(), "resume_language"}}};
    // Each grid gets its column titles, read-only flags, colours and formats from the UI driver
    // for its table, then shows the resume's record set.
    for (const auto& [model, source] : grids) {
        std::vector<TGridColumn> columns;
        TUIDrv drv;
        drv.InitDBGridTitle(source.second, columns);
        std::vector<TRecordSetModel::TColumn> modelColumns;
        for (const TGridColumn& c : columns)
            modelColumns.push_back({QString::fromStdString(c.title), c.fieldName, c.readOnly,
                                    QColor(c.red, c.green, c.blue), c.displayFormat});
        model->SetData(source.first, std::move(modelColumns));
    }
}

bool TFmResumeEdt::ValidateInput() {
    // Checks run in this order and stop at the first failure, which shows its message and returns
    // false.
    if (!TGuiSystem::ValidateValue(edtName, QStringLiteral("请输入姓名！")))
        return false;
    if (rgSex->checkedId() < 0) {
        TGuiSystem::MessageBox(QStringLiteral("请选择性别！"), mbIconInformation);
        if (!rbSex.empty())
            rbSex.front()->setFocus();
        return false;
    }
    if (!TGuiSystem::ValidateValue(edtAddress, QStringLiteral("请输入当前住址！")) ||
        !TGuiSystem::ValidateValue(edtMobile, QStringLiteral("请输入个人移动电话！")) ||
        !TGuiSystem::ValidateValue(edtEmail, QStringLiteral("请输入个人邮箱！")) ||
        !TGuiSystem::ValidateValue(cbbDegree, QStringLiteral("请选择个人学历！")))
        return false;
    // A typed degree must match a list entry exactly, case included, since findText uses its
    // default flags.
    if (cbbDegree->findText(cbbDegree->currentText()) < 0) {
        TGuiSystem::MessageBox(QStringLiteral("当前输入学历不在有效下拉列表中！"), mbIconInformation);
        return false;
    }
    if (!TGuiSystem::ValidateValue(cbbServiceYear, QStringLiteral("请选择工作年限！")))
        return false;
    if (cbbServiceYear->findText(cbbServiceYear->currentText()) < 0) {
        TGuiSystem::MessageBox(QStringLiteral("当前输入工作年限不在有效下拉列表中！"), mbIconInformation);
        return false;
    }
    // Typing into the mobile field stops at 16 characters, but an analysed value can be longer, so
    // it is checked here.
    if (edtMobile->text().size() > 16) {
        TGuiSystem::MessageBox(QStringLiteral("个人移动电话不能超出16位！"), mbIconInformation);
        edtMobile->setFocus();
        return false;
    }
    // Fields reach the record only after every check has passed.
    WriteBack();
    return true;
}

void TFmResumeEdt::WriteBack() {
    TRecordSet* base = FResumeObj->baseData();
    const std::pair<const char*, QString> texts[] = {{"name", edtName->text()},
                                                     {"inhabit", edtAddress->text()},
                                                     {"email", edtEmail->text()},
                                                     {"mobile", edtMobile->text()},
                                                     {"major", edtMajor->text()},
                                                     {"graduatedFrom", edtSchool->text()},
                                                     {"lastPosition", edtPosition->text()},
                                                     {"lastCompany", edtCompany->text()},
                                                     {"selfEvaluation", mmoEvaluation->toPlainText()}};
    for (const auto& [column, text] : texts)
        TSWSystem::SetFieldValue(base, column, text.toStdString());
    const QDate d = dtpBirthday->date();
    TDateTime birthday = 0;
    // kNoDate or a date that cannot be encoded stores an empty birthday.
    if (d > kNoDate && TryEncodeDate(d.year(), d.month(), d.day(), birthday))
        TSWSystem::SetFieldValue(base, "birthday", TVariant::FromDateTime(birthday));
    else
        TSWSystem::SetFieldValue(base, "birthday", TVariant());
    // ValidateInput has shown both texts are in their lists, so these indices are not negative.
    FDegree.itemIndex = cbbDegree->findText(cbbDegree->currentText());
    FDegree.text = cbbDegree->currentText().toStdString();
    FServiceYear.itemIndex = cbbServiceYear->findText(cbbServiceYear->currentText());
    FServiceYear.text = cbbServiceYear->currentText().toStdString();
    // The checked button's id is its dictionary index.
    FSex.itemIndex = rgSex->checkedId();
    // Each list's code and text are written into the base record from its itemIndex and text.
    for (const TPickList* list : {&FSex, &FDegree, &FServiceYear})
        TUIDrv::SetCodeValue(*list, base);
}

void TFmResumeEdt::SaveResume() {
    if (!ValidateInput())
        return;
    std::string url, dicUrl;
    TSWGlobal::ConfiguredSites(url, dicUrl);
    TDataSync client(nullptr, url, dicUrl);
    // No resume twice: the service's resumes and the batch's others are looked at first.
    std::vector<TResumeIdentity> known = FKnown;
    std::vector<TResumeIdentity> service;
    std::string error;
    // When the fetch fails only the known resumes passed by the caller are checked.
    if (FetchServiceResumes(client, service, error))
        known.insert(known.end(), service.begin(), service.end());
    // The first matching resume asks once; No leaves the editor open with nothing sent.
    const TResumeIdentity who = IdentityOf(*FResumeObj);
    for (const TResumeIdentity& other : known)
        if (SamePerson(who, other)) {
            const QString question =
                QStringLiteral("疑似重复：此简历与%1的手机、电子邮件或姓名与出生日期相同。\n仍然上传？")
                    .arg(QString::fromStdString(other.where));
            if (TGuiSystem::MessageBox(question, mbIconQuestion | mbYesNo, QString(), this) != idYes)
                return;
            break;
        }
    const TResumeSaveResult result =
        SaveResumeToService(client, *FResumeObj, FPhotoFile.toStdString(), FAttachFile.toStdString());
    TGuiSystem::MessageBox(QString::fromStdString(result.message), mbIconInformation);
    // The result's message is always shown; the editor closes, and the saved flag is set, only
    // when the result says so.
    if (result.closeEditor) {
        FResult = result.saved;
        CancelEdit();
    }
}

void TFmResumeEdt::CancelEdit() {
    // Any unsaved change to the base row is dropped before the window closes.
    if (FResumeObj && FResumeObj->baseData() && FResumeObj->baseData()->State() != TDataSetState::dsBrowse)
        FResumeObj->baseData()->Cancel();
    close();
}

bool TFmResumeEdt::eventFilter(QObject* watched, QEvent* event) {
    auto* grid = qobject_cast<QTableView*>(watched);
    if (grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Every filtered grid has a TRecordSetModel set in the constructor, so the cast holds.
        auto* model = static_cast<TRecordSetModel*>(grid->model());
        TRecordSet* set = model->Data();
        if (set && set->RecordCount() > 0 &&
            TGuiSystem::MessageBox(QStringLiteral("删除当前所选明细行？"), mbIconQuestion | mbYesNo) ==
                idYes) {
            // With no current cell the first row is deleted.
            const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
            if (set->MoveTo(row))
                set->Delete();
            model->Refresh();
        }
        // Delete is swallowed even when nothing was deleted, so it never reaches the grid.
        return true;
    }
    return TWin::eventFilter(watched, event);
}

void TFmResumeEdt::keyPressEvent(QKeyEvent* event) {
    // Escape goes through CancelEdit so the base row is cancelled as on the Cancel button.
    if (event->key() == Qt::Key_Escape) {
        CancelEdit();
        return;
    }
    TWin::keyPressEvent(event);
}

void ImportResume(QWidget* parent) {
    const QStringList files = TGuiSystem::GetOpenFileNames(
        parent, QStringLiteral("请选择要导入的简历文件"),
        QStringLiteral("简历文件(*.html *.htm *.mht *.mhtml *.doc *.docx *.pdf *.txt);;"
                       "HTML简历(*.html *.htm);;Word简历(*.doc)"));
    if (files.isEmpty())
        return;
    // Several files go to the batch window; one file opens the editor directly.
    if (files.size() > 1) {
        ImportResumeBatch(parent, files);
        return;
    }
    const QString file = files.front();
    TResumeObj resume;
    if (!resume.AnalyResume(file.toStdString())) {
        TGuiSystem::MessageBox(QString::fromStdString(resume.GetLastError()), mbIconInformation);
        return;
    }
    TFmResumeEdt editor(parent);
    editor.setResumeObj(&resume);
    editor.setOperate(opNew);
    // The analysed file itself becomes the attachment sent with the resume.
    editor.setAttachFile(file);
    // The portrait in a Word file or single-file page is proposed as if the clerk had added it.
    if (const TResumeImage* photo = resume.ProposedPhoto())
        editor.proposePhoto(*photo);
    editor.ShowModal();
}

} // namespace talvex
