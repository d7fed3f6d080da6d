#pragma once

#include <QPoint>
#include <QString>
#include <vector>

#include "dictionary/dictypes.h"
#include "gui/common/win.h"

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
};

// The panel's resume import: pick a file, analyse it, edit and upload it.
void ImportResume(QWidget* parent);

} // namespace talvex
