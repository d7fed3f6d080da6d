/*
 * Keeps the application's global context. It reads and writes the sign-in, colour and window
 * position in the configuration file, signs in through a TDataSync client, and remembers passwords
 * either in the desktop secret store or scrambled in that file. SetGlobalContext makes this object
 * the site source of TSettings, so clients built later read its current FURL and FDicURL.
 * GetSysparam is what loads those two addresses from the file, and SignIn and the password methods
 * all use whatever FURL holds at the time they are called. Every setter opens the file afresh and
 * sends a failed write to SaveFailed.
 */
#include "swglobal.h"

#include <sys/stat.h>

#include "common/inifile.h"
#include "common/notifier.h"
#include "common/secretstore.h"
#include "common/settings.h"
#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "protocol/datasync.h"
#include "protocol/sessionsignin.h"

namespace talvex {

namespace {
// Not owned; null until SetGlobalContext is given a context, and null again once it is given null.
TSWGlobal* globalContext = nullptr;
}

TSWGlobal* GlobalContext() {
    return globalContext;
}
void SetGlobalContext(TSWGlobal* global) {
    // The site source reads the fields on every call, so a later change to FURL is seen. It holds
    // the raw pointer, so SetGlobalContext(nullptr) has to come before the context is destroyed.
    globalContext = global;
    // Every client below takes the signed-in addresses from here while the context lives.
    if (global)
        TSettings::SetSiteSource([global](std::string& url, std::string& dicUrl) {
            url = global->FURL;
            dicUrl = global->FDicURL;
        });
    else
        TSettings::SetSiteSource({});
}

TSWGlobal::TSWGlobal(TSWObject* AOwner) : TSWObject(AOwner) {}

std::string TSWGlobal::ConfigFileName() {
    return TSettings::FileName();
}

void TSWGlobal::ConfiguredSites(std::string& url, std::string& dicUrl) {
    TSettings::ServiceSites(url, dicUrl);
}

void TSWGlobal::GetSysparam(std::string& user, std::string& pwd, bool& autoLogin, int32_t& channel,
                            int32_t& color, int32_t& bright) {
    const TIniFile ini(ConfigFileName());
    FURL = ini.ReadString("web", "url", kDefaultServiceUrl);
    // FURL falls back to the built-in default and FDicURL to FURL, so a file naming only url
    // serves both.
    FDicURL = ini.ReadString("web", "dicUrl", FURL);
    user = ini.ReadString("user", "id", "");
    // The kept password comes back exactly as stored; RememberedPassword turns such a kept value
    // back into the password.
    pwd = ini.ReadString("user", "md", "");
    autoLogin = ini.ReadBool("user", "opt", false);
    channel = ini.ReadInteger("user", "channel", 0);
    color = ini.ReadInteger("user", "color", 0);
    bright = ini.ReadInteger("user", "brightness", 0);
}

void TSWGlobal::SetSysParam(const std::string& user, const std::string& pwd, bool opt, int32_t channel) {
    TIniFile ini(ConfigFileName());
    // The && chain stops writing at the first failure, and SaveFailed reports that failure's
    // error.
    const bool ok = ini.WriteString("web", "url", FURL) && ini.WriteString("web", "dicUrl", FDicURL) &&
                    ini.WriteString("user", "id", user) && ini.WriteString("user", "md", pwd) &&
                    ini.WriteBool("user", "opt", opt) && ini.WriteInteger("user", "channel", channel);
    if (!ok)
        SaveFailed(ini);
    // The sign-in is the user's alone, whatever mode the file came with.
    struct stat st {};
    // Clears every group and other permission bit but keeps the owner's: a file at 0644 becomes
    // 0600. A file already without them is left alone, and a failed stat skips this step.
    if (::stat(ini.FileName().c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(ini.FileName().c_str(), st.st_mode & 0700);
}

void TSWGlobal::SetUIParam(int32_t color, int32_t brightness) {
    TIniFile ini(ConfigFileName());
    // Brightness is written first; if that fails, color is not tried.
    if (!ini.WriteInteger("user", "brightness", brightness) || !ini.WriteInteger("user", "color", color))
        SaveFailed(ini);
}

void TSWGlobal::SetMainFormPosition(int32_t x, int32_t y) {
    TIniFile ini(ConfigFileName());
    if (!ini.WriteInteger("user", "left", x) || !ini.WriteInteger("user", "top", y))
        SaveFailed(ini);
}

void TSWGlobal::SaveFailed(const TIniFile& ini) {
    // The file's own error becomes this object's last error, and ShowMessageOnce is given the file
    // name as its first argument.
    SetLastError(ini.GetLastError());
    ShowMessageOnce(ini.FileName(),
                    "保存配置文件 " + ini.FileName() + " 失败：" + ini.GetLastError() + "。原文件保持不变。",
                    TMessageIcon::Information);
}

void TSWGlobal::GetMainFormPosition(int32_t& x, int32_t& y) {
    const TIniFile ini(ConfigFileName());
    // Both default to 0 when the file has no saved position.
    x = ini.ReadInteger("user", "left", 0);
    y = ini.ReadInteger("user", "top", 0);
}

bool TSWGlobal::SignIn(const std::string& account, const std::string& password, int32_t channel,
                       bool remember) {
    // A non-zero channel is a partner sign-in and sends the password as typed; channel 0 sends its
    // MD5 hex digest.
    const std::string sent = channel ? password : MD5Hex(password);
    TDataSync client(nullptr, FURL, FDicURL);
    TWebUser user;
    // Cleared before each attempt, so neither a success nor a refusal keeps an earlier no-answer
    // flag.
    FSignInUnanswered = false;
    if (!client.UserLogin(account, sent, channel, user)) {
        SetLastError(client.GetLastError());
        const auto failure = client.LastFailure();
        // Only NoAnswer and NotSent count as unanswered; any other failure is taken as a refusal
        // by the service.
        FSignInUnanswered =
            failure == TDataSync::TFailure::NoAnswer || failure == TDataSync::TFailure::NotSent;
        return false;
    }
    // The stored user always carries the digest, even for a partner channel. What is kept for
    // renewing the session is `sent`, the form the service accepted.
    user.password = MD5Hex(password);
    user.channel = channel;
    user.autoLogin = remember;
    FLoginUser = user;
    RememberSessionSignIn({user.account, sent, channel});
    return true;
}

std::string TSWGlobal::GetScrambleKey() {
    const TIniFile ini(ConfigFileName());
    // An absent mdKey falls back to the built-in default key.
    return ini.ReadString("user", "mdKey", kDefaultScrambleKey);
}

namespace {

// A password is the account's at one service.
std::string SecretKey(const std::string& account, const std::string& url) {
    // For example, account a01 at address U gives a01@U, so one account at two services keeps two
    // separate entries.
    return account + "@" + url;
}

} // namespace

std::string TSWGlobal::RememberPassword(const std::string& account, const std::string& password) {
    // The secret store is tried first. Only its Ok status returns the marker kInSecretStore.
    // Without a store, or on any other status, the password is scrambled instead.
    if (TSecretStore* store = SecretStore();
        store && store->Write(SecretKey(account, FURL), password) == TSecretStore::TStatus::Ok)
        return kInSecretStore;
    // The scrambled form holds one byte a character: a password it cannot give back whole
    // (Chinese, say) is not remembered rather than remembered wrong.
    const std::string key = GetScrambleKey();
    std::string scrambled = ScrambleText(password, key), back;
    // A round trip checks the scrambled text. If unscrambling fails or gives back anything other
    // than the password, the result is empty, which RememberedPassword reads as nothing
    // remembered.
    return UnscrambleText(scrambled, key, back) && back == password ? scrambled : std::string();
}

bool TSWGlobal::RememberedPassword(const std::string& account, const std::string& kept,
                                   std::string& password) {
    // Cleared first, so every path starts from an empty password.
    password.clear();
    if (kept == kInSecretStore) {
        TSecretStore* store = SecretStore();
        // A store read that succeeds but yields an empty password counts as none.
        return store && store->Read(SecretKey(account, FURL), password) == TSecretStore::TStatus::Ok &&
               !password.empty();
    }
    // Any other kept text is unscrambled under the current mdKey, so changing that key loses
    // passwords scrambled under the old one.
    return !kept.empty() && UnscrambleText(kept, GetScrambleKey(), password);
}

void TSWGlobal::ForgetPassword(const std::string& account) {
    // Only the secret-store entry is erased; a scrambled copy in the configuration file is not
    // touched here.
    if (TSecretStore* store = SecretStore())
        store->Erase(SecretKey(account, FURL));
}

} // namespace talvex
