#pragma once

#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

#include "dictionary/dictypes.h"
#include "gui/common/win.h"
#include "resume/resumebatch.h"
#include "resume/resumedecode.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTemporaryDir;
class QTableView;

namespace talvex {

class TRecordSetModel;
class TResumeObj;

// Reviews an analysed resume and uploads it with its photo and source file.
class TFmResumeEdt : public TWin {
    Q_OBJECT
public:
    explicit TFmResumeEdt(QWidget* parent = nullptr);
    ~TFmResumeEdt() override;

    void setResumeObj(TResumeObj* resume);
    void setAttachFile(const QString& path);
    void setPhoto(const QString& path); // what "添加照片" chooses
    // A picture found in the resume file, shown and sent as if the clerk had added it.
    void proposePhoto(const TResumeImage& photo);
    // Resumes besides the service's that this one must not repeat (the other files of a batch).
    void setKnownResumes(std::vector<TResumeIdentity> known) { FKnown = std::move(known); }
    bool saved() const { return FResult; }
    bool ValidateInput();
    void SaveResume();
    void CancelEdit();

    QLineEdit *edtName, *edtAddress, *edtEmail, *edtMobile, *edtMajor, *edtSchool, *edtPosition, *edtCompany;
    std::vector<QRadioButton*> rbSex; // one per entry of the sex dictionary
    QButtonGroup* rgSex;
    QDateEdit* dtpBirthday;
    QComboBox *cbbServiceYear, *cbbDegree;
    QPlainTextEdit* mmoEvaluation;
    QLabel* imgPhoto;
    QPushButton *btnLoadPhoto, *btnClearPhoto, *btnAttach, *btnOK, *btnCancel;
    QCheckBox* chkAutoSize;
    QTabWidget* pgcDetail;
    QTableView *dgEducation, *dgWork, *dgLanguage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadPickLists();
    void SelectPickLists();
    void WriteBack();

    TResumeObj* FResumeObj = nullptr;
    QString FAttachFile;
    QString FPhotoFile;
    TRecordSetModel *FEducation, *FWork, *FLanguage;
    TPickList FSex, FDegree, FServiceYear;
    QPoint FSexTop;
    std::vector<TResumeIdentity> FKnown;
    std::unique_ptr<QTemporaryDir> FPhotoDir; // holds a proposed photo while the editor is open
};

// The panel's resume import: pick files; one is analysed, edited and uploaded at once,
// several go to the batch window.
void ImportResume(QWidget* parent);
// Opens the batch window ("批量导入简历") as the clerk left it, with files added when given.
void ImportResumeBatch(QWidget* parent, const QStringList& files = {});

} // namespace talvex
