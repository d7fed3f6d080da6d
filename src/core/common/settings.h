#pragma once

#include <functional>
#include <string>

namespace talvex {

// The service address used when the configuration names none: the stand-in
// service on this machine at its default port.
extern const char* const kDefaultServiceUrl;

// What every layer needs of the settings, kept below them all: where system.webconfig
// lives and which service the clients talk to. The global context above supplies the
// signed-in addresses; without it they come from the file.
class TSettings {
public:
    TSettings() = delete;

    // system.webconfig in the user's settings folder, a copy of the shipped one at first.
    static std::string FileName();
    // A configuration named by the caller (a command line's --config) instead; empty goes back.
    static void SetFileName(const std::string& path);

    using TSiteSource = std::function<void(std::string& url, std::string& dicUrl)>;
    static void ServiceSites(std::string& url, std::string& dicUrl);
    // Installed by the global context while it lives; empty goes back to the file.
    static void SetSiteSource(TSiteSource source);
};

} // namespace talvex
