#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/datatypes.h"
#include "common/settings.h"
#include "common/swobject.h"

namespace talvex {

class TIniFile;

// The global context: the two site addresses, the signed-in user and the
// configuration file system.webconfig in the application directory.
class TSWGlobal : public TSWObject {
public:
    explicit TSWGlobal(TSWObject* AOwner = nullptr);

    static std::string ConfigFileName(); // <appdir>/system.webconfig
    // The configured service addresses: the global context's when there is one,
    // else the configuration file's.
    static void ConfiguredSites(std::string& url, std::string& dicUrl);

    // Sets FURL and FDicURL from the file and returns the remembered sign-in.
    void GetSysparam(std::string& user, std::string& pwd, bool& autoLogin, int32_t& channel, int32_t& color,
                     int32_t& bright);
    // pwd comes already scrambled.
    void SetSysParam(const std::string& user, const std::string& pwd, bool opt, int32_t channel);
    void SetUIParam(int32_t color, int32_t brightness);
    void SetMainFormPosition(int32_t x, int32_t y);
    void GetMainFormPosition(int32_t& x, int32_t& y);
    // The key that scrambles the remembered password (user/mdKey).
    std::string GetScrambleKey();
    // What the configuration keeps to remember `password` for `account` at FURL: a marker when
    // the desktop's secret store took the password, else the password scrambled (empty when
    // the scrambled form cannot hold it).
    std::string RememberPassword(const std::string& account, const std::string& password);
    // The password remembered as `kept` (what RememberPassword gave); false when none can be had.
    bool RememberedPassword(const std::string& account, const std::string& kept, std::string& password);
    // Takes a password for `account` at FURL out of the secret store, when it is there.
    void ForgetPassword(const std::string& account);

    // Signs in to the service at FURL. The typed password goes as its digest for an ordinary
    // account, as typed for a partner channel. The user becomes FLoginUser (autoLogin is
    // `remember`), and the sign-in is kept in memory so that a lapsed session is renewed.
    // False with the service's message (GetLastError); nothing is written to the settings.
    bool SignIn(const std::string& account, const std::string& password, int32_t channel, bool remember);
    // After a failed SignIn: true when the service gave no answer at all (as against a refusal).
    bool SignInUnanswered() const { return FSignInUnanswered; }

    // Brings every dictionary of the list up to date from the dictionary site.
    // progress(count, i + 1) follows each saved dictionary and (0, 0) a failed
    // download, which ends the run. False only when the list is missing, which
    // the notifier reports; a dictionary that cannot be saved ends the run, said once.
    using TSyncProgress = std::function<void(int32_t total, int32_t done)>;
    bool SysncDic(const TSyncProgress& progress);

    std::string FURL;
    std::string FDicURL;
    TWebUser FLoginUser;

private:
    // Keeps the reason and tells the clerk, once a run, that the settings were not saved.
    void SaveFailed(const TIniFile& ini);
    bool FSignInUnanswered = false;
};

// The application-wide reference to the global context (not owned).
TSWGlobal* GlobalContext();
void SetGlobalContext(TSWGlobal* global);

} // namespace talvex
