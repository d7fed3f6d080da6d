// The resume editor on an analysed sample, saving to a real talvex-service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <filesystem>

#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "gui/common/guisystem.h"
#include "guichild.h"
#include "gui/resume/resumebatchwin.h"
#include "gui/resume/resumeedt.h"
#include "protocol/datasync.h"
#include "resume/resumeobj.h"
#include "support/serviceprocess.h"
#include "support/tempdir.h"
#include "support/demosignin.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Tests the resume editor and the batch window on a resume analysed from a sample HTML file; the
// saving tests also run a service process of their own. Each test starts with a fresh application
// directory that holds copies of the template, xml and resource folders. HTTP cookies and the
// recorded message boxes are cleared first, so Shown lists only what the test's own steps
// reported. Answers to questions come from QueueAnswer, one per question, and Shown gives the
// texts of the recorded boxes, oldest first. SignIn must run after the service is up, because it
// writes that service's address into system.webconfig before signing in as the demo account.
class ResumeEditorTest : public ::testing::Test {
protected:
    // The three folders are copied into a fresh temporary directory, which then becomes the
    // application path, so files one test writes under it never reach another test.
    void SetUp() override {
        for (const char* sub : {"template", "xml", "resource"})
            std::filesystem::copy(std::string(TALVEX_APPDATA) + "/" + sub, appDir.Path() + sub,
                                  std::filesystem::copy_options::recursive);
        TSWSystem::SetAppPath(appDir.Path());
        // Cleared so that a session cookie left by an earlier test's sign-in cannot make this test
        // look signed in.
        ClearHttpCookies();
        // Starting empty lets a test compare the whole list against only the messages its own
        // steps caused.
        TGuiSystem::ShownBoxes().clear();
        sample = std::string(TALVEX_TEST_DATA) + "/resumes/table.html";
        resumePtr = std::make_unique<TResumeObj>(); // its sets come from this test's templates
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a resume
        // that failed to analyse.
        ASSERT_TRUE(resume().AnalyResume(sample)) << resume().GetLastError();
    }
    // Resets the path so nothing after the test keeps reading this test's temporary directory.
    void TearDown() override { TSWSystem::SetAppPath(""); }
    // The program pointed at the service, and the client signed in as the demo account.
    void SignIn(const TServiceProcess& service, TDataSync& client) {
        // Written before signing in, so the program's settings name the service that was just
        // started; the client was already built with its URL.
        appDir.Write("system.webconfig", "[web]\nurl=" + service.Url() + "\n");
        ASSERT_TRUE(SignInAsDemo(client));
    }
    // Copies the texts of the recorded boxes, oldest first, so a test can compare them as one
    // vector.
    std::vector<QString> Shown() {
        std::vector<QString> out;
        for (const auto& box : TGuiSystem::ShownBoxes())
            out.push_back(box.text);
        return out;
    }
    // appDir is the test's application path; dataDir holds the data folder of any service a test
    // starts.
    TTempDir appDir, dataDir;
    std::string sample;
    std::unique_ptr<TResumeObj> resumePtr;
    TResumeObj& resume() { return *resumePtr; }
};

} // namespace

// Loads the analysed resume into the editor and checks the base fields, the work grid and the
// education grid against the record sets they come from.
TEST_F(ResumeEditorTest, TheEditorShowsTheAnalysedResume) {
    TFmResumeEdt editor;
    editor.setResumeObj(&resume());
    editor.setAttachFile(QString::fromStdString(sample));
    editor.show();
    EXPECT_EQ(Child<QLineEdit>(editor, "edtName")->text().toStdString(),
              resume().baseData()->GetValue("name").AsString());
    EXPECT_FALSE(Child<QLineEdit>(editor, "edtName")->text().isEmpty());
    EXPECT_NE(Child<QButtonGroup>(editor, "rgSex")->checkedId(), -1) << "the sex is selected by its text";
    EXPECT_EQ(Child<QComboBox>(editor, "cbbDegree")->currentText().toStdString(),
              resume().baseData()->GetValue("degreeName").AsString());
    // With an attachment set, the attach button offers to view it.
    EXPECT_EQ(Child<QPushButton>(editor, "btnAttach")->text(), QStringLiteral("查看附件"));
    EXPECT_EQ(Child<QTableView>(editor, "dgWork")->model()->rowCount(), resume().workData()->RecordCount());
    EXPECT_GT(Child<QTableView>(editor, "dgWork")->model()->columnCount(), 0);

    // A date column shows its date without the time.
    QAbstractItemModel* education = Child<QTableView>(editor, "dgEducation")->model();
    // Finds the start-date column by its header title rather than by a fixed index; the last match
    // wins, and -1 means there is no such column.
    int fromColumn = -1;
    for (int c = 0; c < education->columnCount(); ++c)
        if (education->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() ==
            QStringLiteral("开始时间"))
            fromColumn = c;
    ASSERT_GE(fromColumn, 0);
    // Example: writing 2010-09-01 08:30:00 must read back as 2010-09-01, with the time dropped.
    ASSERT_TRUE(education->setData(education->index(0, fromColumn), QStringLiteral("2010-09-01 08:30:00")));
    EXPECT_EQ(education->index(0, fromColumn).data().toString(), QStringLiteral("2010-09-01"));

    // A value a column refuses (text in a date column) keeps the cell and says why.
    QAbstractItemModel* grid = Child<QTableView>(editor, "dgEducation")->model();
    int refused = 0;
    // Only editable cells are tried. Each refused write must leave the old value in place and
    // record one message box, so the box count has to equal the number of refusals.
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (!(grid->flags(grid->index(0, c)) & Qt::ItemIsEditable))
            continue;
        const QVariant before = grid->index(0, c).data();
        if (!grid->setData(grid->index(0, c), QStringLiteral("不是日期"))) {
            ++refused;
            EXPECT_EQ(grid->index(0, c).data(), before);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(Shown().size(), static_cast<size_t>(refused));
    for (const QString& text : Shown())
        EXPECT_FALSE(text.isEmpty());
    // Cleared so the deletion checks below start with no recorded boxes.
    TGuiSystem::ShownBoxes().clear();

    // Deleting a row asks first.
    const int rows = Child<QTableView>(editor, "dgEducation")->model()->rowCount();
    ASSERT_GT(rows, 0);
    // The Delete key asks before removing a row. The queued No keeps the row count, and the queued
    // Yes then removes exactly one row.
    TGuiSystem::QueueAnswer(idNo);
    QTest::keyClick(Child<QTableView>(editor, "dgEducation"), Qt::Key_Delete);
    EXPECT_EQ(Child<QTableView>(editor, "dgEducation")->model()->rowCount(), rows);
    TGuiSystem::QueueAnswer(idYes);
    QTest::keyClick(Child<QTableView>(editor, "dgEducation"), Qt::Key_Delete);
    EXPECT_EQ(Child<QTableView>(editor, "dgEducation")->model()->rowCount(), rows - 1);
}

// Each failing call records one message. The expected vector fixes both the texts and their order:
// a missing name, then a degree not in the list, then a mobile number over 16 digits.
TEST_F(ResumeEditorTest, ValidationComesInOrder) {
    TFmResumeEdt editor;
    editor.setResumeObj(&resume());
    editor.show();
    const QString name = Child<QLineEdit>(editor, "edtName")->text();
    Child<QLineEdit>(editor, "edtName")->clear();
    EXPECT_FALSE(editor.ValidateInput());
    Child<QLineEdit>(editor, "edtName")->setText(name);
    // A degree typed into the editable combo box that matches no list entry must be refused.
    Child<QComboBox>(editor, "cbbDegree")->setEditText(QStringLiteral("博士后"));
    EXPECT_FALSE(editor.ValidateInput());
    Child<QComboBox>(editor, "cbbDegree")->setCurrentIndex(0);
    // Seventeen digits is one over the limit; the sixteen set further on pass.
    Child<QLineEdit>(editor, "edtMobile")->setText(QString(17, QChar('1')));
    EXPECT_FALSE(editor.ValidateInput());
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("请输入姓名！"),
                                             QStringLiteral("当前输入学历不在有效下拉列表中！"),
                                             QStringLiteral("个人移动电话不能超出16位！")}));
    Child<QLineEdit>(editor, "edtMobile")->setText(QString(16, QChar('1')));
    EXPECT_TRUE(editor.ValidateInput());
    // Passing validation writes the fields back, and the list's first entry is expected to carry
    // code 1.
    EXPECT_EQ(resume().baseData()->GetValue("degree").AsInteger(), 1) << "the chosen entry's code is written";
}

// The edits must show stored values unchanged and write back exactly what they show, including a
// null birthday.
TEST_F(ResumeEditorTest, WhatTheEditorShowsIsWhatItWritesBack) {
    TRecordSet* base = resume().baseData();
    const std::string longEmail =
        "a.very.long.mailbox.name@example.com.cn"; // 39 characters, the edit takes 32
    ASSERT_TRUE(base->SetValue("email", longEmail));
    // An empty TVariant makes the birthday null before the editor loads it.
    ASSERT_TRUE(base->SetValue("birthday", TVariant()));
    TFmResumeEdt editor;
    editor.setResumeObj(&resume());
    editor.show();
    EXPECT_EQ(editor.rbSex.size(), 2u) << "one button per entry of the sex dictionary";
    EXPECT_EQ(Child<QLineEdit>(editor, "edtEmail")->text().toStdString(), longEmail)
        << "a loaded value is not cut";

    // Typing stops at the limit.
    Child<QLineEdit>(editor, "edtName")->clear();
    // Twenty typed characters against a 16-character limit leave 16.
    QTest::keyClicks(Child<QLineEdit>(editor, "edtName"), QString(20, QChar('x')));
    EXPECT_EQ(Child<QLineEdit>(editor, "edtName")->text().size(), 16);

    // A typed degree that is not in the list stays out of it, even after Enter.
    const int degrees = Child<QComboBox>(editor, "cbbDegree")->count();
    // The whole edit text is selected first so the typed PhD replaces it. Return would let a
    // default editable QComboBox insert an entry, and the count must not change.
    Child<QComboBox>(editor, "cbbDegree")->setFocus();
    Child<QComboBox>(editor, "cbbDegree")->lineEdit()->selectAll();
    QTest::keyClicks(Child<QComboBox>(editor, "cbbDegree"), "PhD");
    QTest::keyClick(Child<QComboBox>(editor, "cbbDegree"), Qt::Key_Return);
    EXPECT_EQ(Child<QComboBox>(editor, "cbbDegree")->count(), degrees);
    EXPECT_FALSE(editor.ValidateInput());
    EXPECT_EQ(Shown().back(), QStringLiteral("当前输入学历不在有效下拉列表中！"));

    // Picking a real entry makes validation pass; if it does not, the last message is printed.
    Child<QComboBox>(editor, "cbbDegree")->setCurrentIndex(0);
    ASSERT_TRUE(editor.ValidateInput()) << Shown().back().toStdString();
    // The 39-character address goes back unchanged, even though typing into the edit stops at 32.
    EXPECT_EQ(base->GetValue("email").AsString(), longEmail);
    EXPECT_TRUE(base->GetValue("birthday").IsNull()) << "no birthday is not made up";
}

// Starts a service, signs in and presses OK. The editor must report success, hide itself, and
// leave one listing on the service whose name matches the name edit.
TEST_F(ResumeEditorTest, SavingUploadsAndCloses) {
    TServiceProcess service(dataDir.Path() + "data");
    ASSERT_TRUE(service.Running());
    // Both URL arguments are the service's; the client is used only to read back what the editor
    // sent.
    TDataSync client(nullptr, service.Url(), service.Url());
    ASSERT_NO_FATAL_FAILURE(SignIn(service, client));

    TFmResumeEdt editor;
    editor.setResumeObj(&resume());
    editor.setAttachFile(QString::fromStdString(sample));
    editor.setPhoto(QString::fromStdString(std::string(TALVEX_TEST_DATA) + "/resumes/photo.jpg"));
    editor.show();
    QTest::mouseClick(Child<QPushButton>(editor, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("简历添加成功！")}));
    EXPECT_FALSE(editor.isVisible());
    EXPECT_NE(resume().baseData()->State(), TDataSetState::dsInsert) << "closing lets the unsaved row go";

    TResumes listed;
    int32_t total = 0;
    // Exactly one resume must be listed. It must carry a gender and non-empty image and resume
    // URLs, given the photo and attachment set on the editor.
    ASSERT_TRUE(client.DownloadResume(-1, 1, 25, listed, total));
    ASSERT_EQ(total, 1);
    EXPECT_EQ(QString::fromStdString(listed.datas[0].name), Child<QLineEdit>(editor, "edtName")->text());
    EXPECT_GT(listed.datas[0].gender, 0);
    EXPECT_FALSE(listed.datas[0].imageUrl.empty());
    EXPECT_FALSE(listed.datas[0].resumeUrl.empty());
}

// Saves the same sample three times, each analysed afresh into its own TResumeObj and editor. The
// first save finds no earlier copy and asks nothing.
TEST_F(ResumeEditorTest, TheSameResumeTwiceIsSentOnlyWhenTheClerkSaysSo) {
    TServiceProcess service(dataDir.Path() + "data");
    ASSERT_TRUE(service.Running());
    TDataSync client(nullptr, service.Url(), service.Url());
    ASSERT_NO_FATAL_FAILURE(SignIn(service, client));
    // Counts the rows in the service's resume table; the result comes back as text, hence the
    // string comparisons.
    const auto count = [&] { return service.Query("SELECT COUNT(*) FROM resume"); };
    const auto save = [&] {
        TResumeObj again;
        EXPECT_TRUE(again.AnalyResume(sample)) << again.GetLastError();
        TFmResumeEdt editor;
        editor.setResumeObj(&again);
        editor.show();
        QTest::mouseClick(Child<QPushButton>(editor, "btnOK"), Qt::LeftButton);
    };
    save();
    ASSERT_EQ(count(), "1");

    TGuiSystem::ShownBoxes().clear();
    // The second save finds the first one on the service and asks. No stops the upload, so the
    // count stays at 1.
    TGuiSystem::QueueAnswer(idNo);
    save();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_TRUE(Shown()[0].startsWith(QStringLiteral("疑似重复：此简历与服务端简历【")))
        << Shown()[0].toStdString();
    EXPECT_EQ(count(), "1") << "not sent";

    TGuiSystem::ShownBoxes().clear();
    // Yes sends the duplicate, which gives 2 rows.
    TGuiSystem::QueueAnswer(idYes);
    save();
    EXPECT_EQ(count(), "2") << "sent when the clerk says so";
}

// Adds a folder of four files to the batch window, uploads everything it can, and opens a new
// window to find the same rows and states.
TEST_F(ResumeEditorTest, ABatchIsReadSentOnceAndFoundAgainAsItWasLeft) {
    TServiceProcess service(dataDir.Path() + "data");
    ASSERT_TRUE(service.Running());
    TDataSync client(nullptr, service.Url(), service.Url());
    ASSERT_NO_FATAL_FAILURE(SignIn(service, client));
    const std::string forms = std::string(TALVEX_TEST_DATA) + "/resumes/forms/";
    TTempDir in;
    std::filesystem::copy_file(forms + "person.docx", in.File("1-person.docx"));
    std::filesystem::copy_file(forms + "person.pdf", in.File("2-person.pdf"));
    in.Write("3-note.txt", "请于周五前把报销单交到财务室。\n");
    // Recognised, but the service refuses a resume without a name.
    in.Write("4-noname.txt", "姓名：\n性别：男\n手机：13912345678\n电子邮件：noname@example.com\n"
                             "教育经历\n2009.09 - 2013.07  东岳财经学院  会计学  本科\n");
    // The expected state of each row, in the order of the numbered file names. The docx is
    // pending, the pdf duplicates it within the batch, the note matches no parsing configuration,
    // and the nameless resume stays pending until the service refuses it.
    const std::vector<std::string> expected = {"待核对", "疑似重复（与本批文件【1-person.docx】重复）",
                                               "未识别（当前简历未能找到匹配的解析配置文件！）", "待核对"};
    // Reads column 6, the state column, of every grid row.
    const auto states = [](const TFmResumeBatch& window) {
        std::vector<std::string> out;
        for (int r = 0; r < Child<QTableWidget>(window, "grdFiles")->rowCount(); ++r)
            out.push_back(Child<QTableWidget>(window, "grdFiles")->item(r, 6)->text().toStdString());
        return out;
    };
    {
        TFmResumeBatch window;
        window.show();
        // The queued path answers the folder chooser that btnAddFolder opens; WaitIdle allows up
        // to 60 seconds for reading to finish.
        TGuiSystem::QueueFileName(QString::fromStdString(in.Path()));
        QTest::mouseClick(Child<QPushButton>(window, "btnAddFolder"), Qt::LeftButton);
        ASSERT_TRUE(window.WaitIdle(60000));
        EXPECT_EQ(states(window), expected);
        EXPECT_EQ(Child<QTableWidget>(window, "grdFiles")->item(0, 1)->text(), QStringLiteral("docx"));
        EXPECT_EQ(Child<QTableWidget>(window, "grdFiles")->item(0, 3)->text(), QStringLiteral("苏婉清"));

        TGuiSystem::ShownBoxes().clear();
        // The upload asks once, naming the two pending rows and leaving duplicates out. Only the
        // docx reaches the service; the nameless one ends as failed.
        TGuiSystem::QueueAnswer(idYes);
        QTest::mouseClick(Child<QPushButton>(window, "btnUploadAll"), Qt::LeftButton);
        ASSERT_TRUE(window.WaitIdle(60000));
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0], QStringLiteral("上传全部2份待核对的简历？疑似重复的简历不上传。"));
        const std::vector<std::string> after = states(window);
        ASSERT_EQ(after.size(), 4u);
        EXPECT_EQ(after[0], "已上传");
        EXPECT_EQ(after[1], expected[1]);
        EXPECT_EQ(after[3].rfind("上传失败（", 0), 0u) << after[3];
        EXPECT_EQ(service.Query("SELECT COUNT(*) FROM resume"), "1");
        window.close();
    }
    // A new window built after the first one closed must show the same four rows and states
    // without any folder being added.
    TFmResumeBatch reopened;
    ASSERT_EQ(Child<QTableWidget>(reopened, "grdFiles")->rowCount(), 4);
    EXPECT_EQ(Child<QTableWidget>(reopened, "grdFiles")->item(0, 6)->text(), QStringLiteral("已上传"));
    EXPECT_EQ(Child<QTableWidget>(reopened, "grdFiles")->item(2, 6)->text().toStdString(), expected[2]);
}
