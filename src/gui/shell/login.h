/*
 * Declares the modal sign-in dialog shown between the splash and the main panel. Callers run
 * ShowModal and read its outcome then, or later through Result, which returns FResult. The widgets
 * are public pointers that are filled in after construction. The key and mouse overrides replace
 * QDialog's input handling, and the three mouse handlers share FDrag. SignIn and Cancel are
 * private, so only the dialog itself can trigger them.
 */
#pragma once

#include <QDialog>

#include "gui/common/win.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace talvex {

class TImageLabel;

// The modal sign-in window between the splash and the main panel.
class TFmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFmLogin(QWidget* parent = nullptr);
    // True only after a successful sign-in.
    bool ShowModal();
    bool Result() const { return FResult; }

    // Each widget pointer starts null, so none of them may be used before it is built.
    TImageLabel* imgBackground = nullptr;
    TImageLabel* imgLogo = nullptr;
    TImageLabel* imgClose = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtAccount = nullptr;
    QLineEdit* edtPwd = nullptr;
    QCheckBox* chkPwd = nullptr;
    QCheckBox* chkChannel = nullptr;
    TImageLabel* lblRegister = nullptr;
    TImageLabel* lblFindPwd = nullptr;
    TImageLabel* lblAddress = nullptr; // the service address, seen and changed
    QPushButton* btnOnlineLogin = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblLogin = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SignIn();
    void Cancel();

    // Starts false, so Result reports no sign-in until something sets it.
    bool FResult = false;
    bool FShown = false;
    TTitleDrag FDrag;
};

} // namespace talvex
