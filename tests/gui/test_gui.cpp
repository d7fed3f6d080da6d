// The real windows, driven by object name against a real talvex-service.
#include <gtest/gtest.h>
#include <map>
#include <cmath>
#include <QImage>
#include <csignal>
#include <QAbstractButton>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "keyring/keyring.h"
#include "common/secretstore.h"
#include "gui/common/dialogs.h"
#include "gui/common/guisystem.h"
#include "guichild.h"
#include "gui/common/imagelabel.h"
#include "gui/common/quitsignals.h"
#include "gui/excelimport/matchclerkfields.h"
#include "gui/excelimport/xlsclerk.h"
#include "gui/resume/resumeedt.h"
#include "gui/shell/login.h"
#include "gui/shell/mainpanel.h"
#include "gui/shell/about.h"
#include "gui/shell/modpwd.h"
#include "gui/shell/serviceaddress.h"
#include "protocol/datasync.h"
#include "protocol/sessionsignin.h"
#include "shell/keepalivethread.h"
#include "shell/swglobal.h"
#include "support/serviceprocess.h"
#include "support/tempdir.h"

using namespace talvex;
using namespace talvex::test;

namespace {

class GuiTest : public ::testing::Test {
protected:
    // The app path is set before the global is made, so everything it reads or writes lands in
    // this test's temporary directory. Cookies and the recorded boxes and URLs are cleared so that
    // one test's sign-in or messages cannot satisfy another's checks.
    void SetUp() override {
        TSWSystem::SetAppPath(appDir.Path());
        ClearHttpCookies();
        TGuiSystem::ShownBoxes().clear();
        TGuiSystem::OpenedUrls().clear();
        global = new TSWGlobal;
        SetGlobalContext(global);
    }
    void TearDown() override {
        // The context is detached before the object is deleted, so nothing reached through it can
        // see a freed global.
        SetGlobalContext(nullptr);
        delete global;
        TSWSystem::SetAppPath("");
    }
    // Windows made after this call read system.webconfig and find both url and dicUrl pointing at
    // the fresh service.
    void StartService() {
        service = std::make_unique<TServiceProcess>(dataDir.Path() + "data");
        ASSERT_TRUE(service->Running()) << service->Output();
        appDir.Write("system.webconfig",
                     "[web]\nurl=" + service->Url() + "\ndicUrl=" + service->Url() + "\n");
    }
    // Texts of the message boxes recorded since the last clear, in the order they were shown.
    std::vector<QString> Shown() {
        std::vector<QString> texts;
        for (const auto& box : TGuiSystem::ShownBoxes())
            texts.push_back(box.text);
        return texts;
    }
    void SignIn(const std::string& account = "demo", const std::string& password = "talvex123",
                int channel = 0) {
        TDataSync client(nullptr, global->FURL, global->FDicURL);
        TWebUser user;
        // On channel 0 the service receives the MD5 digest of the password; on any other channel
        // it receives the plain password.
        ASSERT_TRUE(client.UserLogin(account, channel ? password : MD5Hex(password), channel, user));
        // Whatever the channel, the user kept in the global carries the digest, as after a sign-in
        // through the window.
        user.password = MD5Hex(password);
        user.channel = channel;
        global->FLoginUser = user;
    }

    TTempDir appDir, dataDir;
    std::unique_ptr<TServiceProcess> service;
    TSWGlobal* global = nullptr;
};

} // namespace

TEST_F(GuiTest, SignInWritesTheConfigurationAndThePasswordOnlyWhenAskedTo) {
    StartService();
    // A configuration that others could read, holding a password remembered earlier.
    const std::string start =
        appDir.Read("system.webconfig") + "[user]\nmd=" + ScrambleText("older") + "\nopt=1\n";
    // Each pass starts from the same file, so the second pass cannot pass on what the first one
    // wrote.
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        appDir.Write("system.webconfig", start);
        ::chmod(appDir.File("system.webconfig").c_str(), 0644);
        TFmLogin login;
        login.show();
        Child<QLineEdit>(login, "edtAccount")->setText("demo");
        Child<QLineEdit>(login, "edtPwd")->setText("talvex123");
        Child<QCheckBox>(login, "chkPwd")->setChecked(remember);
        QTest::mouseClick(Child<QPushButton>(login, "btnOnlineLogin"), Qt::LeftButton);
        ASSERT_TRUE(login.Result()) << (Shown().empty() ? "" : Shown().front().toStdString());
        EXPECT_FALSE(login.isVisible());
        EXPECT_EQ(global->FLoginUser.account, "demo");
        EXPECT_EQ(global->FLoginUser.password, MD5Hex("talvex123"));
        EXPECT_EQ(global->FLoginUser.name, "吴明");
        EXPECT_EQ(SessionSignIn().password, MD5Hex("talvex123")) << "kept in memory to sign in again";

        const std::string config = appDir.Read("system.webconfig");
        EXPECT_NE(config.find("id=demo"), std::string::npos) << config;
        TSWGlobal reader;
        std::string user, pwd;
        // The outputs start at values GetSysparam must overwrite (the opposite flag, channel 9),
        // so the checks prove it wrote them.
        bool remembered = !remember;
        int32_t channel = 9, color = 0, bright = 0;
        reader.GetSysparam(user, pwd, remembered, channel, color, bright);
        EXPECT_EQ(remembered, remember);
        EXPECT_EQ(channel, 0);
        std::string plain;
        if (remember) {
            // The remembered password is scrambled with an empty key here and must come back as
            // the text typed.
            ASSERT_TRUE(UnscrambleText(pwd, "", plain));
            EXPECT_EQ(plain, "talvex123");
        } else {
            EXPECT_EQ(pwd, "") << "no password in any form, and the older one is gone";
        }
        struct stat st {};
        ASSERT_EQ(::stat(appDir.File("system.webconfig").c_str(), &st), 0);
        // Only the owner's read and write bits may remain on the file after a sign-in.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The in-memory sign-in would otherwise carry over into the next test.
    ForgetSessionSignIn();
}

TEST_F(GuiTest, AFailedSignInLeavesTheConfigurationAlone) {
    StartService();
    const std::string before = appDir.Read("system.webconfig");
    TFmLogin login;
    login.show();
    Child<QLineEdit>(login, "edtAccount")->setText("demo");
    Child<QLineEdit>(login, "edtPwd")->setText("wrong");
    QTest::mouseClick(Child<QPushButton>(login, "btnOnlineLogin"), Qt::LeftButton);
    // A wrong password gives one box and a failure label, and the window stays open for another
    // try.
    EXPECT_FALSE(login.Result());
    EXPECT_TRUE(login.isVisible()) << "the window stays for another try";
    EXPECT_EQ(Child<QLabel>(login, "lblLogin")->text(), QStringLiteral("登录失败！"));
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("用户名或密码错误")}));
    // The file must be byte-for-byte what it was, with no account or password written.
    EXPECT_EQ(appDir.Read("system.webconfig"), before);
}

TEST_F(GuiTest, SignInValidatesInOrder) {
    TFmLogin login;
    login.show();
    // The first click has both fields empty and the second has only the account, so exactly two
    // warnings are expected, in that order.
    QTest::mouseClick(Child<QPushButton>(login, "btnOnlineLogin"), Qt::LeftButton);
    Child<QLineEdit>(login, "edtAccount")->setText("demo");
    QTest::mouseClick(Child<QPushButton>(login, "btnOnlineLogin"), Qt::LeftButton);
    EXPECT_EQ(Shown(),
              (std::vector<QString>{QStringLiteral("请输入用户账号！"), QStringLiteral("请输入用户密码！")}));
    // Masking with 0xF0 keeps only the icon bits of the flags, which must be the warning icon.
    EXPECT_EQ(TGuiSystem::ShownBoxes().front().flags & 0xF0, mbIconWarning);
    EXPECT_EQ(TGuiSystem::ShownBoxes().front().caption, QStringLiteral("Talvexredo"));
    // Focus is left on the field that is still empty, the password.
    EXPECT_EQ(login.focusWidget(), Child<QLineEdit>(login, "edtPwd"));
    // No sign-in happened, so no configuration file was created.
    EXPECT_FALSE(FileExists(appDir.File("system.webconfig")));
}

TEST_F(GuiTest, TheLoginWindowRestoresTheRememberedSignIn) {
    const struct {
        const char* name;
        std::string config;
        bool remember, channel;
        const char* password;
    } cases[] = {
        {"remembered", "[user]\nid=demo\nmd=" + ScrambleText("secret1") + "\nopt=1\nchannel=1\n", true, true,
         "secret1"},
        {"box on, nothing stored", "[user]\nid=demo\nmd=\nopt=1\n", false, false, ""},
        {"box off", "[user]\nid=demo\nmd=" + ScrambleText("secret1") + "\nopt=0\n", false, false, ""},
    };
    // In each case the account is restored. The password is filled only when opt=1 and md holds
    // something, and chkChannel follows channel=1.
    for (const auto& c : cases) {
        appDir.Write("system.webconfig", c.config);
        TFmLogin login;
        login.show();
        EXPECT_EQ(Child<QLineEdit>(login, "edtAccount")->text(), QStringLiteral("demo")) << c.name;
        EXPECT_EQ(Child<QCheckBox>(login, "chkPwd")->isChecked(), c.remember) << c.name;
        EXPECT_EQ(Child<QCheckBox>(login, "chkChannel")->isChecked(), c.channel) << c.name;
        EXPECT_EQ(Child<QLineEdit>(login, "edtPwd")->text(), QString::fromUtf8(c.password)) << c.name;
    }
}

TEST_F(GuiTest, WithoutASessionKeyringTheConfigurationKeepsThePasswordScrambled) {
    // No session bus, as on a machine without a desktop session: QtKeychain finds no keyring,
    // says so at once, and writes no plain file in its place.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus address names a socket that does not exist under the temporary directory, so every
    // connection to it fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QByteArray::fromStdString(appDir.File("no-bus")));
    {
        TKeyring keyring(std::chrono::seconds(20));
        std::string secret = "x";
        const TSecretStore::TStatus wrote = keyring.Write("demo@http://127.0.0.1:1", "secret1");
        // Both calls must fail, and the failed read must empty the output even though it started
        // as "x".
        EXPECT_NE(wrote, TSecretStore::TStatus::Ok);
        EXPECT_NE(keyring.Read("demo@http://127.0.0.1:1", secret), TSecretStore::TStatus::Ok);
        EXPECT_EQ(secret, "");
        SetSecretStore(&keyring);
        TSWGlobal global;
        global.FURL = "http://127.0.0.1:1";
        // With the store failing, RememberPassword returns text for the configuration instead of
        // the keyring marker.
        const std::string kept = global.RememberPassword("demo", "secret1");
        SetSecretStore(nullptr);
        // For "secret1" the scrambled form is 2 + 2 × 7 = 16 characters long.
        EXPECT_EQ(kept.size(), 2 + 2 * std::string("secret1").size()) << "the scrambled form: " << kept;
        std::string back;
        // The scrambled form read back from the configuration must give the plain password again.
        ASSERT_TRUE(global.RememberedPassword("demo", kept, back));
        EXPECT_EQ(back, "secret1");
        // QSettings must hold no key carrying the account, so no secret landed there.
        for (const QString& key : QSettings().allKeys())
            EXPECT_FALSE(key.contains(QStringLiteral("demo@")))
                << "no secret in the clear: " << key.toStdString();
    }
    // The variable is unset if it was absent before, so the test leaves the environment as it
    // found it.
    if (bus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

// A Secret Service of the test's own: a private session bus with gnome-keyring on it, its
// keyrings and everything it starts kept in a temporary home, so that a developer's own
// keyring is never touched. Not there where gnome-keyring or dbus-daemon is not installed.
class TPrivateKeyring {
public:
    // Each failing step (tools missing, popen failing, no address or pid read) returns early and
    // leaves started false.
    explicit TPrivateKeyring(const std::string& home) {
        if (std::system("command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null") !=
            0)
            return;
        // The runtime directory may be used only by its owner before it serves as XDG_RUNTIME_DIR.
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        // These assignments are prefixed to every command below, so the bus, the keyring and all
        // their files live under the given home.
        FEnv = "HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_RUNTIME_DIR='" + home +
               "/run' XDG_CONFIG_HOME='" + home + "/config' ";
        // With --fork, the daemon prints its address and then its pid, one per line, and the two
        // reads below take them in that order.
        FILE* bus =
            ::popen((FEnv + "dbus-daemon --session --fork --print-address=1 --print-pid=1").c_str(), "r");
        if (!bus)
            return;
        char line[512] = {};
        // strcspn cuts the line at its newline, leaving the bare address.
        if (std::fgets(line, sizeof line, bus))
            address = std::string(line, std::strcspn(line, "\n"));
        // atoi gives 0 for a line that is not a number, which the check below treats as no pid.
        if (std::fgets(line, sizeof line, bus))
            FBusPid = static_cast<pid_t>(std::atoi(line));
        ::pclose(bus);
        if (address.empty() || FBusPid <= 0)
            return;
        // Unlocked with a password of its own: the login keyring is made and is the default.
        const std::string keyring =
            FEnv + "DBUS_SESSION_BUS_ADDRESS='" + address +
            "' sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets' "
            ">/dev/null 2>&1";
        // Only a zero exit from the unlock command marks the keyring as usable.
        started = std::system(keyring.c_str()) == 0;
    }
    // Nothing is killed when no pid was read.
    ~TPrivateKeyring() {
        if (FBusPid > 0)
            ::kill(FBusPid, SIGTERM); // gnome-keyring leaves with its bus
    }
    // The private bus address, meant for DBUS_SESSION_BUS_ADDRESS; it is empty when the bus did
    // not start.
    std::string address;
    bool started = false;

private:
    std::string FEnv;
    // Stays -1 until the daemon's pid is read.
    pid_t FBusPid = -1;
};

TEST_F(GuiTest, ARememberedPasswordGoesToTheKeyringAndBack) {
    TPrivateKeyring service(dataDir.Path() + "keyring-home");
    // Only a keyring that is installed and unlocked lets this test run.
    if (!service.started)
        GTEST_SKIP() << "gnome-keyring and dbus-daemon are not installed";
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(service.address));
    {
        TKeyring keyring(std::chrono::seconds(20));
        SetSecretStore(&keyring);
        TSWGlobal global;
        global.FURL = "http://127.0.0.1:1";
        // A password with non-ASCII characters and a space checks that the text survives the round
        // trip unchanged.
        const std::string kept = global.RememberPassword("demo", "密码 secret");
        EXPECT_EQ(kept, kInSecretStore) << "the configuration keeps only the marker";
        std::string back;
        EXPECT_TRUE(global.RememberedPassword("demo", kept, back));
        EXPECT_EQ(back, "密码 secret");
        // After forgetting, the entry read under account@URL is gone, and the marker alone no
        // longer yields a password.
        global.ForgetPassword("demo");
        EXPECT_EQ(keyring.Read("demo@http://127.0.0.1:1", back), TSecretStore::TStatus::NotFound);
        EXPECT_FALSE(global.RememberedPassword("demo", kept, back));
        SetSecretStore(nullptr);
    }
    if (bus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

TEST_F(GuiTest, EnterDoesNotSignIn) {
    TFmLogin login;
    login.show();
    Child<QLineEdit>(login, "edtAccount")->setText("demo");
    Child<QLineEdit>(login, "edtPwd")->setText("x");
    // Return in the password field must neither sign in nor validate: no box is shown and the
    // window stays.
    QTest::keyClick(Child<QLineEdit>(login, "edtPwd"), Qt::Key_Return);
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(login.isVisible());
}

TEST_F(GuiTest, PanelRules) {
    // For a 305×531 panel on a 1920×1080 screen, the position 2000,2000 ends 30 pixels short of
    // 1920−305=1615 in x and 80 short of 1080−531=549 in y. Positions already inside, or negative
    // ones, are returned unchanged.
    EXPECT_EQ(TFmMain::ClampPosition({2000, 2000}, {305, 531}, {1920, 1080}), QPoint(1585, 469));
    EXPECT_EQ(TFmMain::ClampPosition({100, 100}, {305, 531}, {1920, 1080}), QPoint(100, 100));
    EXPECT_EQ(TFmMain::ClampPosition({-50, -20}, {305, 531}, {1920, 1080}), QPoint(-50, -20));
    const QString twenty = QString(20, QChar(0x5F20));
    EXPECT_EQ(TFmMain::ShortText(twenty), twenty);
    // Twenty characters pass as they are; twenty-one are cut to seventeen plus "...", twenty in
    // all.
    EXPECT_EQ(TFmMain::ShortText(twenty + "x"), QString(17, QChar(0x5F20)) + "...");
}

TEST_F(GuiTest, ThePanelShowsTheEmployee) {
    StartService();
    global->FURL = global->FDicURL = service->Url();
    SignIn();
    TFmMain panel;
    panel.show();
    EXPECT_EQ(Child<QLabel>(panel, "lblAccount")->text(), QStringLiteral("吴明"));
    EXPECT_EQ(Child<QLabel>(panel, "lblDuty")->toolTip(), Child<QLabel>(panel, "lblDuty")->text());
    EXPECT_TRUE(Child<QLabel>(panel, "lblDuty")->text().startsWith(QStringLiteral("财务部-")));
    EXPECT_FALSE(Child<TImageLabel>(panel, "imgPerson")->pixmap().isNull()) << "the photo arrived";
    // The photo is also cached on disk under the employee's name.
    EXPECT_TRUE(FileExists(appDir.File("cache/吴明.png")));
    EXPECT_TRUE(Child<TImageLabel>(panel, "imgNavKey")->isVisible());
    EXPECT_TRUE(Child<TImageLabel>(panel, "imgResume")->isVisible()) << "the resume import can be reached";
    ASSERT_NE(panel.KeepAlive(), nullptr);

    std::vector<int> started;
    // The launcher is replaced, so clicks record the kind they would start instead of opening
    // windows: 2 for payment, −1 for the resume import.
    panel.SetImportLauncher([&](int kind) { started.push_back(kind); });
    QTest::mouseClick(Child<TImageLabel>(panel, "imgPayment"), Qt::LeftButton);
    QTest::mouseClick(Child<TImageLabel>(panel, "imgResume"), Qt::LeftButton);
    EXPECT_EQ(started, (std::vector<int>{2, -1}));

    panel.DisableQuit();
    EXPECT_FALSE(Child<QAction>(panel, "tmQuit")->isEnabled());
    panel.EnableQuit();
    EXPECT_TRUE(Child<QAction>(panel, "tmQuit")->isEnabled());

    // Without a tray here, the close image and a close request minimise; nothing ends.
    EXPECT_FALSE(panel.TrayAvailable());
    // Without a system tray, both the close image and close() only minimise the panel, and
    // quitRequested is not emitted.
    QTest::mouseClick(Child<TImageLabel>(panel, "imgClose"), Qt::LeftButton);
    EXPECT_TRUE(panel.isMinimized());
    panel.RestorePanel();
    EXPECT_FALSE(panel.isMinimized());
    panel.close();
    EXPECT_TRUE(panel.isVisible() || panel.isMinimized());
    QSignalSpy quit(&panel, &TFmMain::quitRequested);
    // The panel is moved just before quitting, so the saved position can only have come from the
    // quit.
    panel.move(120, 80);
    Child<QAction>(panel, "tmQuit")->trigger();
    EXPECT_EQ(quit.count(), 1);
    int32_t x = 0, y = 0;
    global->GetMainFormPosition(x, y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);
    // The comma expression waits for the keep-alive thread only when it has not yet finished, then
    // checks again.
    EXPECT_TRUE(panel.KeepAlive()->Finished() ||
                (panel.KeepAlive()->WaitFor(), panel.KeepAlive()->Finished()));
}

TEST_F(GuiTest, TheServiceAddressIsKeptOnlyWhereTheServiceAnswers) {
    StartService();
    const std::string working = service->Url();
    // Nothing listens on port 1, so the window starts with an address that cannot work.
    appDir.Write("system.webconfig", "[web]\nurl=http://127.0.0.1:1\ndicUrl=http://127.0.0.1:1\n");
    global->FURL = global->FDicURL = "http://127.0.0.1:1";
    TFmLogin login;
    login.show();
    EXPECT_TRUE(Child<TImageLabel>(login, "lblAddress")->isVisible()) << "the login window leads to it";

    TFmServiceAddress dialog;
    // The dialog opens showing the address the global holds.
    EXPECT_EQ(Child<QLineEdit>(dialog, "edtAddress")->text().toStdString(), "http://127.0.0.1:1");
    const struct {
        const char* name;
        std::string typed;
        std::string status; // what the dialog says; the address is not kept
    } refusals[] = {
        {"not a web address", "ftp://127.0.0.1:1", "请输入以 http:// 或 https:// 开头的地址。"},
        {"nothing listens", "http://127.0.0.1:1",
         "http://127.0.0.1:1：服务端无响应：连接被拒绝：127.0.0.1:1"},
        {"a web server, not the service", working + "/index",
         working + "/index：该地址不是HR服务：服务端拒绝了请求：HTTP 404"},
    };
    // A refused address shows its reason, leaves the dialog rejected, and changes neither the
    // global nor the file.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        Child<QLineEdit>(dialog, "edtAddress")->setText(QString::fromStdString(r.typed));
        QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
        EXPECT_EQ(Child<QLabel>(dialog, "lblStatus")->text().toStdString(), r.status);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(global->FURL, "http://127.0.0.1:1");
        EXPECT_EQ(TIniFile(appDir.File("system.webconfig")).ReadString("web", "url", ""),
                  "http://127.0.0.1:1");
    }

    // The surrounding spaces and the trailing slash are trimmed before the address is checked and
    // kept.
    Child<QLineEdit>(dialog, "edtAddress")->setText(QString::fromStdString(" " + working + "/ "));
    QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << Child<QLabel>(dialog, "lblStatus")->text().toStdString();
    EXPECT_EQ(dialog.Address(), working);
    EXPECT_EQ(global->FURL, working) << "this run signs in there";
    EXPECT_EQ(global->FDicURL, working) << "the dictionaries were at the same address";
    const TIniFile ini(appDir.File("system.webconfig"));
    EXPECT_EQ(ini.ReadString("web", "url", ""), working) << "and so do later runs";
    EXPECT_EQ(ini.ReadString("web", "dicUrl", ""), working);
}

TEST_F(GuiTest, TermAndHangUpEndTheProgramAsItsOwnQuitDoes) {
    StartService();
    global->FURL = global->FDicURL = service->Url();
    SignIn();
    TFmMain panel;
    panel.show();
    panel.move(140, 90);
    QSignalSpy quit(&panel, &TFmMain::quitRequested);
    {
        // While the bridge exists, SIGTERM leads to panel.Quit. The count is polled for up to 5000
        // ms while events run, since the quit need not happen before raise returns.
        const TQuitSignals bridge([&panel] { panel.Quit(); });
        ASSERT_TRUE(bridge.Active());
        ASSERT_EQ(::raise(SIGTERM), 0);
        QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 5000);
    }
    int32_t x = 0, y = 0;
    global->GetMainFormPosition(x, y);
    // The signal path saves the window position just as the quit action does.
    EXPECT_EQ(x, 140) << "the position is saved as on the tray's quit";
    EXPECT_EQ(y, 90);

    int calls = 0;
    {
        // A second bridge, built after the first was destroyed, must catch SIGHUP too.
        const TQuitSignals bridge([&calls] { ++calls; });
        ASSERT_EQ(::raise(SIGHUP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    }
    // Once the bridges are gone, both signals are back at their default action, so the bridges do
    // not leave their handlers installed.
    for (const int signal : {SIGTERM, SIGHUP}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << signal << " takes its default action again";
    }
}

TEST_F(GuiTest, APartnerChannelUserHasNoKeyIcon) {
    StartService();
    global->FURL = global->FDicURL = service->Url();
    // Channel 1 signs in with the plain password, which SignIn sends unhashed for any non-zero
    // channel.
    SignIn("partner", "talvex123", 1);
    TFmMain panel;
    panel.show();
    EXPECT_FALSE(Child<TImageLabel>(panel, "imgNavKey")->isVisible());
    panel.Quit();
}

TEST_F(GuiTest, PasswordChange) {
    StartService();
    global->FURL = global->FDicURL = service->Url();
    SignIn();
    // This stands for a remembered password, which a successful change must rewrite in the
    // configuration.
    global->FLoginUser.autoLogin = true;
    TFmModPwd window;
    window.show();
    struct {
        const char *old, *fresh, *confirm, *message;
    } refusals[] = {
        {"", "a", "a", "请输入原密码！"},
        {"wrong", "", "", "原密码输入错误！"},
        {"talvex123", "", "x", "请输入新密码！"},
        {"talvex123", "n1", "", "请输入确认密码！"},
        {"talvex123", "n1", "n2", "新密码和确认密码不一致！"},
        {"talvex123", "talvex123", "talvex123", "新密码和原密码未发生改变！"},
    };
    // The boxes are cleared before each attempt, so exactly one message is expected. The order of
    // the cases shows the order of the checks: old password first, then its correctness, then the
    // new password, the confirmation, the mismatch, and finally no change.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.message);
        TGuiSystem::ShownBoxes().clear();
        Child<QLineEdit>(window, "edtOld")->setText(QString::fromUtf8(r.old));
        Child<QLineEdit>(window, "edtNew")->setText(QString::fromUtf8(r.fresh));
        Child<QLineEdit>(window, "edtConfirm")->setText(QString::fromUtf8(r.confirm));
        QTest::mouseClick(Child<QPushButton>(window, "btnOK"), Qt::LeftButton);
        EXPECT_EQ(Shown(), (std::vector<QString>{QString::fromUtf8(r.message)})) << r.message;
        EXPECT_TRUE(window.isVisible());
    }
    TGuiSystem::ShownBoxes().clear();
    Child<QLineEdit>(window, "edtOld")->setText("talvex123");
    Child<QLineEdit>(window, "edtNew")->setText("newpass1");
    Child<QLineEdit>(window, "edtConfirm")->setText("newpass1");
    QTest::mouseClick(Child<QPushButton>(window, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("密码修改成功！")}));
    EXPECT_EQ(global->FLoginUser.password, MD5Hex("newpass1"));
    EXPECT_FALSE(window.isVisible());
    // The clerk ticked 记住密码 at sign-in: the next start signs in with the new password.
    std::string account, pwd, plain;
    bool remembered = false;
    int32_t channel = 0, color = 0, bright = 0;
    global->GetSysparam(account, pwd, remembered, channel, color, bright);
    // The remembered password is unscrambled with the global's own key and must be the new one.
    ASSERT_TRUE(UnscrambleText(pwd, global->GetScrambleKey(), plain));
    EXPECT_EQ(plain, "newpass1");
    EXPECT_EQ(SessionSignIn().password, MD5Hex("newpass1"));
    ForgetSessionSignIn();

    TWebUser user;
    TDataSync client(nullptr, service->Url(), service->Url());
    // A sign-in with the new digest proves the change reached the service, not only the local
    // state.
    EXPECT_TRUE(client.UserLogin("demo", MD5Hex("newpass1"), 0, user)) << "the service has the new password";

    // A second change compares with the digest the first one stored.
    TFmModPwd second;
    second.show();
    TGuiSystem::ShownBoxes().clear();
    // The old password typed again no longer matches the digest stored by the first change.
    Child<QLineEdit>(second, "edtOld")->setText("talvex123");
    QTest::mouseClick(Child<QPushButton>(second, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(Shown(), (std::vector<QString>{QStringLiteral("原密码输入错误！")}));
}

TEST_F(GuiTest, EnterMovesTheFocusInASkinnedWindow) {
    TFmModPwd window;
    window.show();
    // The window is made active so that QApplication::focusWidget reports focus inside it.
    QApplication::setActiveWindow(&window);
    Child<QLineEdit>(window, "edtOld")->setFocus();
    // Return and Enter each move focus to the next field (old, then new, then confirm), and
    // neither presses OK.
    QTest::keyClick(Child<QLineEdit>(window, "edtOld"), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(window, "edtNew"));
    QTest::keyClick(Child<QLineEdit>(window, "edtNew"), Qt::Key_Enter);
    EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(window, "edtConfirm"));
    EXPECT_TRUE(Shown().empty()) << "no button was pressed";
}

TEST_F(GuiTest, TheProgressWindow) {
    QWidget owner;
    // The window counts up to a maximum of 3.
    QPointer<TFmProgressDialog> progress = ShowProgressDialog(&owner, 3, QStringLiteral("正在导入..."));
    ASSERT_TRUE(progress);
    EXPECT_EQ(Child<QLabel>(*progress, "lblTitle")->text(), QStringLiteral("正在导入..."));
    progress->SetPosition(1);
    progress->SetPosition(2);
    EXPECT_TRUE(progress->isVisible());
    progress->close();
    // Until the maximum is reached, a close request is refused.
    EXPECT_TRUE(progress->isVisible()) << "a close request alone is refused";
    progress->SetPosition(3);
    // Deferred deletes are processed here, so the QPointer turns null once the window has freed
    // itself.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress.isNull()) << "at its maximum it closes and frees itself";

    QPointer<TFmProgressDialog> clamped = ShowProgressDialog(&owner, 5, "x");
    // A position past the maximum (99 against 5) closes the window just as reaching the maximum
    // does.
    clamped->SetPosition(99);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clamped.isNull());

    QPointer<TFmProgressDialog> zero = ShowProgressDialog(&owner, 0, "x");
    // With a maximum of 0, setting position 0 already counts as reaching it.
    zero->SetPosition(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(zero.isNull());

    QPointer<TFmProgressDialog> stopped = ShowProgressDialog(&owner, 10, "x");
    bool sawWindow = false;
    // The handler records whether the window still existed and was visible when stopRequested
    // arrived.
    QObject::connect(stopped, &TFmProgressDialog::stopRequested,
                     [&] { sawWindow = stopped && stopped->isVisible(); });
    QTest::mouseClick(Child<QPushButton>(*stopped, "btnStop"), Qt::LeftButton);
    EXPECT_TRUE(sawWindow) << "the stop request comes while the window still stands";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stopped.isNull());
}

TEST_F(GuiTest, TheMessageWindowShowsItsLines) {
    TFmMsgDialog dialog;
    dialog.tips = {QStringLiteral("第一行"), QStringLiteral("第二行")};
    // A zero-delay timer runs inside ShowModal's own event loop: it checks the lines, joined with
    // a newline, and presses OK.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(Child<QPlainTextEdit>(dialog, "mmoInfo")->toPlainText(), QStringLiteral("第一行\n第二行"));
        QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
    });
    // After OK, ShowModal returns false here.
    EXPECT_FALSE(dialog.ShowModal());
}

TEST_F(GuiTest, ASecondInstanceIsRefused) {
    const QString name = QDir::temp().filePath(QStringLiteral("Talvex桌面工具-test.lock"));
    QLockFile first(name), second(name);
    // With a timeout of 0, tryLock does not wait: the second lock on the same file fails while the
    // first holds it and succeeds once it is released.
    ASSERT_TRUE(first.tryLock(0));
    EXPECT_FALSE(second.tryLock(0));
    first.unlock();
    EXPECT_TRUE(second.tryLock(0));
}

TEST_F(GuiTest, QtsOwnButtonsAndFileDialogsSpeakChinese) {
    QString missing;
    // The first call reports through the pointer which translation files it could not find.
    ASSERT_TRUE(TGuiSystem::InstallTranslations(&missing))
        << "Qt's Chinese translations are missing (" << missing.toStdString()
        << "): install qt6-translations-l10n (bash scripts/setup.sh does)";
    EXPECT_TRUE(TGuiSystem::InstallTranslations()) << "a second call finds them installed";
    const auto chinese = [](const QString& text) {
        // A text counts as Chinese when any character falls in the CJK Unified Ideographs block,
        // U+4E00 to U+9FFF.
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    };
    struct {
        const char *context, *english;
    } texts[] = {
        {"QPlatformTheme", "&Yes"},   {"QPlatformTheme", "&No"},   {"QPlatformTheme", "OK"},
        {"QPlatformTheme", "Cancel"}, {"QFileDialog", "Look in:"}, {"QFileDialog", "Open"},
    };
    for (const auto& t : texts) {
        const QString translated = QCoreApplication::translate(t.context, t.english);
        EXPECT_TRUE(chinese(translated))
            << t.context << " " << t.english << " -> " << translated.toStdString();
    }
    // The box the program shows takes its buttons from there.
    QMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(chinese(box.button(QMessageBox::Yes)->text()))
        << box.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(chinese(box.button(QMessageBox::No)->text()))
        << box.button(QMessageBox::No)->text().toStdString();
}

TEST_F(GuiTest, AWindowIsFittedIntoTheScreen) {
    // The area starts at x=1920 and is 1280×1024, so it ends at 3200 in x and 1024 in y.
    const QRect second(1920, 0, 1280, 1024); // a screen right of a 1920-pixel one
    struct {
        const char* name;
        QRect frame;
        bool centred;
        QPoint topLeft;
    } cases[] = {
        {"inside stays", {2000, 100, 300, 200}, false, {2000, 100}},
        {"out at the right and bottom", {3100, 900, 300, 200}, false, {2900, 824}},
        {"out at the left and top", {1800, -50, 300, 200}, false, {1920, 0}},
        {"on another screen", {100, 100, 300, 200}, false, {1920, 100}},
        {"centred", {100, 100, 300, 200}, true, {2410, 412}},
        {"larger keeps its corner in", {2000, 100, 1400, 1100}, false, {1920, 0}},
        {"larger centred keeps its corner in", {2000, 100, 1400, 1100}, true, {1920, 0}},
    };
    // Worked cases: 3100+300 > 3200 gives x=2900 and 900+200 > 1024 gives y=824; centred gives
    // 1920+(1280−300)/2=2410 and (1024−200)/2=412; a 1400×1100 frame larger than the area starts
    // at its corner, 1920,0. The size never changes.
    for (const auto& c : cases) {
        const QRect placed = TWin::FitInto(c.frame, second, c.centred);
        EXPECT_EQ(placed.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(placed.size(), c.frame.size()) << c.name;
    }
}

namespace {

// Along one axis: wholly inside the area when it fits (in its middle when centred),
// else from the area's start so that the title stays reachable.
void ExpectPlaced(const char* axis, int start, int length, int areaStart, int areaLength, bool centred) {
    SCOPED_TRACE(axis);
    // A window longer than the area is checked only for starting at the area's start.
    if (length > areaLength) {
        EXPECT_EQ(start, areaStart);
        return;
    }
    EXPECT_GE(start, areaStart);
    EXPECT_LE(start + length, areaStart + areaLength);
    if (centred) {
        // The centres may differ by one pixel, since halving odd lengths rounds down.
        EXPECT_LE(std::abs((start + length / 2) - (areaStart + areaLength / 2)), 1);
    }
}

} // namespace

TEST_F(GuiTest, SecondaryWindowsOpenWhollyOnThePanelsScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A window the panel's size in the bottom-right corner of the screen.
    QWidget panel(nullptr, Qt::Window | Qt::FramelessWindowHint);
    panel.setFixedSize(305, 531);
    // right() is x + width − 1, so moving to right() − 304 puts a 305-pixel panel's last column on
    // the area's last column; the same holds vertically for 531.
    panel.move(area.right() - 304, area.bottom() - 530);
    panel.show();
    ASSERT_TRUE(area.contains(panel.frameGeometry())) << "the screen holds the panel";

    // Every window is owned by the panel, so each placement is judged relative to it.
    TFmModPwd password(&panel);
    TFmAbout about(&panel);
    TFmMsgDialog message(&panel);
    TFmMatchClerkFields matching(&panel);
    TFmXlsClerkData upload(&panel);
    TFmResumeEdt editor(&panel);
    struct {
        const char* name;
        TWin* window;
        bool centred; // on the screen; the others over the panel, moved in
    } cases[] = {
        {"password change", &password, false}, {"about", &about, false},
        {"message", &message, false},          {"matching page", &matching, true},
        {"upload page", &upload, true},        {"resume editor", &editor, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.window->show();
        const QRect frame = c.window->frameGeometry();
        EXPECT_EQ(c.window->screen(), panel.screen());
        ExpectPlaced("x", frame.x(), frame.width(), area.x(), area.width(), c.centred);
        ExpectPlaced("y", frame.y(), frame.height(), area.y(), area.height(), c.centred);
        // These windows sit over the panel, which touches the right edge, so each is pushed left
        // until its right edge is the area's and kept level with the panel's centre.
        if (!c.centred) {
            // Over the panel, which sits against the right edge: pushed just inside it.
            EXPECT_EQ(frame.right(), area.right());
            EXPECT_LE(std::abs(frame.center().y() - panel.frameGeometry().center().y()), 1);
        }
        c.window->hide();
    }

    // Shown again after being dragged half off the screen, a window comes back in where it was.
    password.move(area.right() - 100, area.y() + 40);
    password.show();
    EXPECT_EQ(password.frameGeometry().topLeft(),
              QPoint(area.right() - password.frameGeometry().width() + 1, area.y() + 40));
}

namespace {

double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        // The sRGB to linear conversion used by the WCAG relative luminance, applied to each
        // channel between 0 and 1.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    // WCAG contrast ratio, from 1 to 21: white on black gives (1+0.05)/(0+0.05) = 21. The test
    // below asks for at least 3.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the widget's area shows in the window's picture: what its text sits on.
QColor Behind(const QImage& picture, const QWidget* window, const QWidget* widget) {
    // Every second pixel in each direction is counted within the widget's rectangle, mapped into
    // the window's picture.
    std::map<QRgb, int> counts;
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (picture.valid(x, y))
                ++counts[picture.pixel(x, y)];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // The most frequent colour wins. An invalid QColor comes back when no pixel could be sampled.
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

} // namespace

TEST_F(GuiTest, TextStaysReadableUnderADarkDesktopPalette) {
    const QPalette before = QApplication::palette();
    // Light text on a dark window, as a dark desktop theme gives. A window that hard-codes a light
    // background but inherits this text colour would fail the check.
    QPalette dark(QColor(230, 230, 230), QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    {
        TFmLogin login;
        TFmMain panel;
        TFmModPwd password;
        for (QWidget* window : std::initializer_list<QWidget*>{&login, &panel, &password}) {
            SCOPED_TRACE(window->metaObject()->className());
            window->show();
            // A single grab of the whole window is the background each widget's text is measured
            // against.
            const QImage picture = window->grab().toImage();
            int looked = 0;
            for (QWidget* w : window->findChildren<QWidget*>()) {
                const auto* label = qobject_cast<QLabel*>(w);
                const auto* box = qobject_cast<QAbstractButton*>(w);
                const QString text = label ? label->text() : box ? box->text() : QString();
                // Texts with a colour of their own (title bars) chose it against their own background.
                if (text.isEmpty() || !w->isVisible() || !w->styleSheet().isEmpty() ||
                    qobject_cast<QPushButton*>(w))
                    continue;
                // The ink is the colour of the widget's foreground role in its own palette, which
                // is what its text is painted with.
                const QColor ink = w->palette().color(w->foregroundRole());
                EXPECT_GE(Contrast(ink, Behind(picture, window, w)), 3.0)
                    << w->objectName().toStdString() << " \"" << text.toStdString() << "\" ink "
                    << ink.name().toStdString();
                ++looked;
            }
            // At least one label or box must have been measured, so the window cannot pass with
            // nothing checked.
            EXPECT_GT(looked, 0);
        }
    }
    // The application palette is shared by every later test, so the one saved at the start is put
    // back.
    QApplication::setPalette(before);
}
