/*
 * Provides an MD5 digest of text in its GBK encoding, and a reversible scrambler that chains each
 * UTF-16 unit into the previous output byte under a repeating key. ScrambleText and UnscrambleText
 * must be given the same key, and an empty key means kDefaultScrambleKey for both.
 */
#include "swencrypt.h"

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <random>

#include "textcodec.h"
#include "variant.h"

namespace talvex {

const char* const kDefaultScrambleKey = "TalvX";

namespace {

const char kHexLower[] = "0123456789abcdef";
const char kHexUpper[] = "0123456789ABCDEF";

std::u16string KeyUnits(const std::string& key) {
    return Utf8ToUtf16(key.empty() ? std::string(kDefaultScrambleKey) : key);
}

void AppendHexByte(std::string& out, unsigned value) {
    // At least two digits; a value above 255 (only with a key beyond Latin-1) takes more.
    std::string digits;
    do {
        digits.insert(digits.begin(), kHexUpper[value & 0xF]);
        value >>= 4;
    } while (value > 0);
    if (digits.size() < 2)
        digits.insert(digits.begin(), '0');
    out += digits;
}

bool ReadHex(std::string_view text, unsigned& value) {
    uint32_t parsed = 0;
    if (!TryParseHex(text, parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace

std::string MD5Hex(const std::string& text) {
    const std::string bytes = Utf8ToGbk(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        return {};
    const bool ok = EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx); // clears the working state
    if (!ok)
        return {};
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHexLower[digest[i] >> 4];
        out += kHexLower[digest[i] & 0xF];
    }
    // Wipes the digest from the stack once it has been written out as hex.
    OPENSSL_cleanse(digest, sizeof digest);
    return out;
}

std::string ScrambleText(const std::string& text, const std::string& key) {
    // Each thread gets its own generator, seeded once, so concurrent callers share no generator
    // state.
    static thread_local std::mt19937 generator{std::random_device{}()};
    const std::u16string k = KeyUnits(key);
    const std::u16string t = Utf8ToUtf16(text);
    unsigned s = std::uniform_int_distribution<unsigned>(0, 255)(generator);
    std::string out;
    out.reserve(2 + 2 * t.size());
    AppendHexByte(out, s);
    size_t p = 0;
    for (const char16_t c : t) {
        // p cycles through 1 to k.size(), so the key units repeat along the text.
        p = p < k.size() ? p + 1 : 1;
        // Each output depends on the one before it. With seed 16, character 'A' (65) and key unit
        // 3: (16+65)%255 is 81, 81^3 is 82, written as 52.
        s = ((s + c) % 255) ^ k[p - 1];
        AppendHexByte(out, s);
    }
    return out;
}

bool UnscrambleText(const std::string& scrambled, const std::string& key, std::string& text) {
    text.clear();
    const std::u16string k = KeyUnits(key);
    unsigned a;
    if (!ReadHex(std::string_view(scrambled).substr(0, 2), a))
        return false;
    std::u16string out;
    size_t q = 3; // 1-based, as the pairs are counted
    size_t p = 0;
    do {
        unsigned b;
        const std::string_view pair =
            q - 1 < scrambled.size() ? std::string_view(scrambled).substr(q - 1, 2) : std::string_view();
        if (!ReadHex(pair, b))
            return false;
        p = p < k.size() ? p + 1 : 1;
        const unsigned c = b ^ k[p - 1];
        // Undoes that step. With a=16 and pair 52 (82): 82^3 is 81, and 81-16 is 65, giving 'A'.
        // When c is not above a, the 255 lost to the modulus is added back.
        int code = c > a ? static_cast<int>(c - a) : static_cast<int>(c) - static_cast<int>(a) + 255;
        // After a pair of 255 the sum wraps to 0; only U+00FF gives it (U+0000 is never text).
        if (code == 0)
            code = 255;
        out += static_cast<char16_t>(code);
        // The pair as read, not the decoded character, carries into the next step, as in
        // ScrambleText.
        a = b;
        q += 2;
    } while (q < scrambled.size());
    text = Utf16ToUtf8(out);
    return true;
}

} // namespace talvex
