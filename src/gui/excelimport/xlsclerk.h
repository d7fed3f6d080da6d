#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "excelimport/resolveclerkobj.h"
#include "excelimport/xlsupload.h"
#include "gui/common/win.h"

class QLabel;
class QPushButton;
class QTableView;

namespace talvex {

class TClerkObj;
class TRecordSetModel;

// The wizard's third step: the workbook rows in a grid, uploaded row by row.
class TFmXlsClerkData : public TWin {
    Q_OBJECT
public:
    explicit TFmXlsClerkData(QWidget* parent = nullptr);
    ~TFmXlsClerkData() override;

    void setResolveObj(TResolveClerkObj* reader);
    bool isForward() const { return FIsForward; }
    // Builds the record sets; false with the message when a template is missing.
    bool Prepare(QString& error);
    // One upload run over the rows left ("导入").
    void RunUpload();
    void RequestStop() { FStop = true; }
    // Converts and checks every row without sending it ("检查"); failing cells turn red.
    void RunCheck();
    // Writes the rows the last run left, with their reasons, to a workbook ("导出失败行").
    void ExportFailedRows();
    const QStringList& Report() const { return FImportRpt; }

    QLabel* lbl1 = nullptr;
    QPushButton* btnRpt = nullptr;
    QTableView* DBGridEhXls = nullptr;
    QLabel* lblProgress = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnPrior = nullptr;
    QPushButton* btnEnd = nullptr;
    QPushButton* btnCheck = nullptr;
    QPushButton* btnFailed = nullptr;
    QLabel* lblCheck = nullptr;

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DeleteCurrentRow();
    // The service stopped answering mid-run: asks 重试 / 终止 and, on 重试, waits until it
    // answers (a bounded number of tries, the window live, the stop honoured). True goes on.
    bool WaitForService(const std::string& message, const std::string& url);
    // The session is gone and signing in again failed: the login window over the page; true
    // after a sign-in.
    bool SignInAgain(const std::string& message);
    void SetControlsEnabled(bool enabled);

    TResolveClerkObj* FResolveObj = nullptr;
    std::unique_ptr<TClerkObj> FClerkobj;
    TRecordSetModel* FModel = nullptr;
    QStringList FImportRpt;
    std::vector<std::string> FLeftReasons; // of the rows in view after the last run, in view order
    bool FIsForward = false;
    bool FStop = false;
    bool FRunning = false;
};

// Runs the import wizard for a kind (0 to 5). beforeStart and afterEnd bracket
// it (the main panel disables its quit item meanwhile).
void StartImportWizard(QWidget* parent, int kind, const std::function<void()>& beforeStart,
                       const std::function<void()>& afterEnd);

} // namespace talvex
