/*
 * Shows a frameless, draggable login dialog with account and password fields, "remember password"
 * and channel boxes, and links to the service's register, lost-password and service-address pages.
 * The constructor only lays out the widgets. The first showEvent loads the images, fills the
 * fields from the global system parameters and connects the controls. SignIn validates the input,
 * asks the global context to sign in, then keeps or forgets the password and accepts. ShowModal
 * reports true only after such an acceptance, and the mouse handlers pass dragging to FDrag.
 */
#include "login.h"

#include "gui/shell/serviceaddress.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include "common/swencrypt.h"
#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"
#include "gui/common/win.h"
#include "protocol/datasync.h"
#include "protocol/sessionsignin.h"
#include "shell/swglobal.h"

namespace talvex {

namespace {

// The text is HTML-escaped, so any markup in it shows literally. With text interaction off, the
// "#" anchor is never followed; the click reaches the label's own clicked signal instead.
TImageLabel* LinkLabel(const QString& text, QWidget* parent) {
    auto* label = new TImageLabel(parent);
    label->setText(QStringLiteral("<a href=\"#\" style=\"color:#1565C0;\">%1</a>").arg(text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TFmLogin::TFmLogin(QWidget* parent) : QDialog(parent) {
    setObjectName("FmLogin");
    setWindowTitle(QStringLiteral("用户登录"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(464, 300);
    setPalette(TGuiSystem::SkinPalette(QColor(242, 242, 242)));
    // The dialog is centred on the primary screen and left where it is when there is no screen.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    imgBackground = new TImageLabel(this);
    imgBackground->setObjectName("imgBackground");
    imgBackground->setGeometry(0, 0, 464, 300);
    imgBackground->setScaledContents(true);
    imgLogo = new TImageLabel(this);
    imgLogo->setObjectName("imgLogo");
    imgLogo->move(24, 30);
    imgClose = new TImageLabel(this);
    imgClose->setObjectName("imgClose");
    imgClose->keyword = "closesmall";
    imgClose->move(435, 6);
    imgClose->setCursor(Qt::PointingHandCursor);
    Label1 = new QLabel(QStringLiteral("用户账号："), this);
    Label1->setObjectName("Label1");
    Label1->move(83, 160);
    Label2 = new QLabel(QStringLiteral("用户密码："), this);
    Label2->setObjectName("Label2");
    Label2->move(83, 187);
    edtAccount = new QLineEdit(this);
    edtAccount->setObjectName("edtAccount");
    edtAccount->setGeometry(144, 157, 194, 20);
    edtPwd = new QLineEdit(this);
    edtPwd->setObjectName("edtPwd");
    edtPwd->setGeometry(144, 184, 194, 20);
    edtPwd->setEchoMode(QLineEdit::Password);
    chkPwd = new QCheckBox(QStringLiteral("记住密码"), this);
    chkPwd->setObjectName("chkPwd");
    chkPwd->move(144, 210);
    chkChannel = new QCheckBox(QStringLiteral("rozed登录"), this);
    chkChannel->setObjectName("chkChannel");
    chkChannel->move(216, 210);
    lblRegister = LinkLabel(QStringLiteral("用户注册>>>"), this);
    lblRegister->setObjectName("lblRegister");
    lblRegister->move(342, 160);
    lblFindPwd = LinkLabel(QStringLiteral("忘记密码>>>"), this);
    lblFindPwd->setObjectName("lblFindPwd");
    lblFindPwd->move(342, 187);
    lblAddress = LinkLabel(QStringLiteral("服务地址>>>"), this);
    lblAddress->setObjectName("lblAddress");
    lblAddress->move(342, 214);
    btnOnlineLogin = new QPushButton(QStringLiteral("登录"), this);
    btnOnlineLogin->setObjectName("btnOnlineLogin");
    btnOnlineLogin->setGeometry(144, 270, 59, 25);
    btnCancel = new QPushButton(QStringLiteral("退出"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(207, 270, 59, 25);
    lblLogin = new QLabel(this);
    lblLogin->setObjectName("lblLogin");
    lblLogin->setGeometry(8, 278, 130, 16);
    // Neither button is a default button, so Enter never presses one; keyPressEvent also drops
    // Enter and Esc.
    for (QPushButton* b : {btnOnlineLogin, btnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(edtAccount, edtPwd);
    setTabOrder(edtPwd, chkPwd);
    setTabOrder(chkPwd, btnOnlineLogin);
    setTabOrder(btnOnlineLogin, btnCancel);
    setTabOrder(btnCancel, chkChannel);
    // The background was created first and is lowered again here, so every other widget stays
    // drawn above it.
    imgBackground->lower();
}

// The result is reset before each run, so an earlier successful sign-in does not carry over into
// this one.
bool TFmLogin::ShowModal() {
    FResult = false;
    exec();
    return FResult;
}

void TFmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The images, field values and signal connections are set up only on the first show; a later
    // show would otherwise connect every handler again and fire it twice.
    if (FShown)
        return;
    FShown = true;
    TGuiSystem::LoadPngResource(imgClose, "closesmall-1");
    imgClose->adjustSize();
    TGuiSystem::LoadPngResource(imgLogo, "logo_small");
    imgLogo->adjustSize();
    TGuiSystem::LoadPngResource(imgBackground, "login");
    // The tag records which close image is loaded: 0 for the "-1" picture and 1 for the "-2" hover
    // picture. With keyword "closesmall", entering loads "closesmall-2", and the checks stop the
    // same image being loaded again.
    connect(imgClose, &TImageLabel::entered, this, [this] {
        if (imgClose->tag == 0) {
            TGuiSystem::LoadPngResource(imgClose, imgClose->keyword + "-2");
            imgClose->tag = 1;
        }
    });
    connect(imgClose, &TImageLabel::left, this, [this] {
        if (imgClose->tag == 1) {
            TGuiSystem::LoadPngResource(imgClose, imgClose->keyword + "-1");
            imgClose->tag = 0;
        }
    });

    TSWGlobal* global = GlobalContext();
    std::string user, pwd;
    bool remember = false;
    int32_t channel = 0, color = 0, bright = 0;
    if (global)
        global->GetSysparam(user, pwd, remember, channel, color, bright);
    // The box is ticked only when remembering was requested and a stored password exists, and the
    // field is filled only when that stored value turns back into plain text.
    chkPwd->setChecked(remember && !pwd.empty());
    chkChannel->setChecked(channel > 0);
    edtAccount->setText(QString::fromStdString(user));
    if (chkPwd->isChecked()) {
        std::string plain;
        if (global && global->RememberedPassword(user, pwd, plain))
            edtPwd->setText(QString::fromStdString(plain));
    }
    connect(btnOnlineLogin, &QPushButton::clicked, this, &TFmLogin::SignIn);
    connect(btnCancel, &QPushButton::clicked, this, &TFmLogin::Cancel);
    connect(imgClose, &TImageLabel::clicked, this, &TFmLogin::Cancel);
    // The pages are on the service as it is addressed when they are asked for.
    const auto site = [] {
        const TSWGlobal* global = GlobalContext();
        return global ? QString::fromStdString(global->FURL) : QString();
    };
    connect(lblFindPwd, &TImageLabel::clicked, this,
            [site] { TGuiSystem::OpenUrl(site() + "/index/findpwd_01.html"); });
    connect(lblRegister, &TImageLabel::clicked, this,
            [site] { TGuiSystem::OpenUrl(site() + "/index/register.html"); });
    // Changing the address only shows a note; site() reads the global URL again on every click.
    connect(lblAddress, &TImageLabel::clicked, this, [this] {
        TFmServiceAddress dialog(this);
        if (dialog.exec() == QDialog::Accepted)
            lblLogin->setText(QStringLiteral("服务地址已更改"));
    });
}

void TFmLogin::SignIn() {
    if (!TGuiSystem::ValidateValue(edtAccount, QStringLiteral("请输入用户账号！")) ||
        !TGuiSystem::ValidateValue(edtPwd, QStringLiteral("请输入用户密码！")))
        return;
    TSWGlobal* global = GlobalContext();
    if (!global)
        return;
    const std::string typed = edtPwd->text().toStdString();
    const int32_t channel = chkChannel->isChecked() ? 1 : 0;
    // The status text is repainted and events are processed before SignIn, which blocks, so the
    // clerk sees the message while waiting.
    lblLogin->setText(QStringLiteral("正在登录，请稍侯..."));
    lblLogin->repaint();
    QThread::msleep(50);
    QApplication::processEvents();
    if (global->SignIn(edtAccount->text().toStdString(), typed, channel, chkPwd->isChecked())) {
        lblLogin->clear();
        // The password is kept only when the clerk asked for it (in the desktop's keyring where
        // there is one); otherwise one kept earlier goes.
        const std::string& account = global->FLoginUser.account;
        if (!chkPwd->isChecked())
            global->ForgetPassword(account);
        // When remembering, the value returned by RememberPassword is saved; otherwise an empty
        // string replaces it.
        global->SetSysParam(account,
                            chkPwd->isChecked() ? global->RememberPassword(account, typed) : std::string(),
                            chkPwd->isChecked(), channel);
        FResult = true;
        accept();
        return;
    }
    // On failure the dialog stays open and shows the global context's last error.
    lblLogin->setText(QStringLiteral("登录失败！"));
    TGuiSystem::MessageBox(QString::fromStdString(global->GetLastError()), mbIconInformation);
}

// FResult stays false, so ShowModal returns false.
void TFmLogin::Cancel() {
    FResult = false;
    reject();
}

void TFmLogin::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc do nothing by themselves here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void TFmLogin::mousePressEvent(QMouseEvent* event) {
    // When FDrag takes the press, the dialog's own handler is skipped; otherwise QDialog handles
    // it.
    if (!FDrag.Press(this, event, imgClose))
        QDialog::mousePressEvent(event);
}

void TFmLogin::mouseMoveEvent(QMouseEvent* event) {
    if (!FDrag.Move(this, event))
        QDialog::mouseMoveEvent(event);
}

void TFmLogin::mouseReleaseEvent(QMouseEvent* event) {
    // Release is passed to both, so a drag always ends whoever took the press.
    FDrag.Release();
    QDialog::mouseReleaseEvent(event);
}

} // namespace talvex
