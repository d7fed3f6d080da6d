/*
 * Hashes and checks passwords with PBKDF2-HMAC-SHA256 from OpenSSL, storing salt and digest as
 * lowercase hex. HashPassword draws a 16-byte random salt through RandomHex and records the
 * iteration count beside the digest. VerifyPassword derives again from the stored salt and count,
 * then compares in constant time.
 */
#include "passwordhash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <vector>

namespace talvex::service {

namespace {

std::string Hex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Two characters per byte, high nibble first: 0xA3 becomes "a3".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

std::string Derive(const std::string& secret, const std::string& salt, int iterations) {
    unsigned char out[32];
    // The 32 output bytes become 64 hex characters. The salt enters as its hex text, not as raw
    // bytes.
    PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), sizeof out, out);
    return Hex(out, sizeof out);
}

} // namespace

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        return {};
    return Hex(buf.data(), buf.size());
}

TPasswordHash HashPassword(const std::string& secret, int iterations) {
    TPasswordHash h;
    h.salt = RandomHex(16);
    h.iterations = iterations;
    h.hash = Derive(secret, h.salt, iterations);
    return h;
}

bool VerifyPassword(const std::string& secret, const TPasswordHash& stored) {
    // A record with no iterations or no hash never matches, whatever the secret.
    if (stored.iterations <= 0 || stored.hash.empty())
        return false;
    const std::string candidate = Derive(secret, stored.salt, stored.iterations);
    return candidate.size() == stored.hash.size() &&
           CRYPTO_memcmp(candidate.data(), stored.hash.data(), candidate.size()) == 0;
}

} // namespace talvex::service
