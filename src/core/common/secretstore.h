#pragma once

#include <string>

namespace talvex {

// The desktop's store of secrets (the Secret Service keyring), where a remembered password
// goes when there is one. The program that can reach it installs it; there is none by default.
class TSecretStore {
public:
    enum class TStatus { Ok, NotFound, NoStore, Failed };
    virtual ~TSecretStore() = default;
    virtual TStatus Write(const std::string& key, const std::string& secret) = 0;
    virtual TStatus Read(const std::string& key, std::string& secret) = 0;
    virtual TStatus Erase(const std::string& key) = 0;
};

// Installed for the process's life, or null to go back to none.
void SetSecretStore(TSecretStore* store);
TSecretStore* SecretStore();

// What the configuration holds instead of a password that is in the secret store.
extern const char* const kInSecretStore;

} // namespace talvex
