/*
 * Resolves where system.webconfig lives and which service addresses the clients use, with two
 * process-wide overrides behind one mutex: a file named by the caller and a callback that supplies
 * the addresses. Each call reads the overrides afresh; without them the path and addresses come
 * from the config folder's file.
 */
#include "settings.h"

#include <filesystem>
#include <mutex>

#include "inifile.h"
#include "swsystem.h"

namespace talvex {

const char* const kDefaultServiceUrl = "http://127.0.0.1:8765";

namespace {
std::mutex sourceMutex;
TSettings::TSiteSource siteSource;
std::string fileOverride;
} // namespace

void TSettings::SetFileName(const std::string& path) {
    std::lock_guard lock(sourceMutex);
    fileOverride = path;
}

std::string TSettings::FileName() {
    {
        std::lock_guard lock(sourceMutex);
        if (!fileOverride.empty())
            return fileOverride;
    }
    // A user's own settings start as a copy of the shipped ones.
    const std::string path = TSWSystem::GetConfigPath() + "system.webconfig";
    const std::string shipped = TSWSystem::GetAppPath() + "system.webconfig";
    std::error_code ec;
    // The shipped file is copied only once, and not when the config folder is the application
    // folder itself. Failures are kept in ec, and the path is returned either way.
    if (path != shipped && !std::filesystem::exists(path, ec) && std::filesystem::exists(shipped, ec)) {
        std::filesystem::copy_file(shipped, path, ec);
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    }
    return path;
}

void TSettings::ServiceSites(std::string& url, std::string& dicUrl) {
    {
        std::lock_guard lock(sourceMutex);
        if (siteSource) {
            // The callback runs while sourceMutex is held, so it must not call SetSiteSource,
            // SetFileName or FileName, which take the same non-recursive mutex.
            siteSource(url, dicUrl);
            return;
        }
    }
    const TIniFile ini(FileName());
    url = ini.ReadString("web", "url", kDefaultServiceUrl);
    // The service answers the dictionary requests too unless another site is named.
    dicUrl = ini.ReadString("web", "dicUrl", url);
}

void TSettings::SetSiteSource(TSiteSource source) {
    std::lock_guard lock(sourceMutex);
    siteSource = std::move(source);
}

} // namespace talvex
