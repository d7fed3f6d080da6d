// The entry sequence: one instance, the splash, the sign-in, the main panel.
#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QSessionManager>
#include <QStandardPaths>
#include <cstdio>
#include <string_view>

#include "keyring/keyring.h"
#include "excelimport/runlog.h"
#include "gui/common/guisystem.h"
#include "gui/common/quitsignals.h"
#include "gui/excelimport/xlsclerk.h"
#include "gui/resume/resumeedt.h"
#include "gui/shell/login.h"
#include "gui/shell/mainpanel.h"
#include "gui/shell/splash.h"
#include "shell/swglobal.h"

using namespace talvex;

int main(int argc, char** argv) {
    // Answered before any window, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("talvexredo %s\n", TALVEX_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("用法 Usage: talvexredo [--version] [--help]\n"
                        "Talvex人事服务的桌面助手：导入人事数据与简历。\n"
                        "The desktop companion of the Talvex HR service: imports personnel workbooks and "
                        "resumes.\nFrom a terminal or a script: talvex-import --help\n");
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvexredo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Talvexredo"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any window: Qt's standard buttons and file dialogs in Chinese like the rest.
    QString missingTranslations;
    if (!TGuiSystem::InstallTranslations(&missingTranslations))
        qWarning("Qt's Chinese translations are missing (%s): install qt6-translations-l10n.",
                 qUtf8Printable(missingTranslations));
    InstallGuiNotifier();

    // The single instance: a lock named after the program, held until the process ends.
    // Per user: another user's running program does not count.
    QString lockDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (lockDir.isEmpty())
        lockDir = QDir::tempPath();
    QLockFile instance(QDir(lockDir).filePath(QStringLiteral("Talvex桌面工具.lock")));
    instance.setStaleLockTime(0);
    if (!instance.tryLock(0)) {
        TGuiSystem::MessageBox(QStringLiteral("Talvex桌面工具已运行！"), mbIconInformation);
        return 0;
    }

    PruneRunLogs(RunLogKeepDays());
    // A remembered password goes to the desktop's keyring where the session has one.
    TKeyring keyring;
    SetSecretStore(&keyring);
    struct TStoreGuard {
        ~TStoreGuard() { SetSecretStore(nullptr); }
    } storeGuard;

    auto* splash = new TFmSplash;
    splash->show();
    splash->repaint();
    while (!splash->Finished())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    splash->deleteLater();

    int result = 0;
    bool signedIn = false;
    {
        TFmLogin login;
        signedIn = login.ShowModal();
    }
    if (signedIn) {
        auto* panel = new TFmMain;
        panel->SetImportLauncher([panel](int kind) {
            if (kind >= 0)
                StartImportWizard(
                    panel, kind, [panel] { panel->DisableQuit(); }, [panel] { panel->EnableQuit(); });
            else if (kind == TFmMain::kResumeBatch)
                ImportResumeBatch(panel);
            else
                ImportResume(panel);
        });
        QObject::connect(panel, &TFmMain::quitRequested, &app, &QApplication::quit);
        // The desktop session ending closes the panel for good, its position saved.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, panel,
                         [panel](QSessionManager&) { panel->Quit(); });
        // So do SIGTERM and SIGHUP, as systemd or a logout without a session manager send them.
        new TQuitSignals([panel] { panel->Quit(); }, panel);
        panel->show();
        result = QApplication::exec();
        delete panel;
    }
    delete GlobalContext();
    SetGlobalContext(nullptr);
    return result;
}
