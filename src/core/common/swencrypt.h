#pragma once

#include <string>

namespace talvex {

// The key the scrambler uses when it is given none.
extern const char* const kDefaultScrambleKey;

// MD5 of the text's GBK bytes as 32 lower-case hexadecimal digits.
std::string MD5Hex(const std::string& text);

// Reversible scrambling with a random seed: upper-case hexadecimal, two digits for
// the seed and two per character. An empty key stands for the default key.
std::string ScrambleText(const std::string& text, const std::string& key = {});
// False when the text is not a scrambled text (too short, or not hexadecimal).
bool UnscrambleText(const std::string& scrambled, const std::string& key, std::string& text);

} // namespace talvex
