/*
 * Runs the import wizard's third page and the loop that joins the wizard's pages. TFmXlsClerkData
 * shows the reader's records through a TRecordSetModel, checks them on a worker thread in
 * RunCheck, and uploads them in RunUpload through a TImportSession. The session's callbacks keep
 * the window live and pause for a silent service or a lost sign-in. FRunning, held through
 * TRunningMark, blocks a second start and is tested by reject, the back button, row deletion and
 * both runs. StartImportWizard opens the file, then alternates the matching page and this page
 * until one is cancelled or this page is left other than by its back button.
 */
#include "xlsclerk.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <map>
#include <thread>

#include "common/inifile.h"
#include "common/settings.h"
#include "excelimport/clerkobj.h"
#include "workbook/failedrows.h"
#include "excelimport/importcheck.h"
#include "excelimport/importsession.h"
#include "gui/common/dialogs.h"
#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"
#include "gui/excelimport/matchclerkfields.h"
#include "gui/excelimport/recordsetmodel.h"
#include "gui/shell/login.h"
#include "protocol/datasync.h"
#include "shell/swglobal.h"

namespace talvex {

namespace {

// Marks the page busy for a scope: whatever ends it, the mark goes.
class TRunningMark {
public:
    explicit TRunningMark(bool& running) : FRunning(running) { FRunning = true; }
    ~TRunningMark() { FRunning = false; }
    // Copying is forbidden, so exactly one object clears the flag.
    TRunningMark(const TRunningMark&) = delete;
    TRunningMark& operator=(const TRunningMark&) = delete;

private:
    bool& FRunning;
};

// The account rows are sent under: the signed-in one, else the one the settings remember.
std::string SignedInAccount() {
    // A missing global context or an empty signed-in account falls back to the settings file,
    // whose default is an empty account.
    if (const TSWGlobal* global = GlobalContext(); global && !global->FLoginUser.account.empty())
        return global->FLoginUser.account;
    return TIniFile(TSettings::FileName()).ReadString("user", "id", "");
}

// Lets the window live for a while; false when the clerk stopped meanwhile.
bool PauseLive(int milliseconds, const bool& stop) {
    // Waits in slices of about 100 ms, each a local event loop, so painting and the stop click
    // keep working. stop is a reference and is re-read after every slice; the total can run past
    // the wait by up to one slice.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        if (stop)
            return false;
    }
    return true;
}

// Whether the service gives any answer, asked on a thread while the window keeps painting.
bool ServiceAnswers(const std::string& url) {
    bool answered = false;
    {
        QEventLoop waiting;
        // The thread is joined when the block ends, before answered is read. Its quit is queued,
        // so it is delivered once exec runs even if the probe finishes first.
        const std::jthread probe([&] {
            TDataSync client(nullptr, url, url);
            TResumeStates states;
            client.DownloadResumeState(states);
            const auto failure = client.LastFailure();
            // Any outcome except no answer or nothing sent counts, an error reply included.
            answered = failure != TDataSync::TFailure::NoAnswer && failure != TDataSync::TFailure::NotSent;
            QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return answered;
}

} // namespace

bool TFmXlsClerkData::WaitForService(const std::string& message, const std::string& url) {
    // Pauses after each failed probe double from 1 s and are capped at 30 s: 1+2+4+8+16+30+30+30
    // gives 121 s per round before the question returns.
    constexpr int kTries = 8; // about two minutes of waiting before the clerk is asked again
    for (;;) {
        if (FStop)
            return false;
        lblProgress->setText(QStringLiteral("导入已暂停：服务端无响应"));
        const QString question =
            QString::fromStdString(message) +
            QStringLiteral("。\n重试：等服务端恢复后从第一条未导入的行继续；终止：结束本次导入。");
        // Anything but Retry ends the run; true is returned only once the service answers.
        if (TGuiSystem::MessageBox(question, mbIconWarning | mbRetryAbort, QString(), this) != idRetry)
            return false;
        int pause = 1000;
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            lblProgress->setText(QStringLiteral("正在等待服务端恢复（第%1次）...").arg(attempt));
            if (ServiceAnswers(url))
                return true;
            if (!PauseLive(pause, FStop))
                return false;
            pause = std::min(pause * 2, 30000);
        }
    }
}

bool TFmXlsClerkData::SignInAgain(const std::string& message) {
    lblProgress->setText(QStringLiteral("导入已暂停：请重新登录"));
    TGuiSystem::MessageBox(QString::fromStdString(message) +
                               QStringLiteral("。请重新登录，登录后从第一条未导入的行继续。"),
                           mbIconWarning, QString(), this);
    // The login window signs in for the whole program: the session and the run's sign-in.
    TFmLogin login(this);
    login.ShowModal();
    // True only if the sign-in succeeded and no stop came meanwhile.
    return login.Result() && !FStop;
}

TFmXlsClerkData::TFmXlsClerkData(QWidget* parent) : TWin(parent, QStringLiteral("向导第三步"), 773, 500) {
    setObjectName("FmXlsClerkData");
    setCentredOnScreen(true);
    lbl1 = new QLabel(QStringLiteral("待导入的Excel数据>>>"), this);
    lbl1->setObjectName("lbl1");
    lbl1->setGeometry(8, 32, 600, 16);
    btnRpt = new QPushButton(this);
    btnRpt->setObjectName("btnRpt");
    btnRpt->setGeometry(773 - 28, 28, 20, 20);
    btnRpt->setToolTip(QStringLiteral("结果报告"));
    btnRpt->setIcon(QIcon(TGuiSystem::ResourcePath("doc")));
    btnRpt->hide();
    DBGridEhXls = new QTableView(this);
    DBGridEhXls->setObjectName("DBGridEhXls");
    DBGridEhXls->setGeometry(1, 53, 771, 500 - 53 - 42);
    // The filter catches the Delete key before the table view handles it.
    DBGridEhXls->installEventFilter(this);
    FModel = new TRecordSetModel(this);
    DBGridEhXls->setModel(FModel);
    lblProgress = new QLabel(QStringLiteral("导入进度"), this);
    lblProgress->setObjectName("lblProgress");
    lblProgress->setGeometry(6, 500 - 41 + 5, 260, 16);
    lblProgress->hide();
    btnNext = new QPushButton(QStringLiteral("导入"), this);
    btnNext->setObjectName("btnNext");
    btnNext->setGeometry(274 + 262, 500 - 41 + 2, 75, 25);
    btnPrior = new QPushButton(QStringLiteral("上一步"), this);
    btnPrior->setObjectName("btnPrior");
    btnPrior->setGeometry(355 + 262, 500 - 41 + 2, 75, 25);
    btnEnd = new QPushButton(QStringLiteral("返回"), this);
    btnEnd->setObjectName("btnEnd");
    btnEnd->setGeometry(436 + 262, 500 - 41 + 2, 75, 25);
    btnCheck = new QPushButton(QStringLiteral("检查"), this);
    btnCheck->setObjectName("btnCheck");
    btnCheck->setGeometry(455, 500 - 41 + 2, 75, 25);
    btnCheck->setToolTip(QStringLiteral("逐行转换并核对数据，不上传"));
    btnFailed = new QPushButton(QStringLiteral("导出失败行"), this);
    btnFailed->setObjectName("btnFailed");
    btnFailed->setGeometry(364, 500 - 41 + 2, 85, 25);
    btnFailed->setToolTip(QStringLiteral("把未导入的行连同失败原因保存为Excel文件，改正后可再次导入"));
    btnFailed->setEnabled(false);
    lblCheck = new QLabel(this);
    lblCheck->setObjectName("lblCheck");
    lblCheck->setGeometry(6, 500 - 41 + 5, 350, 16);
    PrepareFrame();
    connect(btnCheck, &QPushButton::clicked, this, &TFmXlsClerkData::RunCheck);
    connect(btnFailed, &QPushButton::clicked, this, &TFmXlsClerkData::ExportFailedRows);
    connect(btnNext, &QPushButton::clicked, this, &TFmXlsClerkData::RunUpload);
    connect(btnPrior, &QPushButton::clicked, this, [this] {
        if (FRunning)
            return;
        // FIsForward makes StartImportWizard go back to the matching page once this page closes.
        FIsForward = true;
        reject();
    });
    connect(btnEnd, &QPushButton::clicked, this, &QDialog::reject);
    connect(imgClose, &TImageLabel::clicked, this, &QDialog::reject);
    connect(btnRpt, &QPushButton::clicked, this, [this] { MessageDialog(this, FImportRpt); });
}

TFmXlsClerkData::~TFmXlsClerkData() = default;

void TFmXlsClerkData::setResolveObj(TResolveClerkObj* reader) {
    FResolveObj = reader;
    std::vector<TRecordSetModel::TColumn> columns;
    for (const TMatchField& m : reader->MatchFields().field)
        columns.push_back({QString::fromStdString(m.xlsField), m.xlsField, false, Qt::white, {}});
    FModel->SetData(&reader->XlsData(), std::move(columns));
    for (int c = 0; c < FModel->columnCount(); ++c)
        DBGridEhXls->setColumnWidth(c, 80);
    static const char* titles[] = {"向导第三步：人员导入...", "向导第三步：考勤导入...",
                                   "向导第三步：薪酬导入...", "向导第三步：培训导入...",
                                   "向导第三步：考评导入...", "向导第三步：奖惩导入..."};
    // The type is clamped to 0..5 so it always indexes one of the six titles.
    setWindowTitle(QString::fromUtf8(titles[std::clamp(static_cast<int>(reader->ExcelType()), 0, 5)]));
    lblTitle->setText(windowTitle());
}

bool TFmXlsClerkData::Prepare(QString& error) {
    btnRpt->hide();
    // Cleared on each preparation so a previous back press does not carry over.
    FIsForward = false;
    // A fresh TClerkObj per preparation; on failure its error is returned and StartImportWizard
    // ends the wizard.
    FClerkobj = std::make_unique<TClerkObj>();
    if (!FClerkobj->BuildClerkStruct()) {
        error = QString::fromStdString(FClerkobj->GetLastError());
        return false;
    }
    FImportRpt.clear();
    lbl1->setText(QStringLiteral("共有【%1】条Excel数据待导入>>>")
                      .arg(FResolveObj ? FResolveObj->XlsData().RecordCount() : 0));
    return true;
}

void TFmXlsClerkData::SetControlsEnabled(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(btnEnd), static_cast<QWidget*>(btnPrior),
                       static_cast<QWidget*>(btnNext), static_cast<QWidget*>(imgClose),
                       static_cast<QWidget*>(DBGridEhXls), static_cast<QWidget*>(btnCheck)})
        w->setEnabled(enabled);
    // The export button needs both enabled controls and some leftover reasons.
    btnFailed->setEnabled(enabled && !FLeftReasons.empty());
}

void TFmXlsClerkData::reject() {
    // Esc or the window manager's close must not end the page in the middle of a run:
    // the loop lets events through after every row.
    if (!FRunning)
        TWin::reject();
}

void TFmXlsClerkData::RunUpload() {
    if (!FResolveObj || !FClerkobj || FRunning)
        return;
    const auto kind = FResolveObj->ExcelType();
    if (FResolveObj->XlsData().RecordCount() == 0) {
        TGuiSystem::MessageBox(QStringLiteral("没有记录可导入！"), mbIconInformation);
        return;
    }
    std::string url, dicUrl;
    TSWGlobal::ConfiguredSites(url, dicUrl);
    // Each run builds its own session on the reader, the clerk structure, both configured sites
    // and the account.
    TImportSession session(*FResolveObj, *FClerkobj, url, dicUrl, SignedInAccount());
    // Before anything is sent: a run that cannot keep its ledger does not start.
    if (!session.OpenLedger()) {
        TGuiSystem::MessageBox(QString::fromStdString(session.GetLastError()), mbIconError, QString(), this);
        return;
    }
    bool resendKnown = false;
    {
        // This first mark covers only the ledger query and is cleared before the question, so the
        // upload below sets it anew.
        const TRunningMark mark(FRunning);
        SetControlsEnabled(false);
        lblCheck->setText(QStringLiteral("正在核对导入记录..."));
        lblCheck->repaint();
        const TSentBefore sent = session.SentBefore();
        lblCheck->clear();
        // Controls come back before the question so the dialog is not shown over a disabled page.
        SetControlsEnabled(true);
        // The question is asked only when earlier rows are known. Example: 3 stored and 1 unknown
        // asks about 4 rows; No resends them, Yes skips them.
        resendKnown = sent.stored + sent.unknown > 0 &&
                      TGuiSystem::MessageBox(QStringLiteral("%1行已导入过，%2行上次未确认，跳过这些行？")
                                                 .arg(sent.stored)
                                                 .arg(sent.unknown),
                                             mbIconQuestion | mbYesNo, QString(), this) == idNo;
    }
    // A stop enables the controls before the loop has ended; a click then must not start a second run.
    const TRunningMark mark(FRunning);
    SetControlsEnabled(false);
    lblCheck->clear();
    lblProgress->setText(QStringLiteral("准备导入..."));
    lblProgress->show();
    // Cleared before the loop; the progress window's stop signal and the pauses read it.
    FStop = false;
    const int total = FResolveObj->XlsData().RecordCount();
    QPointer<TFmProgressDialog> progress =
        ShowProgressDialog(this, total,
                           kind == xlsBase ? QStringLiteral("正在导入员工基础数据...")
                                           : QStringLiteral("正在导入员工人事数据..."));
    connect(progress, &TFmProgressDialog::stopRequested, this, [this] {
        FStop = true;
        SetControlsEnabled(true);
        // The rows sent before the stop are still being reported and removed: the grid waits for the end.
        DBGridEhXls->setEnabled(false);
    });
    // The window stays live while replies are awaited; it repaints at most about 30 times a second.
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    const TUploadOutcome outcome = session.Upload(
        resendKnown,
        [&](int done, int all) {
            // Repaints only on the last row or after 33 ms since the previous one, but events are
            // processed after every row.
            if (done == all || sinceRepaint.elapsed() >= 33) {
                sinceRepaint.restart();
                FModel->Refresh();
                lblProgress->setText(QStringLiteral("正在导入 %1/%2").arg(done).arg(all));
                if (progress)
                    progress->SetPosition(done);
            }
            QApplication::processEvents();
        },
        [this] { return FStop; }, [] { QApplication::processEvents(); },
        [this, &url](const std::string& message, bool sessionLost) {
            // A lost session asks for sign-in, anything else waits for the service; the result
            // tells the session whether to continue.
            return sessionLost ? SignInAgain(message) : WaitForService(message, url);
        },
        [this] { lblProgress->setText(QString::fromUtf8(kWaitingForRun)); });
    if (progress)
        progress->SetPosition(total); // a stopped run closes its progress window too
    FModel->Refresh();
    // Kept for the failed-rows export and trimmed by row deletion.
    FLeftReasons = outcome.leftReasons;
    FImportRpt.clear();
    for (const std::string& line : outcome.report)
        FImportRpt << QString::fromStdString(line);
    FImportRpt << QString();
    if (!outcome.logFile.empty())
        FImportRpt << QStringLiteral("本次导入的记录已保存在：") + QString::fromStdString(outcome.logFile);
    else
        FImportRpt << QStringLiteral("本次导入的记录未能保存：") + QString::fromStdString(outcome.logError);
    // A stop always warns; failed rows warn only for the base data type.
    const bool warn = (kind == xlsBase && outcome.failed > 0) || outcome.stopped;
    // Over this page: the progress window may be the active one, and it is closing.
    if (!outcome.abortMessage.empty())
        TGuiSystem::MessageBox(QString::fromStdString(outcome.abortMessage), mbIconError, QString(), this);
    else
        TGuiSystem::MessageBox(QString::fromStdString(outcome.summary),
                               warn ? mbIconWarning : mbIconInformation,
                               kind == xlsBase ? QStringLiteral("导入结果") : QString(), this);
    lblProgress->hide();
    btnRpt->show();
    SetControlsEnabled(true);
}

void TFmXlsClerkData::RunCheck() {
    if (!FResolveObj || !FClerkobj || FRunning)
        return;
    if (FResolveObj->XlsData().RecordCount() == 0) {
        TGuiSystem::MessageBox(QStringLiteral("没有记录可导入！"), mbIconInformation);
        return;
    }
    // Held until the function returns, across the worker thread and the result display.
    const TRunningMark mark(FRunning);
    SetControlsEnabled(false);
    lblCheck->setText(QStringLiteral("正在检查..."));
    lblCheck->repaint();
    std::string url, dicUrl;
    TSWGlobal::ConfiguredSites(url, dicUrl);
    TImportSession session(*FResolveObj, *FClerkobj, url, dicUrl, SignedInAccount());
    // The lists and the check of every row come on a thread of their own, so the window keeps
    // painting while the service answers (up to a request timeout each) and a million rows are
    // checked; clicks wait for the check, and nothing else changes the rows meanwhile.
    TReferenceData reference;
    TCheckOutcome checked;
    std::map<std::pair<int, int>, QString> notes, hints;
    {
        QEventLoop waiting;
        const std::jthread work([&] {
            // The reference lists are fetched first; their error, if any, decides the summary text
            // below.
            reference = session.DownloadReference();
            // The label says how far the check got; only the latest word counts.
            const auto say = [this](const char* what) {
                return [this, what](int done, int total) {
                    const QString text =
                        QStringLiteral("%1...（%2/%3）").arg(QString::fromUtf8(what)).arg(done).arg(total);
                    QMetaObject::invokeMethod(
                        lblCheck, [label = lblCheck, text] { label->setText(text); }, Qt::QueuedConnection);
                };
            };
            checked = session.Check(reference, say("正在核对导入记录"), say("正在检查"));
            // Rows that went in before, or went without an answer, are marked too.
            for (const TCellProblem& p : checked.result.problems) {
                // A problem whose column is not in the grid lands in column 0; several reasons for
                // one cell are joined line by line.
                QString& note = notes[{p.row, std::max(0, FModel->ColumnOfField(p.column))}];
                note += (note.isEmpty() ? "" : "\n") + QString::fromStdString(p.reason);
            }
            for (const TCellProblem& n : checked.result.notes)
                hints[{n.row, std::max(0, FModel->ColumnOfField(n.column))}] =
                    QString::fromStdString(n.reason);
            // Only the first problem is needed from here on; the rest are freed here, not in the window.
            checked.result.problems.resize(std::min<size_t>(checked.result.problems.size(), 1));
            checked.result.problems.shrink_to_fit();
            std::vector<TCellProblem>().swap(checked.result.notes);
            QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const TCheckResult& result = checked.result;
    // The maps are moved in, replacing any earlier check's marks.
    FModel->SetCellNotes(std::move(notes), std::move(hints));
    // Without the service's lists nothing says the rows would go in.
    const QString text = !reference.error.empty() ? QStringLiteral("检查未完成：未能核对服务端数据（%1）")
                                                        .arg(QString::fromStdString(reference.error))
                         : result.failingRows == 0
                             ? QStringLiteral("检查通过：%1行均可导入").arg(result.rows)
                             : QStringLiteral("检查完成：%1行有问题（红色单元格），%2行可导入")
                                   .arg(result.failingRows)
                                   .arg(result.rows - result.failingRows);
    lblCheck->setText(text);
    // The tooltip joins the reference error and the ledger error, so either may be empty.
    const std::string why =
        reference.error + (checked.ledgerError.empty() ? "" : "；未能查对导入记录：" + checked.ledgerError);
    lblCheck->setToolTip(QString::fromStdString(why));
    // Selects and scrolls to the first problem's cell, column 0 when its column is not shown.
    if (!result.problems.empty()) {
        const TCellProblem& first = result.problems.front();
        DBGridEhXls->setCurrentIndex(
            FModel->index(first.row, std::max(0, FModel->ColumnOfField(first.column))));
        DBGridEhXls->scrollTo(DBGridEhXls->currentIndex());
    }
    SetControlsEnabled(true);
}

void TFmXlsClerkData::ExportFailedRows() {
    if (!FResolveObj || FRunning || FLeftReasons.empty())
        return;
    const TRecordSet& rows = FResolveObj->XlsData();
    if (rows.RecordCount() == 0)
        return;
    const std::filesystem::path source(FResolveObj->ClerkExcelFile());
    // The proposed name sits next to the source file: staff.xlsx in a folder gives staff-失败行.xlsx
    // in the same folder.
    const QString proposed =
        QString::fromStdString((source.parent_path() / (source.stem().string() + "-失败行.xlsx")).string());
    const QString file = TGuiSystem::GetSaveFileName(this, QStringLiteral("导出失败行"), proposed,
                                                     QStringLiteral("Excel文件(*.xlsx)"));
    if (file.isEmpty())
        return;
    std::string error;
    if (!WriteFailedRows(rows, RowsLeft(FLeftReasons), file.toStdString(), error)) {
        TGuiSystem::MessageBox(QString::fromStdString(error), mbIconError, QString(), this);
        return;
    }
    // The count given is the number of records still in the set.
    TGuiSystem::MessageBox(QStringLiteral("%1行未导入的记录已保存到：%2").arg(rows.RecordCount()).arg(file),
                           mbIconInformation, QString(), this);
}

void TFmXlsClerkData::DeleteCurrentRow() {
    if (FRunning)
        return; // a run removes rows by their place: none may move under it
    TRecordSet& rows = FResolveObj->XlsData();
    if (rows.RecordCount() == 0)
        return;
    if (TGuiSystem::MessageBox(QStringLiteral("删除当前行记录？"), mbIconQuestion | mbYesNo) == idNo)
        return;
    // With no current cell the first row is deleted.
    const int row = DBGridEhXls->currentIndex().isValid() ? DBGridEhXls->currentIndex().row() : 0;
    // FLeftReasons follows the rows by position, so the same index is erased to keep them aligned.
    if (rows.MoveTo(row) && rows.Delete() && row < static_cast<int>(FLeftReasons.size()))
        FLeftReasons.erase(FLeftReasons.begin() + row);
    FModel->Refresh();
    lblCheck->clear();
    btnFailed->setEnabled(!FLeftReasons.empty() && rows.RecordCount() > 0);
}

bool TFmXlsClerkData::eventFilter(QObject* watched, QEvent* event) {
    // The Delete key on the grid is consumed even when the user declines the deletion.
    if (watched == DBGridEhXls && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && FResolveObj) {
        DeleteCurrentRow();
        return true;
    }
    return TWin::eventFilter(watched, event);
}

void TFmXlsClerkData::keyPressEvent(QKeyEvent* event) {
    TWin::keyPressEvent(event);
}

// The reader lives for the whole wizard and both pages work on it by pointer. Each pass builds
// fresh pages, and the loop ends when matching is cancelled, preparation fails, or the data page
// closes without its back button. Both callbacks run only after the file has opened; the early
// returns skip them.
void StartImportWizard(QWidget* parent, int kind, const std::function<void()>& beforeStart,
                       const std::function<void()>& afterEnd) {
    static const char* words[] = {"基础资料", "考勤记录", "薪酬记录", "培训记录", "考评记录", "奖惩记录"};
    // The kind is clamped to 0..5 so it indexes one of the six words.
    kind = std::clamp(kind, 0, 5);
    const QString file = TGuiSystem::GetOpenFileName(
        parent, QStringLiteral("向导第一步：请选择要导入的员工%1文件").arg(QString::fromUtf8(words[kind])),
        QStringLiteral("Excel文件(*.xlsx *.xls *.csv);;Excel文件(*.xls);;Excel文件(*.xlsx);;所有文件(*.*)"));
    if (file.isEmpty())
        return;
    TResolveClerkObj reader;
    reader.SetExcelType(static_cast<TClerkXlsType>(kind));
    reader.SetClerkExcelFile(file.toStdString());
    if (!reader.Actived()) {
        TGuiSystem::MessageBox(QString::fromStdString(reader.GetLastError()), mbIconError);
        return;
    }
    // The salary structure message is informational; the wizard continues after it.
    if (!reader.SalaryStructError().empty())
        TGuiSystem::MessageBox(QString::fromStdString(reader.SalaryStructError()), mbIconInformation);
    if (beforeStart)
        beforeStart();
    for (;;) {
        TFmMatchClerkFields match(parent);
        match.setResolveObj(&reader);
        if (!match.ShowModal())
            break;
        TFmXlsClerkData page(parent);
        page.setResolveObj(&reader);
        QString error;
        if (!page.Prepare(error)) {
            TGuiSystem::MessageBox(error, mbIconError);
            break;
        }
        page.ShowModal();
        if (!page.isForward())
            break;
    }
    if (afterEnd)
        afterEnd();
}

} // namespace talvex
