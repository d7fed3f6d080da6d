/*
 * Builds and runs the floating main panel shown after sign-in. The constructor lays out the skin
 * images, the hover icons and seven import buttons, then wires the tray menu, restores the saved
 * position, fills in the employee from the service and starts the keep-alive thread. Import clicks
 * and the batch menu item all go through the single FLauncher callback with a kind number, so the
 * panel itself starts no import. Closing has two stages: the close box and system close requests
 * only hide or minimize the panel, and only Quit sets FCanClose so that closeEvent saves the
 * position, stops the thread and emits quitRequested.
 */
#include "mainpanel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>

#include "gui/common/guisystem.h"
#include "gui/common/imagelabel.h"
#include "gui/shell/about.h"
#include "gui/shell/modpwd.h"
#include "protocol/datasync.h"
#include "shell/keepalivethread.h"
#include "shell/swglobal.h"

namespace talvex {

// Both pages are opened through TGuiSystem::OpenUrl, from the tray menu and from the home icon.
const char* TFmMain::kHomePage = "http://127.0.0.1:8765/";
const char* TFmMain::kWebApplication = "http://127.0.0.1:8765/index.html";

// Moves the window back only at the right and bottom edges; negative coordinates are kept as
// saved. Example: a 305x531 window on a 1920x1080 screen, saved at (1700, 600): 1700+305=2005
// reaches 1920, so x becomes 1920-305-30=1585, and 600+531=1131 reaches 1080, so y becomes
// 1080-531-80=469.
QPoint TFmMain::ClampPosition(QPoint saved, QSize window, QSize screen) {
    QPoint p = saved;
    if (p.x() + window.width() >= screen.width())
        p.setX(screen.width() - window.width() - 30);
    if (p.y() + window.height() >= screen.height())
        p.setY(screen.height() - window.height() - 80);
    return p;
}

// Example: a 25-unit text becomes its first 17 units plus "...", 20 units in all; a text of
// exactly 20 units is kept whole.
QString TFmMain::ShortText(const QString& text) {
    // Characters as the platform counts them: UTF-16 code units.
    return text.size() <= 20 ? text : text.left(17) + "...";
}

// Creates a child label with fixed geometry. With stretch set, the picture is scaled to the label.
// An empty skin leaves the label blank, as imgPerson stays until ShowEmployee fills it.
TImageLabel* TFmMain::Image(const char* name, int x, int y, int w, int h, const QString& skin, bool stretch) {
    auto* image = new TImageLabel(this);
    image->setObjectName(name);
    image->setGeometry(x, y, w, h);
    image->setScaledContents(stretch);
    if (!skin.isEmpty())
        TGuiSystem::LoadPngResource(image, skin);
    return image;
}

// Hover swaps between the keyword picture and its "-1" variant. tag records which one is shown (0
// normal, 1 hover), so repeated enter or leave signals do not reload it. keyword must be set
// before the first hover, as the constructor does.
void TFmMain::IconHover(TImageLabel* icon) {
    connect(icon, &TImageLabel::entered, this, [icon] {
        if (icon->tag == 0) {
            TGuiSystem::LoadPngResource(icon, icon->keyword + "-1");
            icon->tag = 1;
        }
    });
    connect(icon, &TImageLabel::left, this, [icon] {
        if (icon->tag == 1) {
            TGuiSystem::LoadPngResource(icon, icon->keyword);
            icon->tag = 0;
        }
    });
}

void TFmMain::ImportButton(TImageLabel*& button, const char* name, int x, int y, const QString& skin,
                           const QString& hint, const QString& caption, const char* captionName, int kind) {
    // The 58x58 backing sits 5 pixels outside the 48x48 button on each side and is shown only
    // while the button is hovered.
    TImageLabel* back = Image((std::string(name) + "Back").c_str(), x - 5, y - 5, 58, 58, "t2");
    back->hide();
    button = Image(name, x, y, 48, 48, skin);
    button->setToolTip(hint);
    button->setCursor(Qt::PointingHandCursor);
    auto* label = new QLabel(caption, this);
    label->setObjectName(captionName);
    // The caption's y depends on the button's row: 152 gives 211, 265 gives 325, and any other
    // row, such as the resume button at 365, gives 426.
    label->move(x, y == 152 ? 211 : y == 265 ? 325 : 426);
    TImageLabel* b = button;
    connect(b, &TImageLabel::entered, this, [b, back] {
        if (b->tag == 0) {
            back->show();
            b->tag = 1;
        }
    });
    connect(b, &TImageLabel::left, this, [b, back] {
        if (b->tag == 1) {
            back->hide();
            b->tag = 0;
        }
    });
    // Each button captures its own kind; if no launcher has been set, a click does nothing.
    connect(b, &TImageLabel::clicked, this, [this, kind] {
        if (FLauncher)
            FLauncher(kind);
    });
}

TFmMain::TFmMain(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("FmMain");
    setWindowTitle(QStringLiteral("Talvex客户端"));
    setFixedSize(305, 531);
    setAutoFillBackground(true);
    setPalette(TGuiSystem::SkinPalette(Qt::white));

    // 1. The rounded outline.
    QPainterPath outline;
    // The mask is built once from the size fixed above. resizeEvent only calls the base handler,
    // so a later size change would not reshape the mask.
    outline.addRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 3.5, 3.5);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));

    // 2. The saved position, kept on the screen.
    int32_t left = 0, top = 0;
    // Without a global context the saved position stays 0,0.
    if (TSWGlobal* global = GlobalContext())
        global->GetMainFormPosition(left, top);
    // Falls back to 1920x1080 when no primary screen is reported.
    const QSize screen =
        QApplication::primaryScreen() ? QApplication::primaryScreen()->size() : QSize(1920, 1080);
    move(ClampPosition(QPoint(left, top), size(), screen));

    // 3. The frame, the icons and the import buttons.
    imgTopLeft = Image("imgTopLeft", 1, 1, 6, 121, "upleft");
    imgTopClient = Image("imgTopClient", 6, 1, 292, 121, "upcenter");
    imgTopRight = Image("imgTopRight", 297, 1, 6, 121, "upright");
    imgLeft = Image("imgLeft", 1, 121, 20, 402, "downleft");
    imgRight = Image("imgRight", 283, 121, 20, 404, "downright");
    imgButtom = Image("imgButtom", 1, 522, 302, 7, "downfooter");
    lblTitle = new QLabel(QStringLiteral("Talvexredo"), this);
    lblTitle->setObjectName("lblTitle");
    lblTitle->move(10, 7);
    lblTitle->setStyleSheet("color: white; font-weight: bold; background: transparent;");
    imgMin = Image("imgMin", 241, 1, 30, 27, "mini", false);
    imgMin->keyword = "mini";
    imgClose = Image("imgClose", 270, 1, 30, 27, "close", false);
    imgClose->keyword = "close";
    imgBack = Image("imgBack", 7, 37, 54, 74, "portraitback");
    imgPerson = Image("imgPerson", 10, 40, 48, 68, "");
    imgPerson->setAlignment(Qt::AlignCenter);
    lblAccount = new QLabel(this);
    lblAccount->setObjectName("lblAccount");
    lblAccount->move(74, 47);
    QFont bold = lblAccount->font();
    bold.setBold(true);
    bold.setPointSizeF(10.5);
    lblAccount->setFont(bold);
    lblAccount->setStyleSheet("color: #263238; background: transparent;");
    lblDuty = new QLabel(this);
    lblDuty->setObjectName("lblDuty");
    lblDuty->move(74, 69);
    lblDuty->setStyleSheet("color: #455A64; background: transparent;");
    imgNavHome = Image("imgNavHome", 67, 89, 22, 22, "1", false);
    imgNavHome->keyword = "1";
    imgNavHome->setToolTip(QStringLiteral("访问主页"));
    imgNavKey = Image("imgNavKey", 96, 89, 22, 22, "key", false);
    imgNavKey->keyword = "key";
    imgNavKey->setToolTip(QStringLiteral("修改密码"));
    imgNavAbout = Image("imgNavAbout", 123, 89, 22, 22, "7", false);
    imgNavAbout->keyword = "7";
    imgNavAbout->setToolTip(QStringLiteral("关于系统"));
    // The navigation icons and the two window buttons get hover swapping and a pointing cursor;
    // each one's keyword was set just before.
    for (TImageLabel* icon : {imgNavHome, imgNavKey, imgNavAbout, imgClose, imgMin}) {
        IconHover(icon);
        icon->setCursor(Qt::PointingHandCursor);
    }
    ImportButton(imgBase, "imgBase", 34, 152, "clerk", QStringLiteral("导入员工基础资料"),
                 QStringLiteral("员工导入"), "lbl1", 0);
    ImportButton(imgCheck, "imgCheck", 128, 152, "checkin", QStringLiteral("导入考勤数据"),
                 QStringLiteral("考勤导入"), "lbl2", 1);
    ImportButton(imgPayment, "imgPayment", 224, 152, "payment", QStringLiteral("导入薪酬发送记录"),
                 QStringLiteral("薪酬导入"), "lbl3", 2);
    ImportButton(imgTrain, "imgTrain", 34, 265, "train", QStringLiteral("导入培训记录"),
                 QStringLiteral("培训导入"), "lbl4", 3);
    ImportButton(imgEvaluate, "imgEvaluate", 128, 265, "evaluate", QStringLiteral("导入考评记录"),
                 QStringLiteral("考评导入"), "lbl5", 4);
    ImportButton(imgReward, "imgReward", 224, 265, "reward", QStringLiteral("导入奖惩记录"),
                 QStringLiteral("奖惩导入"), "lbl6", 5);
    // The resume import is shown in the panel's free place.
    ImportButton(imgResume, "imgResume", 34, 365, "resume", QStringLiteral("导入简历"),
                 QStringLiteral("简历导入"), "lbl7", -1);
    // Lowering the frame pieces keeps every other child, including the hover backings, drawn above
    // them.
    for (QWidget* frame : {static_cast<QWidget*>(imgTopLeft), static_cast<QWidget*>(imgTopClient),
                           static_cast<QWidget*>(imgTopRight), static_cast<QWidget*>(imgLeft),
                           static_cast<QWidget*>(imgRight), static_cast<QWidget*>(imgButtom)})
        frame->lower();

    // The tray and its menu.
    pm = new QMenu(this);
    pm->setObjectName("pm");
    tmWebHome = pm->addAction(QStringLiteral("官方网站"));
    tmWebHome->setObjectName("tmWebHome");
    tmWebApp = pm->addAction(QStringLiteral("网上应用"));
    tmWebApp->setObjectName("tmWebApp");
    pm->addSeparator();
    tmResumeBatch = pm->addAction(QStringLiteral("批量导入简历"));
    tmResumeBatch->setObjectName("tmResumeBatch");
    connect(tmResumeBatch, &QAction::triggered, this, [this] {
        if (FLauncher)
            FLauncher(kResumeBatch);
    });
    pm->addSeparator();
    tmQuit = pm->addAction(QStringLiteral("安全退出"));
    tmQuit->setObjectName("tmQuit");
    connect(tmWebHome, &QAction::triggered, this, [] { TGuiSystem::OpenUrl(kHomePage); });
    connect(tmWebApp, &QAction::triggered, this, [] { TGuiSystem::OpenUrl(kWebApplication); });
    connect(tmQuit, &QAction::triggered, this, &TFmMain::Quit);
    // The tray icon is created only where a tray exists; otherwise tryIco stays null, and
    // TrayAvailable, the close handling and the context menu all branch on that.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tryIco = new QSystemTrayIcon(QIcon(TGuiSystem::ResourcePath("logo")), this);
        tryIco->setObjectName("tryIco");
        tryIco->setToolTip(QStringLiteral("Talvexredo"));
        tryIco->setContextMenu(pm);
        connect(tryIco, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                RestorePanel();
        });
        tryIco->show();
    }

    // 5. A partner-channel user cannot change the password here.
    const TSWGlobal* global = GlobalContext();
    // With no global context the key icon stays visible.
    imgNavKey->setVisible(!global || global->FLoginUser.channel == 0);

    // 6. Clicks.
    connect(imgNavHome, &TImageLabel::clicked, this, [] { TGuiSystem::OpenUrl(kHomePage); });
    connect(imgNavKey, &TImageLabel::clicked, this, &TFmMain::OpenChangePassword);
    connect(imgNavAbout, &TImageLabel::clicked, this, &TFmMain::OpenAbout);
    connect(imgMin, &TImageLabel::clicked, this, [this] { showMinimized(); });
    connect(imgClose, &TImageLabel::clicked, this, [this] {
        // Without a tray a hidden panel could not be found again.
        if (TrayAvailable())
            hide();
        else
            showMinimized();
    });
    // A press on the top band starts a drag. The offset is the cursor's distance from the window
    // corner; mouseMoveEvent applies it and a release clears the drag.
    connect(imgTopClient, &TImageLabel::pressed, this, [this] {
        FDragging = true;
        FDragOffset = QCursor::pos() - frameGeometry().topLeft();
    });

    // 7. The employee, 8. the keep-alive thread.
    ShowEmployee();
    StartKeepAlive();
}

// Terminate asks the thread to stop, and the loop then polls up to 50 times, 10 ms apart, about
// 500 ms in all. A finished thread is joined and freed by the unique_ptr. An unfinished one is
// released, so the pointer does not destroy the object of a running thread.
TFmMain::~TFmMain() {
    if (!FKeepAlive)
        return;
    FKeepAlive->Terminate();
    // The thread ends within its 100 ms step unless a poll is waiting for the
    // service; the program does not wait for that poll and leaves the thread be.
    for (int i = 0; i < 50 && !FKeepAlive->Finished(); ++i)
        QThread::msleep(10);
    if (FKeepAlive->Finished())
        FKeepAlive->WaitFor();
    else
        (void)FKeepAlive.release();
}

bool TFmMain::TrayAvailable() const {
    return tryIco != nullptr;
}

// Runs synchronously from the constructor. If there is no context or the clerk query fails, the
// labels stay empty and no head picture is loaded.
void TFmMain::ShowEmployee() {
    TSWGlobal* global = GlobalContext();
    if (!global)
        return;
    TDataSync client(nullptr, global->FURL, global->FDicURL);
    TClerk clerk;
    if (!client.QueryClerk(global->FLoginUser.employeesId, clerk))
        return;
    const QString name = QString::fromStdString(clerk.name);
    // Example: orgName "Sales" with an empty posName gives "Sales-未关联职位".
    const QString duty =
        QString::fromStdString(clerk.orgName) + "-" +
        (clerk.posName.empty() ? QStringLiteral("未关联职位") : QString::fromStdString(clerk.posName));
    // The tooltip gets the full text and the label the shortened one; adjustSize refits the label
    // to the new text.
    for (auto [label, text] : {std::pair{lblAccount, name}, std::pair{lblDuty, duty}}) {
        label->setToolTip(text);
        label->setText(ShortText(text));
        label->adjustSize();
    }
    // The built-in userhead picture is used when the photo download or the picture load fails.
    std::string photo;
    if (client.DownloadFile(clerk.photoUrl, photo, clerk.name) &&
        TGuiSystem::LoadPictureFile(imgPerson, QString::fromStdString(photo)))
        return;
    TGuiSystem::LoadPngResource(imgPerson, "userhead");
}

// The guard keeps a second call from replacing a running thread and keeps a thread from starting
// without a context. The thread gets the service address, the account and the stored password
// digest.
void TFmMain::StartKeepAlive() {
    const TSWGlobal* global = GlobalContext();
    if (FKeepAlive || !global)
        return;
    FKeepAlive = std::make_unique<TKeepAliveThread>();
    FKeepAlive->FWebSite = global->FURL;
    FKeepAlive->FAccount = global->FLoginUser.account;
    FKeepAlive->FPass = global->FLoginUser.password;
    FKeepAlive->Start();
}

void TFmMain::DisableQuit() {
    tmQuit->setEnabled(false);
}
void TFmMain::EnableQuit() {
    tmQuit->setEnabled(true);
}

// If the panel is already showing and not minimized, it is only brought to the front. Otherwise
// showNormal first restores it from hidden or minimized.
void TFmMain::RestorePanel() {
    if (isVisible() && !isMinimized()) {
        raise();
        activateWindow();
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

// Setting FCanClose before close is what makes closeEvent accept the close instead of hiding the
// panel.
void TFmMain::Quit() {
    FCanClose = true;
    close();
}

// Draws a grey 1-pixel rounded border on top of the base painting.
void TFmMain::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), 3.5, 3.5);
}

void TFmMain::closeEvent(QCloseEvent* event) {
    if (!FCanClose) {
        // A system close request only hides the panel.
        event->ignore();
        if (TrayAvailable())
            hide();
        else
            showMinimized();
        return;
    }
    // The position is saved before the tray icon is hidden and quitRequested is emitted.
    if (TSWGlobal* global = GlobalContext())
        global->SetMainFormPosition(x(), y());
    // This only requests the stop; the destructor does the waiting.
    if (FKeepAlive)
        FKeepAlive->Terminate();
    if (tryIco)
        tryIco->hide();
    event->accept();
    emit quitRequested();
}

void TFmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

// The panel moves only while a drag started on the top band and the left button is held; other
// moves go to the base handler.
void TFmMain::mouseMoveEvent(QMouseEvent* event) {
    if (FDragging && (event->buttons() & Qt::LeftButton)) {
        move(QCursor::pos() - FDragOffset);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TFmMain::mouseReleaseEvent(QMouseEvent* event) {
    FDragging = false;
    QWidget::mouseReleaseEvent(event);
}

// When a tray exists, a right-click on the panel opens nothing.
void TFmMain::contextMenuEvent(QContextMenuEvent* event) {
    // Without a tray, its menu is offered from the panel.
    if (!TrayAvailable())
        pm->popup(event->globalPos());
}

// Both dialogs live on the stack, run modally and are destroyed when the call returns.
void TFmMain::OpenChangePassword() {
    TFmModPwd window(this);
    window.ShowModal();
}

void TFmMain::OpenAbout() {
    TFmAbout window(this);
    window.ShowModal();
}

} // namespace talvex
