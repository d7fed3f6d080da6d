#pragma once

#include "gui/common/win.h"

class QLineEdit;
class QPushButton;

namespace talvex {

// Changes the signed-in user's password at the service.
class TFmModPwd : public TWin {
    Q_OBJECT
public:
    explicit TFmModPwd(QWidget* parent = nullptr);

    QLineEdit* edtOld = nullptr;
    QLineEdit* edtNew = nullptr;
    QLineEdit* edtConfirm = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void Change();
};

} // namespace talvex
