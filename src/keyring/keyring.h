#pragma once

#include <chrono>
#include <memory>

#include "common/secretstore.h"

class QCoreApplication;

namespace talvex {

// The Secret Service keyring of the desktop session (GNOME Keyring, KWallet's service),
// reached through QtKeychain. Each call waits for its answer, up to a time-out (an unlock
// prompt is answered by the clerk in that time). Without a session or a keyring it says
// NoStore, and the caller keeps the password its own way.
class TKeyring : public TSecretStore {
public:
    explicit TKeyring(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    ~TKeyring() override;

    TStatus Write(const std::string& key, const std::string& secret) override;
    TStatus Read(const std::string& key, std::string& secret) override;
    TStatus Erase(const std::string& key) override;

private:
    std::chrono::milliseconds FTimeout;
    std::unique_ptr<QCoreApplication> FOwnApp; // for a program without one (talvex-import)
};

} // namespace talvex
