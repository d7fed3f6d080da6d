/*
 * Shows a saved batch of resume files in a grid and runs two kinds of background work on one
 * std::jthread: analysing newly added files, and uploading every pending row. The worker never
 * writes FBatch itself. It posts each result to the window's thread with
 * QMetaObject::invokeMethod, where the row is replaced and redrawn. A last posted call merges the
 * service list, joins the worker through Finish and re-enables the buttons. Busy() means the
 * worker is joinable, so AddFiles, OpenRow and UploadAllPending return at once while it runs. The
 * batch is saved after each finished run, each edit, each clear and on close.
 */
#include "resumebatchwin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gui/common/guisystem.h"
#include "gui/resume/resumeedt.h"
#include "protocol/datasync.h"
#include "resume/resumeobj.h"
#include "shell/swglobal.h"

namespace talvex {

namespace {

// Column indices of grdFiles, in the order of the header labels; cColumns is the count, sizing
// both the table and the texts array in ShowRow.
enum TColumn { cFile, cFormat, cRuleSet, cName, cMobile, cEmail, cState, cColumns };

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Called on the worker thread at the start of each run, so the client is built by the thread that
// uses it.
TDataSync NewClient() {
    std::string url, dicUrl;
    TSWGlobal::ConfiguredSites(url, dicUrl);
    return TDataSync(nullptr, url, dicUrl);
}

} // namespace

TFmResumeBatch::TFmResumeBatch(QWidget* parent) : QDialog(parent) {
    setObjectName("FmResumeBatch");
    setWindowTitle(QStringLiteral("批量导入简历"));
    resize(900, 480);
    // Rows are read-only and selected whole and one at a time; editing happens only in the resume
    // editor that OpenRow opens.
    grdFiles = new QTableWidget(0, cColumns, this);
    grdFiles->setObjectName("grdFiles");
    grdFiles->setHorizontalHeaderLabels(
        {QStringLiteral("文件"), QStringLiteral("格式"), QStringLiteral("简历类型"), QStringLiteral("姓名"),
         QStringLiteral("移动电话"), QStringLiteral("电子邮件"), QStringLiteral("状态")});
    grdFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    grdFiles->horizontalHeader()->setStretchLastSection(true);
    grdFiles->verticalHeader()->hide();
    // The filter turns Enter on the grid into OpenRow for the current row.
    grdFiles->installEventFilter(this);
    // Creates a button and gives it its object name in one call.
    const auto button = [this](QPushButton*& b, const char* name, const QString& text) {
        b = new QPushButton(text, this);
        b->setObjectName(name);
    };
    button(btnAddFiles, "btnAddFiles", QStringLiteral("添加文件"));
    button(btnAddFolder, "btnAddFolder", QStringLiteral("添加文件夹"));
    button(btnStop, "btnStop", QStringLiteral("停止"));
    button(btnUploadAll, "btnUploadAll", QStringLiteral("上传全部待核对"));
    button(btnClear, "btnClear", QStringLiteral("移除已上传"));
    button(btnClose, "btnClose", QStringLiteral("关闭"));
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnAddFiles, btnAddFolder, btnUploadAll, btnClear, btnStop})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grdFiles);
    layout->addWidget(lblStatus);
    layout->addWidget(pbProgress);
    layout->addLayout(buttons);

    connect(btnAddFiles, &QPushButton::clicked, this, [this] {
        AddFiles(TGuiSystem::GetOpenFileNames(
            this, QStringLiteral("请选择要导入的简历文件"),
            QStringLiteral("简历文件(*.html *.htm *.mht *.mhtml *.doc *.docx *.pdf *.txt)")));
    });
    connect(btnAddFolder, &QPushButton::clicked, this, [this] {
        const QString folder =
            TGuiSystem::GetExistingDirectory(this, QStringLiteral("请选择简历所在的文件夹"));
        // A cancelled folder dialog gives an empty string.
        if (folder.isEmpty())
            return;
        QStringList files;
        for (const std::string& f : TResumeBatch::FilesOfFolder(folder.toStdString()))
            files << Q(f);
        // For an empty folder the message is shown, and AddFiles then returns at once on the empty
        // list.
        if (files.isEmpty())
            TGuiSystem::MessageBox(QStringLiteral("该文件夹中没有简历文件。"), mbIconInformation, QString(),
                                   this);
        AddFiles(files);
    });
    // Only requests the stop: the worker checks its token before each file, so the file under way
    // still finishes.
    connect(btnStop, &QPushButton::clicked, this, [this] { FWorker.request_stop(); });
    connect(btnUploadAll, &QPushButton::clicked, this, &TFmResumeBatch::UploadAllPending);
    connect(btnClear, &QPushButton::clicked, this, [this] {
        // Drops every Uploaded entry, then redraws and saves so the stored batch matches the grid.
        std::erase_if(FBatch.entries, [](const TBatchEntry& e) { return e.state == TBatchState::Uploaded; });
        ShowAll();
        Save();
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(grdFiles, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenRow(row); });

    std::string error;
    // A failed load is only reported; the window opens with whatever FBatch holds.
    if (!FBatch.Load(TResumeBatch::DefaultPath(), error))
        TGuiSystem::MessageBox(Q(error), mbIconWarning, QString(), this);
    ShowAll();
    // A null QString leaves the label as it is, so a status is only set when the batch is empty.
    SetBusy(false, FBatch.entries.empty() ? QStringLiteral("请添加简历文件或文件夹。") : QString());
}

TFmResumeBatch::~TFmResumeBatch() = default; // the worker stops at the next file and is joined

bool TFmResumeBatch::eventFilter(QObject* watched, QEvent* event) {
    // Return and Enter both open the row; returning true keeps the table from also handling the
    // key.
    if (watched == grdFiles && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenRow(grdFiles->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFmResumeBatch::closeEvent(QCloseEvent* event) {
    // What is under way stops at the next file; what was done is kept.
    FWorker.request_stop();
    // The join blocks until the worker leaves its loop; Save then writes the batch as it stands.
    if (FWorker.joinable())
        FWorker.join();
    Save();
    event->accept();
}

void TFmResumeBatch::SetBusy(bool busy, const QString& status) {
    // Every button that starts or changes work is off while busy, and Stop is on only then.
    for (QPushButton* b : {btnAddFiles, btnAddFolder, btnUploadAll, btnClear})
        b->setEnabled(!busy);
    btnStop->setEnabled(busy);
    pbProgress->setVisible(busy);
    // A null status keeps the label; an empty but non-null one clears it.
    if (!status.isNull())
        lblStatus->setText(status);
}

void TFmResumeBatch::ShowRow(int row) {
    // Grid row r always shows entry r, so row must be a valid index into FBatch.entries.
    const TBatchEntry& e = FBatch.entries[static_cast<size_t>(row)];
    const QString texts[cColumns] = {QFileInfo(Q(e.path)).fileName(),
                                     Q(e.format),
                                     Q(e.resumeName),
                                     Q(e.who.name),
                                     Q(e.who.mobile),
                                     Q(e.who.email),
                                     Q(e.StateText())};
    // Items are created on first use, since rows added by setRowCount start empty, and reused
    // afterwards; the file column shows the name with the full path as tooltip.
    for (int c = 0; c < cColumns; ++c) {
        auto* item = grdFiles->item(row, c);
        if (!item) {
            item = new QTableWidgetItem;
            grdFiles->setItem(row, c, item);
        }
        item->setText(texts[c]);
        if (c == cFile)
            item->setToolTip(Q(e.path));
    }
}

void TFmResumeBatch::ShowAll() {
    // Grows or shrinks the grid to the entry count, then rewrites every row.
    grdFiles->setRowCount(static_cast<int>(FBatch.entries.size()));
    for (int r = 0; r < grdFiles->rowCount(); ++r)
        ShowRow(r);
}

void TFmResumeBatch::Save() {
    std::string error;
    // A failed save only shows in the status label, so a run is never interrupted by a box.
    if (!FBatch.Save(TResumeBatch::DefaultPath(), error))
        lblStatus->setText(QStringLiteral("简历批次未能保存：") + Q(error));
}

void TFmResumeBatch::Finish() {
    // The last posted call is the worker's final step, so this join only waits for the thread to
    // return; after it Busy() is false.
    if (FWorker.joinable())
        FWorker.join();
    ShowAll();
    Save();
}

bool TFmResumeBatch::WaitIdle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // processEvents lets the worker's queued results and its final call run; the loop ends once
    // Finish has joined it or the time is up.
    while (Busy() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !Busy();
}

void TFmResumeBatch::AddFiles(const QStringList& files) {
    // Paths already in the batch are skipped by exact string comparison.
    if (files.isEmpty() || Busy())
        return;
    std::vector<std::string> paths;
    for (const QString& f : files) {
        const std::string path = f.toStdString();
        const bool known = std::any_of(FBatch.entries.begin(), FBatch.entries.end(),
                                       [&](const TBatchEntry& e) { return e.path == path; });
        if (!known)
            paths.push_back(path);
    }
    if (paths.empty())
        return;
    // Index of the first new row; result i of the worker goes to row first + i.
    const int first = static_cast<int>(FBatch.entries.size());
    for (const std::string& path : paths) {
        TBatchEntry e;
        e.path = path;
        // The reason "分析中" with an empty format marks a row not yet analysed; the final step drops
        // rows still marked so.
        e.reason = "分析中";
        e.state = TBatchState::Pending;
        FBatch.entries.push_back(e);
    }
    ShowAll();
    for (int r = first; r < grdFiles->rowCount(); ++r)
        grdFiles->item(r, cState)->setText(QStringLiteral("分析中…"));
    pbProgress->setRange(0, static_cast<int>(paths.size()));
    pbProgress->setValue(0);
    SetBusy(true, QStringLiteral("正在分析 %1 份简历…").arg(paths.size()));
    // The worker analyses and hands each result to the window's thread; the rows it has not
    // reached when stopped are left out of the batch.
    FWorker = std::jthread([this, paths, first](std::stop_token stop) {
        std::vector<TBatchEntry> done;
        for (size_t i = 0; i < paths.size() && !stop.stop_requested(); ++i) {
            TBatchEntry entry = TResumeBatch::Analyse(paths[i]);
            // The bound check keeps a row that is no longer there from being indexed.
            QMetaObject::invokeMethod(this, [this, entry, row = first + static_cast<int>(i)] {
                if (static_cast<size_t>(row) < FBatch.entries.size()) {
                    FBatch.entries[static_cast<size_t>(row)] = entry;
                    ShowRow(row);
                }
                pbProgress->setValue(pbProgress->value() + 1);
            });
        }
        // The service list is fetched after the loop even when stopped, so duplicates are marked
        // for the rows analysed so far.
        std::vector<TResumeIdentity> service;
        std::string error;
        TDataSync client = NewClient();
        const bool fetched = FetchServiceResumes(client, service, error);
        QMetaObject::invokeMethod(this, [this, service, fetched, error, first, count = paths.size()] {
            // Rows never reached are dropped: the clerk adds them again when wanted.
            for (size_t r = FBatch.entries.size(); r-- > static_cast<size_t>(first);)
                if (FBatch.entries[r].reason == "分析中" && FBatch.entries[r].format.empty())
                    FBatch.entries.erase(FBatch.entries.begin() + static_cast<long>(r));
            // On a failed fetch FService keeps its earlier content, and the rows are checked
            // against that and against each other.
            if (fetched)
                FService = service;
            FBatch.MarkDuplicates(FService);
            Finish();
            // With first 3 and count 4, dropping 2 unreached rows leaves 5 entries, less than 7,
            // so the run counts as stopped.
            const bool stopped = FBatch.entries.size() < first + count;
            SetBusy(false, (stopped ? QStringLiteral("分析已停止。") : QStringLiteral("分析完成。")) +
                               (fetched ? QString()
                                        : QStringLiteral("未能取得服务端简历列表（%1），只与本批核对了重复。")
                                              .arg(Q(error))));
        });
    });
}

// Identities the editor compares against: the rows before this one plus the Uploaded rows after
// it, never the row itself and never an Unrecognised one. For row 2 of 5 that is rows 0 and 1 and
// any Uploaded among 3 and 4.
std::vector<TResumeIdentity> TFmResumeBatch::KnownBesides(size_t row) const {
    std::vector<TResumeIdentity> known;
    for (size_t i = 0; i < FBatch.entries.size(); ++i)
        if (i != row && FBatch.entries[i].state != TBatchState::Unrecognised &&
            (i < row || FBatch.entries[i].state == TBatchState::Uploaded))
            known.push_back(FBatch.entries[i].who);
    return known;
}

void TFmResumeBatch::OpenRow(int row) {
    if (Busy() || row < 0 || static_cast<size_t>(row) >= FBatch.entries.size())
        return;
    TBatchEntry& entry = FBatch.entries[static_cast<size_t>(row)];
    if (entry.state == TBatchState::Uploaded) {
        TGuiSystem::MessageBox(QStringLiteral("这份简历已上传。"), mbIconInformation, QString(), this);
        return;
    }
    // The file is analysed afresh, so the editor gets a full resume object rather than the stored
    // summary.
    TResumeObj resume;
    if (!resume.AnalyResume(entry.path)) {
        TGuiSystem::MessageBox(Q(resume.GetLastError()), mbIconInformation, QString(), this);
        return;
    }
    TFmResumeEdt editor(this);
    editor.setResumeObj(&resume);
    editor.setOperate(opNew);
    editor.setAttachFile(Q(entry.path));
    editor.setKnownResumes(KnownBesides(static_cast<size_t>(row)));
    if (const TResumeImage* photo = resume.ProposedPhoto())
        editor.proposePhoto(*photo);
    editor.ShowModal();
    // Only a save in the editor marks the row; a cancel leaves it as it was, apart from the redraw
    // and save below.
    if (editor.saved()) {
        entry.state = TBatchState::Uploaded;
        entry.reason.clear();
        entry.forced = true;
        entry.who = IdentityOf(resume);
        // The row's identity names the batch file, while the copy added to FService names the
        // service, so later rows that match read as duplicates of a sent resume.
        entry.who.where = "本批文件【" + QFileInfo(Q(entry.path)).fileName().toStdString() + "】";
        TResumeIdentity sent = entry.who;
        sent.where = "服务端简历【" + sent.name + (sent.mobile.empty() ? "" : " " + sent.mobile) + "】";
        FService.push_back(sent);
        FBatch.MarkDuplicates(FService);
    }
    ShowAll();
    Save();
}

void TFmResumeBatch::UploadAllPending() {
    if (Busy())
        return;
    std::vector<size_t> rows;
    // Only Pending rows go; Duplicate, Uploaded and other rows are left alone.
    for (size_t i = 0; i < FBatch.entries.size(); ++i)
        if (FBatch.entries[i].state == TBatchState::Pending)
            rows.push_back(i);
    if (rows.empty()) {
        TGuiSystem::MessageBox(QStringLiteral("没有待核对的简历。"), mbIconInformation, QString(), this);
        return;
    }
    if (TGuiSystem::MessageBox(
            QStringLiteral("上传全部%1份待核对的简历？疑似重复的简历不上传。").arg(rows.size()),
            mbIconQuestion | mbYesNo, QString(), this) != idYes)
        return;
    pbProgress->setRange(0, static_cast<int>(rows.size()));
    pbProgress->setValue(0);
    SetBusy(true, QStringLiteral("正在上传…"));
    // The rows go to the worker as they stand: while it runs, the window changes none of them.
    std::vector<std::pair<size_t, TBatchEntry>> jobs;
    for (const size_t row : rows)
        jobs.emplace_back(row, FBatch.entries[row]);
    FWorker = std::jthread([this, jobs](std::stop_token stop) {
        TDataSync client = NewClient();
        // The service's list is fetched once, and what goes up joins it.
        std::vector<TResumeIdentity> service;
        std::string error;
        const bool fetched = FetchServiceResumes(client, service, error);
        // Each entry is taken by value, so its changes reach the batch only through the posted
        // call.
        for (auto [row, entry] : jobs) {
            if (stop.stop_requested())
                break;
            // Each row is checked against the service list, which includes rows sent earlier in
            // this run: of two pending rows of the same person, the first is sent and the second
            // becomes Duplicate.
            if (fetched)
                for (const TResumeIdentity& other : service)
                    if (SamePerson(entry.who, other)) {
                        entry.state = TBatchState::Duplicate;
                        entry.reason = other.where;
                        break;
                    }
            // Only a row still Pending is sent; each success joins the service list under a
            // service name.
            if (entry.state == TBatchState::Pending && UploadBatchEntry(client, entry)) {
                TResumeIdentity sent = entry.who;
                sent.where =
                    "服务端简历【" + sent.name + (sent.mobile.empty() ? "" : " " + sent.mobile) + "】";
                service.push_back(sent);
            }
            QMetaObject::invokeMethod(this, [this, row, entry] {
                if (row < FBatch.entries.size()) {
                    FBatch.entries[row] = entry;
                    ShowRow(static_cast<int>(row));
                }
                pbProgress->setValue(pbProgress->value() + 1);
            });
        }
        QMetaObject::invokeMethod(this, [this, service, fetched] {
            if (fetched)
                FService = service;
            Finish();
            // Counts over the whole batch, so rows uploaded in earlier runs are counted too.
            int uploaded = 0, failed = 0;
            for (const TBatchEntry& e : FBatch.entries) {
                uploaded += e.state == TBatchState::Uploaded;
                failed += e.state == TBatchState::UploadFailed;
            }
            SetBusy(false, QStringLiteral("上传结束：已上传%1份，上传失败%2份。").arg(uploaded).arg(failed));
        });
    });
}

void ImportResumeBatch(QWidget* parent, const QStringList& files) {
    // The window is shown first so it is on screen while analysis starts; exec's loop then
    // delivers the worker's posted results.
    TFmResumeBatch window(parent);
    window.show();
    window.AddFiles(files);
    window.exec();
}

} // namespace talvex
