// The import wizard's pages on real workbooks, against a real talvex-service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWheelEvent>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "common/fileutil.h"
#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "excelimport/importledger.h"
#include "excelimport/workbookfixture.h"
#include "excelimport/xlsupload.h"
#include "gui/common/dialogs.h"
#include "gui/common/guisystem.h"
#include "guichild.h"
#include "gui/common/imagelabel.h"
#include "gui/excelimport/matchclerkfields.h"
#include "gui/excelimport/xlsclerk.h"
#include "gui/shell/login.h"
#include "shell/swglobal.h"
#include "protocol/datasync.h"
#include "protocol/sessionsignin.h"
#include "support/serviceprocess.h"
#include "support/sheettext.h"
#include "support/tempdir.h"
#include "support/demosignin.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Drives the Excel import wizard's matching page and upload page over workbooks written by each
// test, most of them attendance sheets. Upload tests also use a service process started by
// StartSignedIn. SetUp gives each test its own application directory with copied templates, and a
// webconfig pointing at a fixed local address until a service's address replaces it. A test opens
// a workbook with a TResolveClerkObj and hands that reader to a page through setResolveObj. It
// then checks the reader's record set, the page's grid and the recorded message boxes. Clicking
// btnNext or btnCheck returns only after the run has ended, so anything done in the middle of a
// run comes from QTimer slots that fire while the page keeps its event loop turning.
class WizardTest : public ::testing::Test {
protected:
    // Each test gets its own copy of the templates and its own application path, so files written
    // under it, such as logs, the ledger and w.xlsx, do not carry over to the next test.
    void SetUp() override {
        std::filesystem::copy(std::string(TALVEX_APPDATA) + "/template", appDir.Path() + "template",
                              std::filesystem::copy_options::recursive);
        TSWSystem::SetAppPath(appDir.Path());
        // StartSignedIn replaces this address with the started service's; a test that starts no
        // service keeps this one.
        appDir.Write("system.webconfig", "[web]\nurl=http://127.0.0.1:1\n");
        ClearHttpCookies();
        TGuiSystem::ShownBoxes().clear();
    }
    void TearDown() override { TSWSystem::SetAppPath(""); }
    // Every call writes the same file, w.xlsx, with one sheet named 考勤, so a later call replaces
    // the workbook an earlier reader opened. A failed write is only an EXPECT, so the path is
    // returned either way.
    std::string Workbook(const TSheetRows& rows) {
        const std::string path = appDir.File("w.xlsx");
        EXPECT_TRUE(WriteXlsx(path, {{"考勤", rows}}));
        return path;
    }
    // An attendance workbook opened with its three columns matched by title; its number of rows.
    int OpenAttendance(TResolveClerkObj& reader, const TSheetRows& rows) {
        reader.SetExcelType(xlsCheckIn);
        reader.SetClerkExcelFile(Workbook(rows));
        const int count = reader.DoOpenSheet("考勤");
        for (const char* title : {"工号", "姓名", "考勤日期"})
            reader.AddMatchField(title, title);
        return count;
    }
    // The upload page over the reader's rows, prepared and shown; false (with the reason) when it refuses.
    static ::testing::AssertionResult ShowUploadPage(TFmXlsClerkData& page, TResolveClerkObj& reader) {
        page.setResolveObj(&reader);
        QString error;
        if (!page.Prepare(error))
            return ::testing::AssertionFailure() << error.toStdString();
        page.show();
        return ::testing::AssertionSuccess();
    }
    std::vector<QString> Shown() {
        std::vector<QString> out;
        for (const auto& box : TGuiSystem::ShownBoxes())
            out.push_back(box.text);
        return out;
    }
    // A real service the program points at, and a client signed in to it.
    // serviceArgs: {"--port", QuietPort()} for a test that stops the service and starts it again.
    void StartSignedIn(const std::vector<std::string>& serviceArgs = {}) {
        service = std::make_unique<TServiceProcess>(dataDir.Path() + "data", serviceArgs);
        ASSERT_TRUE(service->Running());
        // The program's settings are pointed at the new service before signing in, replacing the
        // address SetUp wrote.
        appDir.Write("system.webconfig", "[web]\nurl=" + service->Url() + "\n");
        client = std::make_unique<TDataSync>(nullptr, service->Url(), service->Url());
        ASSERT_TRUE(SignInAsDemo(*client));
        TClerk first;
        ASSERT_TRUE(client->QueryClerk(1, first));
        firstName = first.name;
    }

    TTempDir appDir, dataDir;
    std::unique_ptr<TServiceProcess> service;
    std::unique_ptr<TDataSync> client;
    std::string firstName; // of the demo company's first employee
};

// Turns a string literal into a cell, so row lists can mix literals with std::string values such
// as firstName.
TCell S(const char* text) {
    return std::string(text);
}

} // namespace

// The sheet's titles differ from the field titles: 员工工号 contains 工号, and 日期 is contained in 考勤日期.
// Both are therefore preset, while fields with no such title stay unselected.
TEST_F(WizardTest, TheMatchingPagePresetsAndChecks) {
    TResolveClerkObj reader;
    reader.SetExcelType(xlsCheckIn);
    reader.SetClerkExcelFile(
        Workbook({{S("员工工号"), S("姓名"), S("日期"), S("备注")}, {S("A1"), S("张三"), S("x"), S("y")}}));
    TFmMatchClerkFields page;
    page.setResolveObj(&reader);
    page.show();
    EXPECT_EQ(Child<QComboBox>(page, "cbbSheet")->currentText(), QStringLiteral("考勤"));
    EXPECT_EQ(Child<QLabel>(page, "lblFile")->text(),
              QStringLiteral("源文件:") + QString::fromStdString(appDir.File("w.xlsx")));
    // FMatchField has one row per field title of the reader, in the same order as DicFieldsTitle,
    // which is why a row index r matches title r.
    TTalvexMatchField& rows = *page.FMatchField;
    ASSERT_EQ(rows.MaxRow(), static_cast<int>(reader.DicFieldsTitle().size()));
    int jobRow = -1, dateRow = -1;
    for (int r = 0; r < rows.MaxRow(); ++r) {
        if (reader.DicFieldsTitle()[static_cast<size_t>(r)] == "工号")
            jobRow = r;
        if (reader.DicFieldsTitle()[static_cast<size_t>(r)] == "考勤日期")
            dateRow = r;
    }
    ASSERT_GE(jobRow, 0);
    EXPECT_EQ(rows.RowList(jobRow)->currentText(), QStringLiteral("员工工号"))
        << "the title occurs in the column's";
    EXPECT_EQ(rows.RowList(dateRow)->currentText(), QStringLiteral("日期"))
        << "the column's title occurs in the row's";
    EXPECT_EQ(rows.RowList(0)->itemText(0), QStringLiteral("<忽略>"));

    // Some rows find nothing: accepting names the first of them.
    int unmatched = 0;
    // An unselected combo box has index -1, and each comparison adds 1 for an unmatched row.
    for (int r = 0; r < rows.MaxRow(); ++r)
        unmatched += rows.RowList(r)->currentIndex() < 0;
    ASSERT_GT(unmatched, 0);
    Child<QCheckBox>(page, "chkHide")->setChecked(true);
    // With chkHide on, only unmatched rows remain, at 25 pixels each plus 2. For three unmatched
    // rows that is 77.
    EXPECT_EQ(rows.height(), 25 * unmatched + 2) << "only the unmatched rows are shown, packed";
    Child<QCheckBox>(page, "chkHide")->setChecked(false);
    EXPECT_EQ(rows.height(), 25 * rows.MaxRow() + 2);
    // Next with unmatched rows shows one box ending in 未选择对应项 and stays on the page.
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_TRUE(Shown()[0].endsWith(QStringLiteral(" 未选择对应项！")));

    // Everything ignored, then the name missing.
    TGuiSystem::ShownBoxes().clear();
    // Index 0 is <忽略>. Choosing it everywhere gives the first message; matching only the job
    // number then gives the second, about the name key field.
    for (int r = 0; r < rows.MaxRow(); ++r)
        rows.RowList(r)->setCurrentIndex(0);
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    rows.RowList(jobRow)->setCurrentText(QStringLiteral("员工工号"));
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("未选择任何导入项！"),
                                             QStringLiteral("关键字段【姓名】必须选择！")}));
    EXPECT_TRUE(page.isVisible());
    for (int r = 0; r < rows.MaxRow(); ++r)
        if (reader.DicFieldsTitle()[static_cast<size_t>(r)] == "姓名")
            rows.RowList(r)->setCurrentText(QStringLiteral("姓名"));
    // Accept succeeds once the name is matched too. The reader then maps jobNo to the chosen
    // column title and keeps one selection per row, so the page can show them again.
    EXPECT_TRUE(page.Accept());
    EXPECT_EQ(reader.IndexMatchXlsField("jobNo"), "员工工号");
    EXPECT_EQ(reader.XlsCtlIndex().count, rows.MaxRow()) << "the selections are kept for a return";
}

// Three rows; the second pairs XH0001 with a name that is not clerk 1's, so it fails while the
// other two go in.
TEST_F(WizardTest, TheUploadPageRunsAndReports) {
    StartSignedIn();
    ASSERT_TRUE(service && client);
    const std::string name = firstName;

    TResolveClerkObj reader;
    ASSERT_EQ(OpenAttendance(reader, {{S("工号"), S("姓名"), S("考勤日期")},
                                      {S("XH0001"), name, S("2024-05-06")},
                                      {S("XH0001"), S("某人"), S("2024-05-07")},
                                      {S("XH0001"), name, S("2024-05-08")}}),
              3);
    TFmXlsClerkData page;
    ASSERT_TRUE(ShowUploadPage(page, reader));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("向导第三步：考勤导入..."));
    EXPECT_EQ(Child<QLabel>(page, "lbl1")->text(), QStringLiteral("共有【3】条Excel数据待导入>>>"));
    EXPECT_EQ(page.DBGridEhXls->model()->rowCount(), 3);
    EXPECT_FALSE(Child<QPushButton>(page, "btnRpt")->isVisible());

    // Esc, a close request and a second "导入" arrive while rows are going up: none of them may act.
    bool queued = false;
    // Fires from the event loop once the run has started and tries Esc, close and a second
    // RunUpload. The checks below require that none of them ended the run, hid the page or added a
    // second summary.
    QTimer::singleShot(0, &page, [&] {
        queued = true;
        QTest::keyClick(&page, Qt::Key_Escape);
        page.close();
        page.RunUpload();
    });
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    EXPECT_TRUE(queued);
    EXPECT_TRUE(page.isVisible()) << "the page stays through its run";
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("导入完成：成功2,失败1！")}));
    // Rows that went in leave the grid, and the failed one remains for the clerk to mend.
    EXPECT_EQ(page.DBGridEhXls->model()->rowCount(), 1) << "the failed row stays to be mended";
    EXPECT_TRUE(Child<QPushButton>(page, "btnRpt")->isVisible());
    // Of the report's nine entries, entry 3 holds the error for Excel row 2 and entry 8 gives the
    // log file's path under the application's logs folder.
    ASSERT_EQ(page.Report().size(), 9);
    EXPECT_TRUE(page.Report()[3].startsWith(QStringLiteral("×导入第【2】行错误：")));
    EXPECT_TRUE(page.Report()[8].startsWith(QStringLiteral("本次导入的记录已保存在：") +
                                            QString::fromStdString(appDir.File("logs/"))))
        << page.Report()[8].toStdString();

    // Delete asks first; No keeps the row.
    TGuiSystem::QueueAnswer(idNo);
    QTest::keyClick(page.DBGridEhXls, Qt::Key_Delete);
    EXPECT_EQ(page.DBGridEhXls->model()->rowCount(), 1);
    // No answer is queued for this second Delete, and the row goes, so the grid is empty and Next
    // then reports that there is nothing to import.
    QTest::keyClick(page.DBGridEhXls, Qt::Key_Delete);
    EXPECT_EQ(page.DBGridEhXls->model()->rowCount(), 0);
    TGuiSystem::ShownBoxes().clear();
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("没有记录可导入！")}));
}

// Another ledger user holds a run open. The page must show the waiting notice and send nothing
// until that run ends, and then send both rows.
TEST_F(WizardTest, AnUploadWaitsForAnotherRunAndSaysSo) {
    StartSignedIn();
    ASSERT_TRUE(service && client);
    TResolveClerkObj reader;
    ASSERT_EQ(OpenAttendance(reader, {{S("工号"), S("姓名"), S("考勤日期")},
                                      {S("XH0001"), firstName, S("2024-07-01")},
                                      {S("XH0001"), firstName, S("2024-07-02")}}),
              2);
    TFmXlsClerkData page;
    ASSERT_TRUE(ShowUploadPage(page, reader));
    // talvex-import, say, is sending.
    TImportLedger other;
    // Opens the ledger.db file in the application directory, as a second user of the same ledger.
    ASSERT_TRUE(other.Open(appDir.File("ledger.db"), 365)) << other.GetLastError();
    ASSERT_TRUE(other.BeginRun()) << other.GetLastError();
    const QString waiting = QString::fromUtf8(kWaitingForRun);
    bool seen = false;
    std::string sentMeanwhile;
    QElapsedTimer since;
    since.start();
    QTimer watcher;
    // Polled on every turn of the loop. While the other run is open it checks for the waiting
    // text; once that is seen, or after 10 seconds, it counts the July rows on the service and
    // ends the other run, which lets the page go on.
    QObject::connect(&watcher, &QTimer::timeout, &page, [&] {
        if (!other.InRun())
            return;
        seen = page.lblProgress->text() == waiting;
        // Without the notice the other run still ends, so that the test fails instead of hanging.
        if (!seen && since.elapsed() < 10'000)
            return;
        sentMeanwhile = service->Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-07-%'");
        EXPECT_TRUE(other.EndRun()) << other.GetLastError();
    });
    watcher.start(0);
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    watcher.stop();
    EXPECT_TRUE(seen) << page.lblProgress->text().toStdString();
    // A count of zero taken while the other run held the ledger shows that the page waited before
    // sending.
    EXPECT_EQ(sentMeanwhile, "0") << "nothing goes while it waits";
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("导入完成：成功2,失败0！")}));
    EXPECT_EQ(service->Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-07-%'"), "2");
}

// Three cases stop a six-row run: by the stop button, by the progress window's close image, and
// with four concurrent lanes. Each case checks the summary, the rows left and the log file.
TEST_F(WizardTest, AStopEndsTheRunWithItsSummaryAndRecord) {
    StartSignedIn();
    ASSERT_TRUE(service && client);
    // Six people, so that rows may be in flight together.
    TSheetRows rows{{S("工号"), S("姓名"), S("考勤日期")}};
    // Clerks 1 to 6 give six valid rows, all for one date.
    for (int id = 1; id <= 6; ++id) {
        TClerk clerk;
        ASSERT_TRUE(client->QueryClerk(id, clerk));
        rows.push_back({clerk.jobNo, clerk.name, S("2024-06-01")});
    }
    struct {
        const char* name;
        bool byCloseImage;
        int stopAfter;
        int concurrency;
    } cases[] = {
        {"the stop button", false, 2, 1}, {"the close image", true, 3, 1}, {"rows in flight", false, 2, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // uploadConcurrency sets how many rows may be in flight, and each case rewrites it.
        appDir.Write("system.webconfig", "[web]\nurl=" + service->Url() +
                                             "\nuploadConcurrency=" + std::to_string(c.concurrency) + "\n");
        TGuiSystem::ShownBoxes().clear();
        std::filesystem::remove_all(appDir.File("logs"));
        // Each case sends the same rows afresh.
        for (const char* file : {"ledger.db", "ledger.db-wal", "ledger.db-shm", "ledger.db.sending"})
            std::filesystem::remove(appDir.File(file));
        TResolveClerkObj reader;
        ASSERT_EQ(OpenAttendance(reader, rows), 6);
        TFmXlsClerkData page;
        ASSERT_TRUE(ShowUploadPage(page, reader));
        // Stops as soon as the wanted number of rows has gone in.
        QTimer stopper;
        bool stopped = false;
        int inAtTheStop = 0;
        // Acts once, while the progress dialog exists and at most 6 - stopAfter rows remain; for
        // stopAfter 2 that means four or fewer left. inAtTheStop records how many had gone in by
        // then.
        QObject::connect(&stopper, &QTimer::timeout, &page, [&] {
            auto* progress = page.findChild<TFmProgressDialog*>();
            if (stopped || !progress || reader.XlsData().RecordCount() > 6 - c.stopAfter)
                return;
            stopped = true;
            inAtTheStop = 6 - reader.XlsData().RecordCount();
            if (c.byCloseImage)
                QTest::mouseClick(Child<TImageLabel>(*progress, "imgClose"), Qt::LeftButton);
            else
                QTest::mouseClick(Child<QPushButton>(*progress, "btnStop"), Qt::LeftButton);
        });
        stopper.start(0);
        QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
        stopper.stop();
        ASSERT_TRUE(stopped);
        const int done = 6 - reader.XlsData().RecordCount();
        // The rows already handed to the lanes, and the one waiting for them, may go in too.
        EXPECT_GE(done, inAtTheStop);
        // Example: with one lane and a stop after 2, done may be 2, 3 or 4. With four lanes the
        // bound reaches 7, above the six rows there are.
        EXPECT_LE(done, inAtTheStop + c.concurrency + 1) << "nothing new is sent after the stop";
        // For done = 2 the summary reads 成功2，失败0，未导入4.
        const QString summary = QStringLiteral("导入已终止：成功%1，失败0，未导入%2").arg(done).arg(6 - done);
        ASSERT_EQ(TGuiSystem::ShownBoxes().size(), 1u);
        EXPECT_EQ(TGuiSystem::ShownBoxes()[0].text, summary);
        EXPECT_EQ(TGuiSystem::ShownBoxes()[0].parentName, QStringLiteral("FmXlsClerkData"))
            << "the summary sits over the page, not over the closing progress window";
        EXPECT_EQ(page.DBGridEhXls->model()->rowCount(), 6 - done) << "unprocessed rows stay";
        EXPECT_TRUE(Child<QPushButton>(page, "btnNext")->isEnabled());
        const QStringList report = page.Report();
        // The report has two opening lines, one success line per row that went in, the summary
        // with the line before it, and two closing lines whose last is the log path. For done = 2
        // that is 8 entries, with the summary at index 5.
        ASSERT_EQ(report.size(), 2 + done + 2 + 2);
        for (int i = 1; i <= done; ++i)
            EXPECT_EQ(report[1 + i], QStringLiteral("导入第【%1】行成功！").arg(i));
        EXPECT_EQ(report[3 + done], summary);
        // The record on disk holds the same lines, after the workbook's name.
        const QString prefix = QStringLiteral("本次导入的记录已保存在：");
        ASSERT_TRUE(report.back().startsWith(prefix)) << report.back().toStdString();
        const std::string logFile = report.back().mid(prefix.size()).toStdString();
        std::string logged;
        ASSERT_TRUE(ReadWholeFile(logFile, logged));
        // The log starts with 源文件: and the workbook path, then repeats every report line except
        // the last two, each ending in a newline.
        std::string expected = "源文件:" + appDir.File("w.xlsx") + "\n";
        for (int i = 0; i < report.size() - 2; ++i)
            expected += report[i].toStdString() + "\n";
        EXPECT_EQ(logged, expected);
        // The log file's name carries -attendance for an attendance import.
        EXPECT_NE(logFile.find("-attendance"), std::string::npos) << logFile;
    }
}

// Reading must fail, and the one message box must carry the reader's own error text, which names
// the 16 MB limit.
TEST_F(WizardTest, ASheetThatCannotBeReadSaysWhy) {
    // More than the memory budget the settings allow.
    appDir.Write("system.webconfig", "[web]\nurl=http://127.0.0.1:1\n[excel]\nmemoryLimitMb=16\n");
    // 300 rows of 30,000 characters each, about nine million characters, below one title row.
    TSheetRows rows(1, {std::string("工号"), std::string("备注")});
    for (int r = 0; r < 300; ++r)
        rows.push_back({std::to_string(r), std::string(30'000, 'x')});
    TResolveClerkObj reader;
    reader.SetExcelType(xlsCheckIn);
    reader.SetClerkExcelFile(Workbook(rows));
    // The file still opens. The box is counted right after setResolveObj on the matching page,
    // which is where the failure has to be reported.
    ASSERT_TRUE(reader.Actived()) << reader.GetLastError();
    TFmMatchClerkFields match;
    match.setResolveObj(&reader);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_FALSE(Shown()[0].isEmpty());
    EXPECT_EQ(Shown()[0].toStdString(), reader.GetLastError());
    EXPECT_NE(reader.GetLastError().find("超出设定的16 MB"), std::string::npos) << reader.GetLastError();
}

// The first call has no file name queued, which the test treats as cancelling: neither callback
// runs and no box is shown.
TEST_F(WizardTest, CancellingTheFileDialogChangesNothing) {
    int started = 0, ended = 0;
    StartImportWizard(
        nullptr, 1, [&] { ++started; }, [&] { ++ended; });
    EXPECT_EQ(started, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(Shown().empty());
    // A workbook that is missing is reported in one box, and the start callback never runs.
    TGuiSystem::QueueFileName(QString::fromStdString(appDir.File("missing.xlsx")));
    StartImportWizard(
        nullptr, 1, [&] { ++started; }, [&] { ++ended; });
    EXPECT_EQ(started, 0) << "a workbook that does not open ends the wizard before it starts";
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_TRUE(Shown()[0].startsWith(QStringLiteral("文件不存在或无法读取：")));
}

// Confirms an unusual matching once, then opens the same titles with a new reader and page to find
// it preset. A workbook with other titles gets no preset.
TEST_F(WizardTest, AConfirmedMatchingIsProposedNextTime) {
    const TSheetRows rows = {{S("员工编号"), S("员工名"), S("打卡日"), S("说明")},
                             {S("A1"), S("张三"), S("x"), S("y")}};
    // Returns the index of a field title in the reader's list; the matching page's rows follow the
    // same order.
    const auto rowOf = [](TResolveClerkObj& reader, const char* title) {
        const auto& titles = reader.DicFieldsTitle();
        return static_cast<int>(std::find(titles.begin(), titles.end(), title) - titles.begin());
    };
    {
        TResolveClerkObj reader;
        reader.SetExcelType(xlsCheckIn);
        reader.SetClerkExcelFile(Workbook(rows));
        TFmMatchClerkFields page;
        page.setResolveObj(&reader);
        EXPECT_TRUE(Child<QLabel>(page, "lblSaved")->isHidden()) << "nothing was confirmed yet";
        TTalvexMatchField& fields = *page.FMatchField;
        // Everything is set to <忽略> first, so only the three chosen columns are confirmed.
        for (int r = 0; r < fields.MaxRow(); ++r)
            fields.RowList(r)->setCurrentIndex(0);
        fields.RowList(rowOf(reader, "工号"))->setCurrentText(QStringLiteral("员工编号"));
        fields.RowList(rowOf(reader, "姓名"))->setCurrentText(QStringLiteral("员工名"));
        fields.RowList(rowOf(reader, "考勤日期"))->setCurrentText(QStringLiteral("打卡日"));
        ASSERT_TRUE(page.Accept());
    }
    // The same titles again: last time's choice comes first.
    TResolveClerkObj reader;
    reader.SetExcelType(xlsCheckIn);
    reader.SetClerkExcelFile(Workbook(rows));
    TFmMatchClerkFields page;
    page.setResolveObj(&reader);
    TTalvexMatchField& fields = *page.FMatchField;
    EXPECT_EQ(fields.RowList(rowOf(reader, "工号"))->currentText(), QStringLiteral("员工编号"));
    EXPECT_EQ(fields.RowList(rowOf(reader, "姓名"))->currentText(), QStringLiteral("员工名"));
    EXPECT_EQ(fields.RowList(rowOf(reader, "考勤日期"))->currentText(), QStringLiteral("打卡日"));
    EXPECT_EQ(fields.RowList(rowOf(reader, "考勤地点"))->currentText(), QStringLiteral("<忽略>"))
        << "a column left out stays left out";
    // lblSaved appears only when a preset from a confirmed matching was applied.
    EXPECT_FALSE(Child<QLabel>(page, "lblSaved")->isHidden());
    EXPECT_TRUE(
        Child<QLabel>(page, "lblSaved")->text().startsWith(QStringLiteral("已按上次确认的对应关系预选")));

    // Other titles start afresh.
    TResolveClerkObj other;
    other.SetExcelType(xlsCheckIn);
    other.SetClerkExcelFile(Workbook({{S("工号"), S("姓名")}, {S("A1"), S("张三")}}));
    TFmMatchClerkFields fresh;
    fresh.setResolveObj(&other);
    EXPECT_TRUE(Child<QLabel>(fresh, "lblSaved")->isHidden());
}

// Four rows: row index 1 has a name that does not match XH0001, and row 2 has 2024-02-30, which is
// not a real date. The check must mark exactly those two cells.
TEST_F(WizardTest, TheCheckMarksCellsAndTheRowsLeftGoToAWorkbook) {
    StartSignedIn();
    ASSERT_TRUE(service && client);
    const std::string name = firstName;
    TResolveClerkObj reader;
    ASSERT_EQ(OpenAttendance(reader, {{S("工号"), S("姓名"), S("考勤日期")},
                                      {S("XH0001"), name, S("2024-05-06")},
                                      {S("XH0001"), S("某人"), S("2024-05-07")},
                                      {S("XH0001"), name, S("2024-02-30")},
                                      {S("XH0001"), name, S("2024-05-09")}}),
              4);
    TFmXlsClerkData page;
    ASSERT_TRUE(ShowUploadPage(page, reader));
    EXPECT_FALSE(Child<QPushButton>(page, "btnFailed")->isEnabled()) << "nothing to export before a run";

    // The window's event loop keeps turning while the service's lists come.
    int turns = 0;
    QTimer ticker;
    // Counts loop turns during the check, to show that the page kept processing events while
    // waiting for the service.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    QTest::mouseClick(Child<QPushButton>(page, "btnCheck"), Qt::LeftButton);
    ticker.stop();
    EXPECT_GT(turns, 0);
    EXPECT_EQ(Child<QLabel>(page, "lblCheck")->text(),
              QStringLiteral("检查完成：2行有问题（红色单元格），2行可导入"));
    QAbstractItemModel* model = page.DBGridEhXls->model();
    const auto tip = [&](int row, int column) {
        return model->index(row, column).data(Qt::ToolTipRole).toString();
    };
    const auto red = [&](int row, int column) {
        // A cell counts as marked when its background is anything but white.
        return model->index(row, column).data(Qt::BackgroundRole).value<QColor>() != QColor(Qt::white);
    };
    EXPECT_TRUE(red(1, 1));
    EXPECT_EQ(tip(1, 1), QStringLiteral("工号【XH0001】与姓名【某人】不符"));
    EXPECT_TRUE(red(2, 2));
    EXPECT_EQ(tip(2, 2), QStringLiteral("考勤日期格式错误：2024-02-30"));
    EXPECT_FALSE(red(0, 0) || red(0, 1) || red(0, 2) || red(3, 2));
    EXPECT_EQ(page.DBGridEhXls->currentIndex(), model->index(1, 1)) << "the first problem is shown";

    // The clerk mends the date in the grid: its mark goes at once, and the next check agrees.
    ASSERT_TRUE(model->setData(model->index(2, 2), QStringLiteral("2024-02-28")));
    EXPECT_FALSE(red(2, 2));
    QTest::mouseClick(Child<QPushButton>(page, "btnCheck"), Qt::LeftButton);
    EXPECT_EQ(Child<QLabel>(page, "lblCheck")->text(),
              QStringLiteral("检查完成：1行有问题（红色单元格），3行可导入"));

    // The three good rows go in and the mismatched one stays, which enables btnFailed.
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("导入完成：成功3,失败1！")}));
    ASSERT_TRUE(Child<QPushButton>(page, "btnFailed")->isEnabled());
    const std::string path = appDir.File("left.xlsx");
    // The queued path answers btnFailed's save dialog. The written sheet holds the title row with
    // an added 失败原因 column and the one row left, with its reason.
    TGuiSystem::QueueFileName(QString::fromStdString(path));
    TGuiSystem::ShownBoxes().clear();
    QTest::mouseClick(Child<QPushButton>(page, "btnFailed"), Qt::LeftButton);
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("1行未导入的记录已保存到：") +
                                             QString::fromStdString(path)}));
    EXPECT_EQ(ReadBackFirstSheet(path),
              (std::vector<std::vector<std::string>>{
                  {"工号", "姓名", "考勤日期", "失败原因"},
                  {"XH0001", "某人", "2024-05-07", "工号【XH0001】与姓名【某人】不符"}}));
}

// Worked count: the first run stores 3 March rows. The Yes pass skips those 3 and sends the fourth
// day; the No pass then finds all 4 already imported and sends them again. That makes 3 + 1 + 4 =
// 8 rows.
TEST_F(WizardTest, ASecondRunOfTheSameRowsIsCheckedAndAskedAbout) {
    StartSignedIn();
    ASSERT_TRUE(service && client);
    TSheetRows rows{{S("工号"), S("姓名"), S("考勤日期")}};
    for (const char* day : {"2024-03-01", "2024-03-02", "2024-03-03"})
        rows.push_back({S("XH0001"), firstName, S(day)});
    {
        TResolveClerkObj reader;
        ASSERT_EQ(OpenAttendance(reader, rows), 3);
        TFmXlsClerkData page;
        ASSERT_TRUE(ShowUploadPage(page, reader));
        QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
        EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("导入完成：成功3,失败0！")}));
    }
    // The same file a day later, with one row more.
    rows.push_back({S("XH0001"), firstName, S("2024-03-04")});
    // Yes runs first, then No, so the No pass also sees the fourth row that the Yes pass sent.
    for (const int answer : {idYes, idNo}) {
        SCOPED_TRACE(answer == idYes ? "skipped" : "sent again");
        TGuiSystem::ShownBoxes().clear();
        TResolveClerkObj reader;
        ASSERT_EQ(OpenAttendance(reader, rows), 4);
        TFmXlsClerkData page;
        ASSERT_TRUE(ShowUploadPage(page, reader));
        QTest::mouseClick(Child<QPushButton>(page, "btnCheck"), Qt::LeftButton);
        // Checking marks rows already imported with a tip starting 此行已于. In the Yes pass three
        // rows are such rows, so the check reports 3 problems and 1 importable row.
        const QString tip = page.DBGridEhXls->model()->index(0, 0).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(tip.startsWith(QStringLiteral("此行已于"))) << tip.toStdString();
        if (answer == idYes) {
            EXPECT_EQ(Child<QLabel>(page, "lblCheck")->text(),
                      QStringLiteral("检查完成：3行有问题（红色单元格），1行可导入"));
        }
        // Next first asks whether to skip the imported rows and then shows the summary, two boxes
        // in all.
        TGuiSystem::QueueAnswer(answer);
        QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
        ASSERT_EQ(Shown().size(), 2u);
        EXPECT_EQ(Shown()[0], answer == idYes ? QStringLiteral("3行已导入过，0行上次未确认，跳过这些行？")
                                              : QStringLiteral("4行已导入过，0行上次未确认，跳过这些行？"));
        EXPECT_EQ(Shown()[1], answer == idYes ? QStringLiteral("导入完成：成功1,失败0,跳过3！")
                                              : QStringLiteral("导入完成：成功4,失败0！"));
    }
    EXPECT_EQ(service->Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-03-%'"), "8")
        << "the rows went twice only when the clerk said so";
}

// The service is stopped after five rows and started again on the same port once the page shows it
// is waiting. The run must then finish with no date stored twice.
TEST_F(WizardTest, AServiceThatGoesAwayIsWaitedForAndTheRunGoesOn) {
    StartSignedIn({"--port", QuietPort()});
    ASSERT_TRUE(service && client);
    RememberSessionSignIn({"demo", MD5Hex("talvex123"), 0}); // as the login window leaves it
    // The port is everything after the last colon of the URL; it is reused so that the restarted
    // service sits at the address the page already uses.
    const std::string port = service->Url().substr(service->Url().rfind(':') + 1);
    TSheetRows rows{{S("工号"), S("姓名"), S("考勤日期")}};
    // Days 1 to 20 of April, zero-padded to two digits, for example 2024-04-05 and 2024-04-15.
    for (int day = 1; day <= 20; ++day)
        rows.push_back(
            {S("XH0001"), firstName, std::string("2024-04-") + (day < 10 ? "0" : "") + std::to_string(day)});
    TResolveClerkObj reader;
    ASSERT_EQ(OpenAttendance(reader, rows), 20);
    TFmXlsClerkData page;
    ASSERT_TRUE(ShowUploadPage(page, reader));
    // Retry answers the box that reports the service is not responding.
    TGuiSystem::QueueAnswer(idRetry);
    // The service goes away after five rows and comes back while the page waits for it.
    bool stopped = false, restarted = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &page, [&] {
        // Twenty rows minus the five gone in leaves 15, and the service stops at that point. It is
        // started again, on the saved port, only after the progress label shows the page waiting
        // for it.
        if (!stopped && reader.XlsData().RecordCount() <= 15) {
            stopped = true;
            service->Stop();
        } else if (stopped && !restarted &&
                   Child<QLabel>(page, "lblProgress")
                       ->text()
                       .startsWith(QStringLiteral("正在等待服务端恢复"))) {
            restarted = true;
            service = std::make_unique<TServiceProcess>(dataDir.Path() + "data",
                                                        std::vector<std::string>{"--port", port});
        }
    });
    watcher.start(0);
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    watcher.stop();
    ForgetSessionSignIn();
    ASSERT_TRUE(restarted && service->Running());
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_TRUE(Shown()[0].startsWith(QStringLiteral("服务端无响应（地址 http://127.0.0.1:") +
                                      QString::fromStdString(port)))
        << Shown()[0].toStdString();
    // The low four bits of the box's flags hold its button set, which must be Retry and Abort.
    EXPECT_EQ(TGuiSystem::ShownBoxes()[0].flags & 0x0F, mbRetryAbort);
    const int left = page.DBGridEhXls->model()->rowCount();
    EXPECT_LE(left, 1) << "only a row in flight when the service went may stay, unconfirmed";
    EXPECT_EQ(Shown()[1], QStringLiteral("导入完成：成功%1,失败%2！").arg(20 - left).arg(left));
    // No date may appear twice, so a row sent around the stop was not stored a second time when
    // retried.
    EXPECT_EQ(
        service->Query(
            "SELECT COUNT(*) FROM (SELECT attDate FROM attendance GROUP BY attDate HAVING COUNT(*) > 1)"),
        "0");
    const int stored =
        std::stoi(service->Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-04-%'"));
    // Between 20 - left and 20 April rows are stored, since a row still in flight may have reached
    // the service before it stopped.
    EXPECT_GE(stored, 20 - left);
    EXPECT_LE(stored, 20);
}

// A workbook whose first sheet has no data rows, and whose second sheet has its titles on row 2
// under a caption row.
TEST_F(WizardTest, TheMatchingPageTakesAnySheetItsRowOfTitlesAndNoColumnTwice) {
    const std::string path = appDir.File("two.xlsx");
    ASSERT_TRUE(WriteXlsx(path, {{"说明", {{S("本文件说明")}}},
                                 {"七月",
                                  {{S("星河科技2024年7月考勤表")},
                                   {S("工号"), S("姓名"), S("考勤日期")},
                                   {S("A1"), S("张三"), S("2024-07-01")}}}}));
    TResolveClerkObj reader;
    reader.SetExcelType(xlsCheckIn);
    reader.SetClerkExcelFile(path);
    TFmMatchClerkFields page;
    page.setResolveObj(&reader);
    page.show();
    EXPECT_TRUE(Child<QComboBox>(page, "cbbSheet")->isEnabled());
    // The first sheet is opened at first, and its note says it has no data rows; the sheet list
    // stays enabled.
    EXPECT_EQ(Child<QLabel>(page, "lblSheetNote")->text(), QStringLiteral("工作表【说明】没有数据行"));
    const auto rowOf = [&](const char* title) {
        const auto& titles = reader.DicFieldsTitle();
        return page.FMatchField->RowList(
            static_cast<int>(std::find(titles.begin(), titles.end(), title) - titles.begin()));
    };

    // The second sheet: its titles are found below the title row.
    Child<QComboBox>(page, "cbbSheet")->setCurrentIndex(1);
    // Picking the second sheet reopens the reader on 七月, finds the titles on row 2 and clears the
    // note.
    EXPECT_EQ(reader.OpenSheet(), "七月");
    EXPECT_EQ(Child<QSpinBox>(page, "spnHeader")->value(), 2);
    EXPECT_TRUE(Child<QLabel>(page, "lblSheetNote")->text().isEmpty());
    EXPECT_EQ(rowOf("工号")->currentText(), QStringLiteral("工号"));
    EXPECT_EQ(rowOf("考勤日期")->currentText(), QStringLiteral("考勤日期"));
    // The clerk says the titles are on row 1: the title row becomes the only column.
    Child<QSpinBox>(page, "spnHeader")->setValue(1);
    // Header row 1 makes the caption the only column title, so 工号 finds nothing; going back to 2
    // restores the match.
    EXPECT_EQ(reader.HeaderRow(), 1);
    EXPECT_EQ(rowOf("工号")->currentIndex(), -1);
    Child<QSpinBox>(page, "spnHeader")->setValue(2);
    EXPECT_EQ(rowOf("工号")->currentText(), QStringLiteral("工号"));

    // A closed list keeps its choice under the wheel.
    QComboBox* list = rowOf("考勤日期");
    const QPoint centre = list->rect().center();
    // A wheel step of -120 sent to the closed list must leave its choice alone.
    QWheelEvent wheel(centre, list->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &wheel);
    EXPECT_EQ(list->currentText(), QStringLiteral("考勤日期"));

    // One column for two fields is refused, and nothing is taken.
    rowOf("考勤地点")->setCurrentText(QStringLiteral("考勤日期"));
    // Any row still unselected is set to <忽略>, so the only complaint left is the column used
    // twice.
    for (int r = 0; r < page.FMatchField->MaxRow(); ++r)
        if (page.FMatchField->RowList(r)->currentIndex() < 0)
            page.FMatchField->RowList(r)->setCurrentIndex(0);
    TGuiSystem::ShownBoxes().clear();
    // The refusal names the column and both fields. After 考勤地点 is cleared, Accept takes the
    // sheet's one data row.
    EXPECT_FALSE(page.Accept());
    EXPECT_EQ(Shown(), (std::vector<QString>{
                           QStringLiteral("列【考勤日期】已对应【考勤日期】，不能再对应【考勤地点】")}));
    rowOf("考勤地点")->setCurrentIndex(0);
    EXPECT_TRUE(page.Accept());
    EXPECT_EQ(reader.XlsData().RecordCount(), 1);
}

// The remembered sign-in holds a wrong password, so when the session is dropped after three rows
// the page cannot renew it on its own and must ask through the login window.
TEST_F(WizardTest, ALostSessionThatCannotBeRenewedAsksForASignInAndGoesOn) {
    StartSignedIn();
    ASSERT_TRUE(service && client);
    TSWGlobal global;
    // Both URLs point at the test service while the run lasts; the context is removed again after
    // it.
    global.FURL = global.FDicURL = service->Url();
    SetGlobalContext(&global);
    RememberSessionSignIn({"demo", MD5Hex("not the password"), 0}); // the password changed elsewhere
    TSheetRows rows{{S("工号"), S("姓名"), S("考勤日期")}};
    for (int day = 10; day < 20; ++day)
        rows.push_back({S("XH0001"), firstName, "2024-09-" + std::to_string(day)});
    TResolveClerkObj reader;
    ASSERT_EQ(OpenAttendance(reader, rows), 10);
    TFmXlsClerkData page;
    ASSERT_TRUE(ShowUploadPage(page, reader));
    bool dropped = false, signedIn = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &page, [&] {
        // With 10 rows, at most 7 left means three have gone in.
        if (!dropped && reader.XlsData().RecordCount() <= 7) {
            dropped = true;
            ClearHttpCookies(); // the service no longer knows this program
        }
        // Fills in the login window once, with the correct password, when it appears during the
        // run.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* login = qobject_cast<TFmLogin*>(w); login && login->isVisible() && !signedIn) {
                signedIn = true;
                Child<QLineEdit>(*login, "edtAccount")->setText("demo");
                Child<QLineEdit>(*login, "edtPwd")->setText("talvex123");
                QTest::mouseClick(Child<QPushButton>(*login, "btnOnlineLogin"), Qt::LeftButton);
            }
    });
    watcher.start(0);
    QTest::mouseClick(Child<QPushButton>(page, "btnNext"), Qt::LeftButton);
    watcher.stop();
    SetGlobalContext(nullptr);
    // Read before ForgetSessionSignIn clears it; the remembered password must now be the one typed
    // into the login window.
    const std::string remembered = SessionSignIn().password;
    ForgetSessionSignIn();
    EXPECT_TRUE(signedIn);
    EXPECT_EQ(remembered, MD5Hex("talvex123")) << "the new sign-in is the run's from now on";
    // One box says the renewal failed and the other reports all ten rows imported, so the run went
    // on after the new sign-in.
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_TRUE(Shown()[0].startsWith(QStringLiteral("登录已失效，重新登录未成功")))
        << Shown()[0].toStdString();
    EXPECT_EQ(Shown()[1], QStringLiteral("导入完成：成功10,失败0！"));
    EXPECT_EQ(service->Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-09-%'"), "10");
}
