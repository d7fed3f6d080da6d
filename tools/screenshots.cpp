// Draws the login window and the main panel signed in at a running service,
// for the README. Usage: talvex-screenshots APPDIR SERVICE_URL OUTDIR
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QThread>

#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "gui/common/guisystem.h"
#include "gui/shell/login.h"
#include "gui/shell/mainpanel.h"
#include "protocol/datasync.h"
#include "shell/swglobal.h"

using namespace talvex;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: talvex-screenshots APPDIR SERVICE_URL OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    TSWSystem::SetAppPath(argv[1]);
    TGuiSystem::SetTestMode(true);
    const std::string url = argv[2];
    const QString out = QString::fromLocal8Bit(argv[3]);

    auto* global = new TSWGlobal;
    SetGlobalContext(global);
    global->FURL = url;
    global->FDicURL = url;

    TFmLogin login;
    login.show();
    login.edtAccount->setText("demo");
    login.edtPwd->setText("talvex123");
    login.chkPwd->setChecked(true);
    QApplication::processEvents();
    if (!login.grab().save(out + "/login.png"))
        return 1;
    login.hide();
    // The login window read the configuration's addresses; this run's service stands.
    global->FURL = url;
    global->FDicURL = url;

    TDataSync client(nullptr, url, url);
    TWebUser user;
    if (!client.UserLogin("demo", MD5Hex("talvex123"), 0, user)) {
        std::fprintf(stderr, "sign-in failed: %s\n", client.GetLastError().c_str());
        return 1;
    }
    user.password = MD5Hex("talvex123");
    global->FLoginUser = user;
    TFmMain panel;
    panel.show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    if (!panel.grab().save(out + "/main-panel.png"))
        return 1;
    panel.Quit();
    delete global;
    SetGlobalContext(nullptr);
    return 0;
}
