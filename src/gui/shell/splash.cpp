/*
 * Shows the splash window and drives start-up with a one-second timer. The first tick shows a tip.
 * The second tick creates and registers the global context, loads the system parameters and
 * synchronizes the dictionary, and then finishes. The dictionary callback can end the splash early
 * on failure. Finish takes effect once: it hides the window and emits finished.
 */
#include "splash.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "gui/common/guisystem.h"
#include "shell/swglobal.h"

namespace talvex {

TFmSplash::TFmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("FmSplash");
    setFixedSize(464, 300);
    setPalette(TGuiSystem::SkinPalette(QColor(242, 242, 242)));
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    imgBackground = new QLabel(this);
    imgBackground->setObjectName("imgBackground");
    imgBackground->setGeometry(0, 0, 464, 300);
    imgBackground->setScaledContents(true);
    imgLogo = new QLabel(this);
    imgLogo->setObjectName("imgLogo");
    imgLogo->move(24, 30);
    lblTips = new QLabel(this);
    lblTips->setObjectName("lblTips");
    lblTips->setGeometry(40, 230, 400, 20);
    QFont tipsFont = lblTips->font();
    tipsFont.setBold(true);
    tipsFont.setPointSizeF(10.5);
    lblTips->setFont(tipsFont);
    lbl1 = new QLabel(QStringLiteral("© Talvexredo 人事资料导入工具"), this);
    lbl1->setObjectName("lbl1");
    lbl1->setGeometry(8, 276, 440, 16);
    lbl1->setStyleSheet("color: #607D8B;");
    tmHint = new QTimer(this);
    tmHint->setInterval(1000);
    connect(tmHint, &QTimer::timeout, this, &TFmSplash::tmHintTimer);
    // FormCreate
    TGuiSystem::LoadPngResource(imgBackground, "splash");
    TGuiSystem::LoadPngResource(imgLogo, "logo_big");
    imgLogo->adjustSize();
}

void TFmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show after Finish does not restart the sequence.
    if (!FFinished)
        tmHint->start();
}

void TFmSplash::tmHintTimer() {
    if (FStep == 0)
        lblTips->setText(QStringLiteral("准备初始化应用程序..."));
    if (FStep == 1) {
        tmHint->stop();
        lblTips->setText(QStringLiteral("正在加载资源..."));
        // processEvents lets the new tip paint before the blocking work that follows.
        QThread::msleep(10);
        QApplication::processEvents();
        auto* global = new TSWGlobal(nullptr);
        SetGlobalContext(global);
        std::string user, pwd;
        bool autoLogin = false;
        int32_t channel = 0, color = 0, bright = 0;
        global->GetSysparam(user, pwd, autoLogin, channel, color, bright);
        // A total of 0 reported to this callback is treated as a failed dictionary sync.
        global->SysncDic([this](int32_t total, int32_t done) { onSyncDic(total, done); });
        // If the callback already finished the splash, returning here leaves the timer stopped and
        // FStep at 1.
        if (FFinished)
            return;
        tmHint->start();
    }
    ++FStep;
    if (FStep >= 2)
        Finish();
}

// Only a zero total counts as failure; all other progress reports are ignored.
void TFmSplash::onSyncDic(int total, int done) {
    Q_UNUSED(done);
    if (total != 0)
        return;
    const TSWGlobal* global = GlobalContext();
    const QString why = global ? QString::fromStdString(global->GetLastError()) : QString();
    TGuiSystem::MessageBox(QStringLiteral("同步字典失败！") + (why.isEmpty() ? QString() : "\n" + why),
                           mbIconInformation);
    Finish();
}

void TFmSplash::Finish() {
    tmHint->stop();
    // The timer is stopped before the guard, so even a repeated call halts it, while FFinished
    // keeps hide and finished to a single time.
    if (FFinished)
        return;
    FFinished = true;
    hide();
    emit finished();
}

} // namespace talvex
