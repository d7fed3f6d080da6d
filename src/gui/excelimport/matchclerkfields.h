#pragma once

#include <QWidget>

#include "excelimport/resolveclerkobj.h"
#include "gui/common/win.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace talvex {

// The rows of the matching page: each system column's title beside a list of
// the workbook's columns, preset by a match of titles.
class TTalvexMatchField : public QWidget {
    Q_OBJECT
public:
    explicit TTalvexMatchField(QWidget* parent = nullptr);

    void setDicFields(const std::vector<std::string>& titles) { FDicFields = titles; }
    void setXlsColumns(const std::vector<std::string>& columns); // rebuilds the rows, nothing chosen
    void setHideMatched(bool hide);
    void setXlsIndex(const TXlsFieldsIndex& index);
    int MaxRow() const { return static_cast<int>(FDicFields.size()); }

    bool ValidateSelect();
    bool RowSelected(int row, std::string& dicField, std::string& xlsField) const;
    TXlsFieldsIndex GetXlsSelectedState() const;
    QComboBox* RowList(int row) const;

private:
    struct TRow {
        QLabel* imgDst;
        QLineEdit* dst;
        QLabel* imgSrc;
        QComboBox* src;
    };
    std::vector<std::string> FDicFields;
    std::vector<TRow> FRows;
    QFrame* bvl1 = nullptr;
};

// The wizard's second step: the user matches workbook columns to system columns.
class TFmMatchClerkFields : public TWin {
    Q_OBJECT
public:
    explicit TFmMatchClerkFields(QWidget* parent = nullptr);
    void setResolveObj(TResolveClerkObj* reader);
    // Accepting: hands the matches to the reader; false (page stays) on a missing choice.
    bool Accept();

    QLabel* lbl1 = nullptr;
    QComboBox* cbbSheet = nullptr;
    QLabel* lblFile = nullptr;
    QCheckBox* chkHide = nullptr;
    QLabel* lblSaved = nullptr; // says that last time's choice was proposed
    QLabel* lblHeader = nullptr;
    QSpinBox* spnHeader = nullptr;  // the sheet's row of column titles ("标题行")
    QLabel* lblSheetNote = nullptr; // a sheet without data rows says so
    QScrollArea* sclContainer = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    TTalvexMatchField* FMatchField = nullptr;

private:
    // Opens the chosen sheet with the chosen row of titles and proposes the matches afresh.
    void OpenSheet();

    TResolveClerkObj* FResolveObj = nullptr;
    bool FOpening = false;
};

} // namespace talvex
