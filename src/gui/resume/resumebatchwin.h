#pragma once

#include <QDialog>
#include <QStringList>
#include <thread>
#include <vector>

#include "resume/resumebatch.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace talvex {

// "批量导入简历": many resume files analysed on a worker thread while the window stays
// live, each reviewed in the editor or all sent at once, none sent twice. The batch is
// kept in the per-user data folder after every change.
class TFmResumeBatch : public QDialog {
    Q_OBJECT
public:
    explicit TFmResumeBatch(QWidget* parent = nullptr);
    ~TFmResumeBatch() override;

    void AddFiles(const QStringList& files); // analysed in the background
    void OpenRow(int row);                   // the editor on that file
    void UploadAllPending();                 // after one question with the count
    bool Busy() const { return FWorker.joinable(); }
    // For tests: waits (events processed) until the background work is done, within the bound.
    bool WaitIdle(int milliseconds);

    const TResumeBatch& Batch() const { return FBatch; }

    QTableWidget* grdFiles;
    QPushButton *btnAddFiles, *btnAddFolder, *btnStop, *btnUploadAll, *btnClear, *btnClose;
    QProgressBar* pbProgress;
    QLabel* lblStatus;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowRow(int row);
    void ShowAll();
    void Save();
    void SetBusy(bool busy, const QString& status);
    void Finish(); // joins the worker once it has said it is done
    std::vector<TResumeIdentity> KnownBesides(size_t row) const;

    TResumeBatch FBatch;
    std::vector<TResumeIdentity> FService; // the service's resumes, fetched once per batch run
    std::jthread FWorker;                  // last: stopped and joined before the batch it works on goes
};

} // namespace talvex
