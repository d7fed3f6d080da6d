#pragma once

#include <string>

namespace talvex::service {

// A salted, slow hash (PBKDF2-HMAC-SHA256) of what the client sends as the password.
struct TPasswordHash {
    std::string salt; // hex
    std::string hash; // hex
    int iterations = 0;
};

TPasswordHash HashPassword(const std::string& secret, int iterations = 60000);
bool VerifyPassword(const std::string& secret, const TPasswordHash& stored);
std::string RandomHex(size_t bytes);

} // namespace talvex::service
