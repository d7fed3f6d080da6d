/*
 * Implements the change-password dialog: three masked fields, OK and Cancel, and Change, which
 * validates locally before asking the service. The old password is verified by comparing its MD5
 * hex digest with the digest held in the global login user, and the service is sent the old and
 * new digests. On success, the global digest, the remembered session sign-in and, for auto-login
 * users, the saved parameters all move to the new password before the dialog accepts.
 */
#include "modpwd.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/swencrypt.h"
#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"
#include "protocol/datasync.h"
#include "protocol/sessionsignin.h"
#include "shell/swglobal.h"

namespace talvex {

namespace {

// All three fields share this 225x20 masked geometry.
QLineEdit* PasswordEdit(int x, int y, QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(x, y, 225, 20);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TFmModPwd::TFmModPwd(QWidget* parent) : TWin(parent, QStringLiteral("修改密码"), 342, 186) {
    setObjectName("FmModPwd");
    TGuiSystem::PlacedLabel(QStringLiteral("原 密 码："), 24, 36, this, "lbl1");
    TGuiSystem::PlacedLabel(QStringLiteral("新 密 码："), 24, 68, this, "Label1");
    TGuiSystem::PlacedLabel(QStringLiteral("确认密码："), 24, 100, this, "lbl2");
    edtOld = PasswordEdit(88, 32, this, "edtOld");
    edtNew = PasswordEdit(88, 63, this, "edtNew");
    edtConfirm = PasswordEdit(88, 94, this, "edtConfirm");
    auto* bvl1 = new QFrame(this);
    bvl1->setObjectName("bvl1");
    bvl1->setFrameShape(QFrame::HLine);
    bvl1->setFrameShadow(QFrame::Sunken);
    bvl1->setGeometry(8, 130, 329, 7);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(163, 140, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(238, 140, 75, 25);
    setTabOrder(edtOld, edtNew);
    setTabOrder(edtNew, edtConfirm);
    setTabOrder(edtConfirm, btnOK);
    setTabOrder(btnOK, btnCancel);
    PrepareFrame();
    connect(btnOK, &QPushButton::clicked, this, &TFmModPwd::Change);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The title close image rejects the dialog just as Cancel does.
    connect(imgClose, &TImageLabel::clicked, this, &QDialog::reject);
}

void TFmModPwd::Change() {
    TSWGlobal* global = GlobalContext();
    if (!global)
        return;
    // The checks run in order and stop at the first failure: empty old password, wrong old digest,
    // empty new or confirm field, mismatch between new and confirm, then an unchanged password.
    if (!TGuiSystem::ValidateValue(edtOld, QStringLiteral("请输入原密码！")))
        return;
    const std::string oldText = edtOld->text().toStdString();
    if (MD5Hex(oldText) != global->FLoginUser.password) {
        TGuiSystem::MessageBox(QStringLiteral("原密码输入错误！"), mbIconInformation);
        return;
    }
    if (!TGuiSystem::ValidateValue(edtNew, QStringLiteral("请输入新密码！")) ||
        !TGuiSystem::ValidateValue(edtConfirm, QStringLiteral("请输入确认密码！")))
        return;
    if (edtConfirm->text() != edtNew->text()) {
        TGuiSystem::MessageBox(QStringLiteral("新密码和确认密码不一致！"), mbIconInformation);
        return;
    }
    // This compares the typed texts, not their digests.
    if (edtNew->text() == edtOld->text()) {
        TGuiSystem::MessageBox(QStringLiteral("新密码和原密码未发生改变！"), mbIconInformation);
        return;
    }
    const std::string newDigest = MD5Hex(edtNew->text().toStdString());
    TDataSync client(nullptr, global->FURL, global->FDicURL);
    // The stored old digest is sent; the typed old text was already shown to match it.
    if (client.ModPassword(global->FLoginUser.password, newDigest)) {
        TGuiSystem::MessageBox(QStringLiteral("密码修改成功！"), mbIconInformation);
        global->FLoginUser.password = newDigest;
        const TWebUser& user = global->FLoginUser;
        RememberSessionSignIn({user.account, newDigest, user.channel});
        // A remembered password that stayed the old one would fail the next sign-in.
        if (user.autoLogin)
            global->SetSysParam(user.account,
                                global->RememberPassword(user.account, edtNew->text().toStdString()), true,
                                user.channel);
        FResult = true;
        accept();
        return;
    }
    // On failure the dialog stays open and shows the client's last error.
    TGuiSystem::MessageBox(
        QStringLiteral("更改WEB端密码失败，异常如下:%1").arg(QString::fromStdString(client.GetLastError())),
        mbIconError);
}

} // namespace talvex
