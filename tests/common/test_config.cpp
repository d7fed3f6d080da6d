/*
 * Checks the configuration layer. TIniFile reads INI text and rewrites it in place while keeping
 * the encoding, line ends, file mode and symlinks. TSWGlobal loads and saves sites, sign-in and
 * window settings through it. TSWSystem sends an installed program's writes into XDG user folders.
 * A remembered password goes to an installed TSecretStore or is kept in a scrambled form.
 * GlobalContextTest fixes the order these globals need: the app path and notifier are set before
 * any TSWGlobal is built and cleared afterwards. Each test works inside its own TTempDir.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include <sys/stat.h>

#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/notifier.h"
#include "common/secretstore.h"
#include "common/settings.h"
#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "excelimport/runlog.h"
#include "common/textcodec.h"
#include "dictionary/swdictobj.h"
#include "shell/swglobal.h"
#include "support/recordingnotifier.h"
#include "support/tempdir.h"

using namespace talvex;
using talvex::test::TFileSizeLimit;
using talvex::test::TRecordingNotifier;
using talvex::test::TTempDir;

// The expected text shows how a write works. A key found in its section is rewritten as key=value,
// losing the spaces it had. A new key goes after the section's last non-blank line, here the
// comment, and before the blank line that closes the section. A new section is appended after a
// blank line. Section and key lookups ignore case, as the WEB/URL read shows.
TEST(IniFile, UpdatesKeysInPlaceAndKeepsEverythingElse) {
    TTempDir dir;
    dir.Write("a.ini", "; settings\n[web]\nurl = http://old\n# note\n\n[user]\nid=alice\nopt=1\n");
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("WEB", "URL", ""), "http://old");
    ASSERT_TRUE(ini.WriteString("web", "url", "http://new"));
    ASSERT_TRUE(ini.WriteString("web", "dicUrl", "http://dic"));
    ASSERT_TRUE(ini.WriteString("extra", "k", "v"));
    EXPECT_EQ(dir.Read("a.ini"), "; settings\n[web]\nurl=http://new\n# "
                                 "note\ndicUrl=http://dic\n\n[user]\nid=alice\nopt=1\n\n[extra]\nk=v\n");
}

// Junk lines, CR LF ends, a key with no name and a repeated section all survive byte for byte.
// Only the first id of the first [user] is read and rewritten, so the second id and the later
// [user] stay as they were.
TEST(IniFile, JunkDuplicatesAndMissingSections) {
    TTempDir dir;
    dir.Write(
        "j.ini",
        "garbage line\r\nkey=outside\r\n[user]\r\nid=first\r\nid=second\r\n=novalue\r\n[user]\r\nleft=9\r\n");
    TIniFile ini(dir.File("j.ini"));
    EXPECT_EQ(ini.ReadString("user", "id", ""), "first");
    EXPECT_EQ(ini.ReadString("user", "key", "dflt"), "dflt") << "keys before any section belong to none";
    EXPECT_EQ(ini.ReadInteger("user", "left", 0), 0) << "only the first section of a name counts";
    EXPECT_EQ(ini.ReadString("web", "url", "dflt"), "dflt");
    ASSERT_TRUE(ini.WriteString("user", "id", "bob"));
    EXPECT_EQ(
        dir.Read("j.ini"),
        "garbage line\r\nkey=outside\r\n[user]\r\nid=bob\r\nid=second\r\n=novalue\r\n[user]\r\nleft=9\r\n");

    // With no section and no final newline, the write first ends the last line, then adds a blank
    // line and the new section.
    dir.Write("nosection.ini", "just text\nmore");
    TIniFile bare(dir.File("nosection.ini"));
    EXPECT_EQ(bare.ReadString("web", "url", "dflt"), "dflt");
    ASSERT_TRUE(bare.WriteInteger("user", "left", 5));
    EXPECT_EQ(dir.Read("nosection.ini"), "just text\nmore\n\n[user]\nleft=5\n");
}

// Integer reads accept a sign and a 0x prefix, so 0x10 reads as 16. A value that is not a number
// gives the default. Booleans are written as 1 and 0.
TEST(IniFile, NumbersAndBooleans) {
    TTempDir dir;
    dir.Write("n.ini", "[s]\na=12\nb=-3\nc=abc\nd=5\ne=0\nf=0x10\n");
    TIniFile ini(dir.File("n.ini"));
    EXPECT_EQ(ini.ReadInteger("s", "a", 0), 12);
    EXPECT_EQ(ini.ReadInteger("s", "b", 0), -3);
    EXPECT_EQ(ini.ReadInteger("s", "c", 7), 7);
    EXPECT_EQ(ini.ReadInteger("s", "f", 0), 16);
    EXPECT_TRUE(ini.ReadBool("s", "d", false)) << "any non-zero integer is true";
    EXPECT_FALSE(ini.ReadBool("s", "e", true));
    EXPECT_TRUE(ini.ReadBool("s", "missing", true));
    ASSERT_TRUE(ini.WriteBool("s", "g", true));
    ASSERT_TRUE(ini.WriteBool("s", "h", false));
    EXPECT_EQ(ini.ReadString("s", "g", ""), "1");
    EXPECT_EQ(ini.ReadString("s", "h", ""), "0");
}

// A file the program creates is written in GBK with mode 0600 and reads back as UTF-8 text. A file
// that starts with the mark keeps the mark and takes new keys in UTF-8. A UTF-8 file without the
// mark is still read as UTF-8.
TEST(IniFile, EncodingsAreReadAndKept) {
    TTempDir dir;
    // A file the program created: GBK, owner-only.
    TIniFile created(dir.File("new.ini"));
    ASSERT_TRUE(created.WriteString("user", "name", "张三"));
    EXPECT_EQ(dir.Read("new.ini"), "[user]\nname=" + Utf8ToGbk("张三") + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("new.ini").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(created.ReadString("user", "name", ""), "张三");

    // A file edited on Linux: UTF-8 with a mark stays so.
    dir.Write("utf8.ini", "\xEF\xBB\xBF[user]\nname=李四\n");
    TIniFile edited(dir.File("utf8.ini"));
    EXPECT_EQ(edited.ReadString("user", "name", ""), "李四");
    ASSERT_TRUE(edited.WriteString("user", "id", "王五"));
    EXPECT_EQ(dir.Read("utf8.ini"), "\xEF\xBB\xBF[user]\nname=李四\nid=王五\n");

    dir.Write("plain-utf8.ini", "[user]\nname=李四\n");
    EXPECT_EQ(TIniFile(dir.File("plain-utf8.ini")).ReadString("user", "name", ""), "李四");
}

// The encoding is judged for the file as a whole before a write. A UTF-8 file with one stray byte
// still counts as UTF-8, so a new key is added in UTF-8. A file that is neither UTF-8 nor GBK is
// refused, left byte for byte and an error is set. Each line keeps its own ending, CR LF or LF.
TEST(IniFile, AWriteChangesOnlyItsOwnLine) {
    TTempDir dir;
    const std::string gbkName = Utf8ToGbk("张三");
    struct {
        const char* name;
        std::string before;
        const char* key;
        std::string after;    // nothing when the write must be refused
        const char* readBack; // how [user] name reads after the write begins
    } cases[] = {
        {"UTF-8 with one stray byte stays UTF-8", "[user]\nname=李四\nnote=caf\xE9\nleft=1\n", "left",
         "[user]\nname=李四\nnote=caf\xE9\nleft=42\n", "李四"},
        {"UTF-8 with a stray byte gets a new key in UTF-8", "[web]\nurl=x\xFF\n[user]\nname=李四\n", "路径",
         "[web]\nurl=x\xFF\n[user]\nname=李四\n路径=42\n", "李四"},
        {"GBK stays GBK", "[user]\r\nname=" + gbkName + "\r\nleft=1\r\n", "left",
         "[user]\r\nname=" + gbkName + "\r\nleft=42\r\n", "张三"},
        {"a last line without an end", "[user]\nname=" + gbkName, "top",
         "[user]\nname=" + gbkName + "\ntop=42\n", "张三"},
        {"mixed line ends are each kept", "[user]\r\nname=a\nleft=1\r\n", "left",
         "[user]\r\nname=a\nleft=42\r\n", "a"},
        {"neither UTF-8 nor GBK is left alone", "[user]\nname=a\x80\x80\n", "left", "", "a"},
    };
    // Each case rewrites c.ini and opens a fresh TIniFile, so nothing carries over from the
    // previous case.
    for (const auto& c : cases) {
        dir.Write("c.ini", c.before);
        TIniFile ini(dir.File("c.ini"));
        const bool wrote = ini.WriteString("user", c.key, "42");
        EXPECT_EQ(wrote, !c.after.empty()) << c.name;
        EXPECT_EQ(dir.Read("c.ini"), c.after.empty() ? c.before : c.after) << c.name;
        if (!wrote) {
            EXPECT_FALSE(ini.GetLastError().empty()) << c.name;
        }
        // rfind(x, 0) == 0 only checks that the name read back starts with readBack, because the
        // rest of the value need not come back byte for byte.
        EXPECT_EQ(ini.ReadString("user", "name", "").rfind(c.readBack, 0), 0u) << c.name;
    }
}

// A file the user cannot write is still read normally. A write to it fails with an error that
// mentions read-only, and both the contents and mode 0444 stay. A symlink is followed: the target
// is rewritten and the link is not replaced by a plain file.
TEST(IniFile, TheUsersFileStaysTheUsers) {
    TTempDir dir;
    // Read-only: read as it is, and a write is refused instead of replacing it.
    dir.Write("locked.ini", "[user]\nid=demo\n");
    ::chmod(dir.File("locked.ini").c_str(), 0444);
    TIniFile locked(dir.File("locked.ini"));
    EXPECT_EQ(locked.ReadString("user", "id", ""), "demo");
    EXPECT_FALSE(locked.WriteString("user", "id", "other"));
    EXPECT_NE(locked.GetLastError().find("read-only"), std::string::npos) << locked.GetLastError();
    EXPECT_EQ(dir.Read("locked.ini"), "[user]\nid=demo\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("locked.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    // A link, relative as dotfile managers make them: the target is written, the link stays.
    std::filesystem::create_directories(dir.File("dotfiles"));
    dir.Write("dotfiles/real.ini", "[user]\nid=demo\n");
    // The target is relative to the folder holding the link, so it only resolves when the path is
    // taken from the link's own folder.
    std::filesystem::create_symlink("dotfiles/real.ini", dir.File("linked.ini"));
    TIniFile linked(dir.File("linked.ini"));
    ASSERT_TRUE(linked.WriteString("user", "id", "other")) << linked.GetLastError();
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("linked.ini")));
    EXPECT_EQ(dir.Read("dotfiles/real.ini"), "[user]\nid=other\n");
}

// SetUp points the application path at the temp folder, so system.webconfig is looked up there,
// and sends user messages to a recorder. TearDown undoes both, so later tests neither see this
// folder nor keep a pointer to the destroyed notifier.
class GlobalContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSWSystem::SetAppPath(dir.Path());
        SetNotifier(&notifier);
    }
    void TearDown() override {
        TSWSystem::SetAppPath("");
        SetNotifier(nullptr);
    }
    TTempDir dir;
    TRecordingNotifier notifier;
};

// While fullDisk is in scope every save fails, as the unchanged file shows. Three failed saves
// must produce one message, which starts with the failed-save text and the config file name. The
// error also stays readable through GetLastError.
TEST_F(GlobalContextTest, ASettingThatCannotBeSavedIsToldOnce) {
    const std::string before = "[web]\nurl=http://127.0.0.1:8765\n[user]\nid=demo\nleft=10\ntop=20\n";
    dir.Write("system.webconfig", before);
    TSWGlobal global;
    {
        TFileSizeLimit fullDisk(16);
        global.SetMainFormPosition(300, 400);
        global.SetMainFormPosition(310, 410);
        global.SetSysParam("demo", "x", true, 0);
    }
    EXPECT_EQ(dir.Read("system.webconfig"), before) << "the old file stays";
    ASSERT_EQ(notifier.messages.size(), 1u) << "said once, not at every save";
    EXPECT_EQ(notifier.messages[0].rfind("保存配置文件 " + TSWGlobal::ConfigFileName() + " 失败", 0), 0u)
        << notifier.messages[0];
    EXPECT_FALSE(global.GetLastError().empty());
}

// With no file, every getter overwrites the caller's sentinel values, 9 and "x", with defaults.
// Both sites default to kDefaultServiceUrl, and reading makes no file.
TEST_F(GlobalContextTest, DefaultsWithoutAFile) {
    TSWGlobal global;
    std::string user = "x", pwd = "x";
    bool autoLogin = true;
    int32_t channel = 9, color = 9, bright = 9;
    global.GetSysparam(user, pwd, autoLogin, channel, color, bright);
    EXPECT_EQ(global.FURL, kDefaultServiceUrl);
    EXPECT_EQ(global.FDicURL, kDefaultServiceUrl)
        << "the service keeps the dictionaries unless told otherwise";
    EXPECT_EQ(user, "");
    EXPECT_EQ(pwd, "");
    EXPECT_FALSE(autoLogin);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(color, 0);
    EXPECT_EQ(bright, 0);
    int32_t x = 1, y = 1;
    global.GetMainFormPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(talvex::FileExists(dir.File("system.webconfig"))) << "reading creates nothing";
}

// SetSysParam saves in a fixed layout: [web] with url then dicUrl, a blank line, then [user] with
// id, md, opt and channel. The window position, including a negative y, and the two SetUIParam
// values, which come back as color and bright, are saved too. A new TSWGlobal reads all of it
// back.
TEST_F(GlobalContextTest, SignInIsRememberedInOrder) {
    TSWGlobal global;
    global.FURL = "http://127.0.0.1:9000";
    global.FDicURL = "http://127.0.0.1:9000/dic";
    global.SetSysParam("clerk01", "1025E6", true, 1);
    EXPECT_EQ(dir.Read("system.webconfig"),
              "[web]\nurl=http://127.0.0.1:9000\ndicUrl=http://127.0.0.1:9000/dic\n\n"
              "[user]\nid=clerk01\nmd=1025E6\nopt=1\nchannel=1\n");
    global.SetMainFormPosition(120, -40);
    global.SetUIParam(3, 4);

    TSWGlobal next;
    std::string user, pwd;
    bool autoLogin = false;
    int32_t channel = 0, color = 0, bright = 0, x = 0, y = 0;
    next.GetSysparam(user, pwd, autoLogin, channel, color, bright);
    EXPECT_EQ(next.FURL, "http://127.0.0.1:9000");
    EXPECT_EQ(next.FDicURL, "http://127.0.0.1:9000/dic");
    EXPECT_EQ(user, "clerk01");
    EXPECT_EQ(pwd, "1025E6");
    EXPECT_TRUE(autoLogin);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(color, 3);
    EXPECT_EQ(bright, 4);
    next.GetMainFormPosition(x, y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, -40);
    EXPECT_EQ(next.GetScrambleKey(), kDefaultScrambleKey);
}

// Without [web], both sites fall back to the default service, while [user] keys are still read.
TEST_F(GlobalContextTest, AFileWithoutTheWebSectionFallsBackToTheDefaultSite) {
    dir.Write("system.webconfig", "[user]\nid=someone\n");
    TSWGlobal global;
    std::string user, pwd;
    bool autoLogin;
    int32_t channel, color, bright;
    global.GetSysparam(user, pwd, autoLogin, channel, color, bright);
    EXPECT_EQ(global.FURL, kDefaultServiceUrl);
    EXPECT_EQ(global.FDicURL, kDefaultServiceUrl);
    EXPECT_EQ(user, "someone");
}

// Each TSWObject built with an owner is freed when that owner is destroyed, and a grandchild is
// freed through its own owner. TProbe counts live objects in a shared int, so the final 0 shows
// every destructor ran once.
TEST(SWObject, OwnersFreeWhatTheyOwn) {
    struct TProbe : TSWObject {
        TProbe(TSWObject* owner, int& alive) : TSWObject(owner), FAlive(alive) { ++FAlive; }
        ~TProbe() override { --FAlive; }
        int& FAlive;
    };
    int alive = 0;
    {
        TSWGlobal owner;
        new TProbe(&owner, alive);
        auto* second = new TProbe(&owner, alive);
        new TProbe(second, alive);
        auto* early = new TProbe(&owner, alive);
        EXPECT_EQ(alive, 4);
        delete early; // freed before its owner: the owner must not free it again
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
}

// The app path points at a shipped tree, and the XDG variables point at user folders under the
// temp root.
TEST(UserFolders, AnInstalledProgramWritesOnlyIntoTheUsersFolders) {
    TTempDir root;
    const std::string share = root.Path() + "usr/share/talvexredo/";
    root.Write("usr/share/talvexredo/template/codedic.xml", "shipped");
    root.Write("usr/share/talvexredo/system.webconfig", "[web]\nurl=http://shipped\n");
    TSWSystem::SetAppPath(share);
    ::setenv("XDG_DATA_HOME", (root.Path() + "home/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root.Path() + "home/config").c_str(), 1);
    // Each path is the XDG variable plus the program's folder name, ending in a slash. The config
    // folder exists by the time of the stat below, with mode 0700.
    EXPECT_EQ(TSWSystem::GetDataPath(), root.Path() + "home/data/talvexredo/");
    EXPECT_EQ(TSWSystem::GetConfigPath(), root.Path() + "home/config/talvexredo/");
    struct stat st {};
    ASSERT_EQ(::stat((root.Path() + "home/config/talvexredo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the remembered sign-in is the user's alone";

    // Settings start as a copy of the shipped ones, and writes go to the copy.
    EXPECT_EQ(TSWGlobal::ConfigFileName(), root.Path() + "home/config/talvexredo/system.webconfig");
    TSWGlobal global;
    global.SetMainFormPosition(5, 6);
    EXPECT_EQ(root.Read("usr/share/talvexredo/system.webconfig"), "[web]\nurl=http://shipped\n");
    EXPECT_EQ(TIniFile(TSWGlobal::ConfigFileName()).ReadString("web", "url", ""), "http://shipped");

    // A template the program rewrites is copied first; reading prefers the user's copy.
    EXPECT_EQ(TSWDictObj::TemplatePath("codedic.xml"), share + "template/codedic.xml");
    // WritableTemplatePath copies the shipped template into the data folder and returns the copy's
    // path. From then on TemplatePath returns the copy instead of the shipped file.
    const std::string own = TSWDictObj::WritableTemplatePath("codedic.xml");
    EXPECT_EQ(own, root.Path() + "home/data/talvexredo/template/codedic.xml");
    EXPECT_EQ(root.Read("home/data/talvexredo/template/codedic.xml"), "shipped");
    EXPECT_EQ(TSWDictObj::TemplatePath("codedic.xml"), own);

    // Downloads are cache, run logs are state; logs of the old place move over once, and
    // those past the kept days go at start.
    ::setenv("XDG_CACHE_HOME", (root.Path() + "home/cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root.Path() + "home/state").c_str(), 1);
    EXPECT_EQ(TSWSystem::GetCachePath(), root.Path() + "home/cache/talvexredo/");
    EXPECT_EQ(TSWSystem::GetStatePath(), root.Path() + "home/state/talvexredo/");
    root.Write("home/data/talvexredo/logs/old.log", "x");
    root.Write("home/data/talvexredo/logs/recent.log", "y");
    const std::string logs = root.Path() + "home/state/talvexredo/logs";
    // Asking for the run-log folder moves logs from the data folder into the state folder and
    // removes the old logs folder.
    EXPECT_EQ(RunLogDirectory(), logs);
    EXPECT_EQ(root.Read("home/state/talvexredo/logs/recent.log"), "y");
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "home/data/talvexredo/logs"));
    // old.log is set 91 days back so it falls outside a 90-day keep. PruneRunLogs returns how many
    // files it removed.
    std::filesystem::last_write_time(logs + "/old.log", std::filesystem::file_time_type::clock::now() -
                                                            std::chrono::hours(24 * 91));
    EXPECT_EQ(PruneRunLogs(0), 0) << "0 keeps every log";
    EXPECT_EQ(PruneRunLogs(90), 1);
    EXPECT_FALSE(std::filesystem::exists(logs + "/old.log"));
    EXPECT_TRUE(std::filesystem::exists(logs + "/recent.log"));

    // The environment and the app path are process-wide, so they are reset for the tests that
    // follow.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(variable);
    TSWSystem::SetAppPath("");
}

// With no global context, ServiceSites reads both sites from the config file, and the dictionary
// site follows the main one when the file has no dicUrl. While SetGlobalContext points at a
// TSWGlobal, its FURL and FDicURL win. The context is cleared before global leaves scope, so no
// pointer to it stays registered.
TEST_F(GlobalContextTest, ClientsTakeTheSignedInSitesWhileTheContextLives) {
    dir.Write("system.webconfig", "[web]\nurl=http://from-file\n");
    std::string url, dicUrl;
    TSettings::ServiceSites(url, dicUrl);
    EXPECT_EQ(url, "http://from-file");
    EXPECT_EQ(dicUrl, "http://from-file");
    {
        TSWGlobal global;
        global.FURL = "http://signed-in";
        global.FDicURL = "http://dictionaries";
        SetGlobalContext(&global);
        TSettings::ServiceSites(url, dicUrl);
        EXPECT_EQ(url, "http://signed-in");
        EXPECT_EQ(dicUrl, "http://dictionaries");
        SetGlobalContext(nullptr);
    }
    TSettings::ServiceSites(url, dicUrl);
    EXPECT_EQ(url, "http://from-file");
}

// A secret store that keeps its secrets in this process, as a desktop keyring would keep
// them for the session; or, with `working` false, one that cannot take any.
class TMemorySecretStore : public TSecretStore {
public:
    explicit TMemorySecretStore(bool working) : FWorking(working) {}
    // A store that is not working refuses with NoStore. Otherwise the secret is stored under the
    // key, replacing any earlier one.
    TStatus Write(const std::string& key, const std::string& secret) override {
        if (!FWorking)
            return TStatus::NoStore;
        secrets[key] = secret;
        return TStatus::Ok;
    }
    // A missing key reports NotFound from a working store and NoStore from one that is not
    // working.
    TStatus Read(const std::string& key, std::string& secret) override {
        const auto it = secrets.find(key);
        if (it == secrets.end())
            return FWorking ? TStatus::NotFound : TStatus::NoStore;
        secret = it->second;
        return TStatus::Ok;
    }
    // Erase reports NotFound when nothing was removed.
    TStatus Erase(const std::string& key) override {
        return secrets.erase(key) ? TStatus::Ok : TStatus::NotFound;
    }
    // secrets is public so tests can check the exact key and value the program stored.
    std::map<std::string, std::string> secrets;

private:
    bool FWorking;
};

// Three cases. With no store, RememberPassword returns a scrambled form meant for the config file.
// With a working store it returns only the marker, and the secret lives in the store. With a store
// that refuses, it falls back to scrambling. RememberedPassword reverses whichever form it is
// given.
TEST_F(GlobalContextTest, ARememberedPasswordGoesToTheSecretStoreWhereThereIsOne) {
    TSWGlobal global;
    global.FURL = "http://127.0.0.1:9000";
    std::string password;
    {
        // No store: the password is kept scrambled, as before.
        const std::string kept = global.RememberPassword("clerk01", "secret 1");
        EXPECT_NE(kept, kInSecretStore);
        EXPECT_EQ(kept.find("secret"), std::string::npos) << "never in the clear";
        ASSERT_TRUE(global.RememberedPassword("clerk01", kept, password));
        EXPECT_EQ(password, "secret 1");
        // The scrambled form holds a byte a character: a Chinese password is not kept at all
        // rather than kept wrong.
        EXPECT_EQ(global.RememberPassword("clerk01", "密码 1"), "");
    }
    {
        // A store that takes it: the configuration keeps only the marker.
        TMemorySecretStore store(true);
        SetSecretStore(&store);
        const std::string kept = global.RememberPassword("clerk01", "密码 2");
        EXPECT_EQ(kept, kInSecretStore);
        // The key is the account, "@", then FURL, so the same account on another service has its
        // own entry.
        EXPECT_EQ(store.secrets.at("clerk01@http://127.0.0.1:9000"), "密码 2");
        ASSERT_TRUE(global.RememberedPassword("clerk01", kept, password));
        EXPECT_EQ(password, "密码 2");
        EXPECT_FALSE(global.RememberedPassword("clerk02", kept, password))
            << "another account's is not there";
        global.FURL = "http://127.0.0.1:9001";
        EXPECT_FALSE(global.RememberedPassword("clerk01", kept, password)) << "nor another service's";
        global.FURL = "http://127.0.0.1:9000";
        global.ForgetPassword("clerk01");
        EXPECT_TRUE(store.secrets.empty());
        // After a failed lookup, password is cleared rather than left holding the last value.
        EXPECT_FALSE(global.RememberedPassword("clerk01", kept, password));
        EXPECT_TRUE(password.empty());
        SetSecretStore(nullptr);
        EXPECT_FALSE(global.RememberedPassword("clerk01", kInSecretStore, password))
            << "the marker without a store gives no password";
    }
    {
        // A store that cannot take it: scrambled again.
        TMemorySecretStore store(false);
        SetSecretStore(&store);
        const std::string kept = global.RememberPassword("clerk01", "secret 3");
        SetSecretStore(nullptr);
        EXPECT_NE(kept, kInSecretStore);
        ASSERT_TRUE(global.RememberedPassword("clerk01", kept, password));
        EXPECT_EQ(password, "secret 3");
    }
}
