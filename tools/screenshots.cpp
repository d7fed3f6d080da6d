// Draws the login window, the main panel signed in at a running service, the
// import wizard's pages (one with a checked sheet) and the resume editor, for the README.
// Usage: talvex-screenshots APPDIR SERVICE_URL OUTDIR SAMPLEDIR
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTableView>
#include <QLineEdit>
#include <QPixmap>
#include <QThread>

#include <cstdio>
#include <fstream>

#include "common/swencrypt.h"
#include "excelimport/matchproposal.h"
#include "common/swsystem.h"
#include "gui/common/guisystem.h"
#include "gui/excelimport/matchclerkfields.h"
#include "gui/excelimport/xlsclerk.h"
#include "gui/resume/resumeedt.h"
#include "resume/resumeobj.h"
#include "gui/shell/login.h"
#include "gui/shell/mainpanel.h"
#include "protocol/datasync.h"
#include "shell/swglobal.h"

using namespace talvex;

// Each step saves a grab of a widget into OUTDIR. Wrong arguments end with 2, and a failed sign-in
// or a failed save of the login or main-panel picture ends with 1. A later picture is skipped when
// its setup fails.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: talvex-screenshots APPDIR SERVICE_URL OUTDIR SAMPLEDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    TSWSystem::SetAppPath(argv[1]);
    TGuiSystem::SetTestMode(true);
    const std::string url = argv[2];
    const QString out = QString::fromLocal8Bit(argv[3]);
    const std::string samples = argv[4];

    // One global context holds the service addresses and the signed-in user; it is deleted before
    // the context pointer is cleared at the end.
    auto* global = new TSWGlobal;
    SetGlobalContext(global);
    global->FURL = url;
    global->FDicURL = url;

    TFmLogin login;
    login.show();
    // The fields are filled and the events processed before the grab, so the picture shows them.
    login.edtAccount->setText("demo");
    login.edtPwd->setText("talvex123");
    login.chkPwd->setChecked(true);
    QApplication::processEvents();
    if (!login.grab().save(out + "/login.png"))
        return 1;
    login.hide();
    // The login window read the configuration's addresses; this run's service stands.
    global->FURL = url;
    global->FDicURL = url;

    TDataSync client(nullptr, url, url);
    TWebUser user;
    if (!client.UserLogin("demo", MD5Hex("talvex123"), 0, user)) {
        std::fprintf(stderr, "sign-in failed: %s\n", client.GetLastError().c_str());
        return 1;
    }
    // The user record handed to the panel gets the password digest set in its password field.
    user.password = MD5Hex("talvex123");
    global->FLoginUser = user;
    TFmMain panel;
    panel.show();
    // Ten rounds of events with 20 ms pauses give the panel about 200 ms to fill in before the
    // grab.
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    if (!panel.grab().save(out + "/main-panel.png"))
        return 1;
    panel.Quit();

    // The import wizard on the sample workbook.
    TResolveClerkObj reader;
    reader.SetExcelType(xlsBase);
    reader.SetClerkExcelFile(samples + "/clerks.xls");
    TFmMatchClerkFields match;
    match.setResolveObj(&reader);
    match.show();
    QApplication::processEvents();
    match.grab().save(out + "/wizard-matching.png");
    // Every row still without a choice is set to the first entry of its list before Accept applies
    // the matching.
    for (int r = 0; r < match.FMatchField->MaxRow(); ++r)
        if (match.FMatchField->RowList(r)->currentIndex() < 0)
            match.FMatchField->RowList(r)->setCurrentIndex(0); // the rest ignored
    match.Accept();
    TFmXlsClerkData page;
    page.setResolveObj(&reader);
    QString error;
    if (page.Prepare(error)) {
        page.show();
        QApplication::processEvents();
        page.grab().save(out + "/wizard-upload.png");
    }

    // A checked attendance export: the faulty cells in red.
    {
        TClerk first, second;
        client.QueryClerk(1, first);
        client.QueryClerk(2, second);
        // The file goes to the system's temporary directory and is removed afterwards, whether or
        // not the checked page was drawn.
        const std::string csv = QDir::temp().filePath("talvex-screenshot-考勤.csv").toStdString();
        std::ofstream file(csv, std::ios::trunc);
        // Besides ordinary rows, the data holds a job number paired with the other clerk's name, a
        // job number of neither clerk, the date 2024-02-30, a date written with slashes, and a
        // repeat of the third row.
        file << "工号,姓名,考勤日期,考勤时间,考勤状态,考勤说明\n"
             << first.jobNo << "," << first.name << ",2024-05-06,08:57,正常,\n"
             << second.jobNo << "," << first.name << ",2024-05-06,09:12,迟到,地铁晚点\n"
             << first.jobNo << "," << first.name << ",2024-05-07,08:49,正常,\n"
             << "XH9999,林晓,2024-05-07,08:55,正常,\n"
             << second.jobNo << "," << second.name << ",2024-02-30,08:58,正常,\n"
             << second.jobNo << "," << second.name << ",2024/5/8,08:51,正常,\n"
             << first.jobNo << "," << first.name << ",2024-05-07,08:49,正常,\n";
        file.close();
        TResolveClerkObj attendance;
        attendance.SetExcelType(xlsCheckIn);
        attendance.SetClerkExcelFile(csv);
        // The page is drawn only if the file opens, opening its first sheet returns a positive
        // count, and applying the proposed mapping gives an empty result.
        if (attendance.Actived() && attendance.DoOpenSheet(attendance.ExcelSheets().at(0)) > 0 &&
            ApplyMapping(attendance, ProposedMapping(attendance)).empty()) {
            TFmXlsClerkData checked;
            checked.setResolveObj(&attendance);
            if (checked.Prepare(error)) {
                checked.show();
                checked.RunCheck();
                checked.DBGridEhXls->clearSelection(); // every red cell shows
                QApplication::processEvents();
                checked.grab().save(out + "/wizard-check.png");
            }
        }
        std::remove(csv.c_str());
    }

    // The resume editor on a sample resume.
    TResumeObj resume;
    // The editor is drawn only when the sample resume parses, and the same file is attached to it.
    if (resume.AnalyResume(samples + "/resumes/table.html")) {
        TFmResumeEdt editor;
        editor.setResumeObj(&resume);
        editor.setAttachFile(QString::fromStdString(samples + "/resumes/table.html"));
        editor.show();
        QApplication::processEvents();
        editor.grab().save(out + "/resume-editor.png");
    }
    delete global;
    SetGlobalContext(nullptr);
    return 0;
}
