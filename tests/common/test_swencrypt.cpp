/*
 * Tests the MD5 hex digest and the text scrambler. MD5Hex is checked against fixed digests,
 * including Chinese text, which the test name says is hashed as GBK. ScrambleText and
 * UnscrambleText are checked on fixed scrambled texts, round trips with a random seed, the limit
 * on character codes, dependence on the key, and refusal of malformed input.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/swencrypt.h"

using namespace talvex;

TEST(MD5Hex, Rfc1321TestSuite) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(MD5Hex(text), digest) << text;
}

TEST(MD5Hex, ChineseTextIsHashedAsGbk) {
    EXPECT_EQ(MD5Hex("中文"), "bcce109775e8e1972e9f5fcda3e12895");
    EXPECT_EQ(MD5Hex("密码Abc123"), "fd404488ced2539dc7c3288478895e51");
}

TEST(Scrambler, KnownTextsUnscramble) {
    // Worked by hand from the algorithm with the default key and a fixed seed.
    const std::pair<const char*, const char*> cases[] = {
        {"1025E6", "ab"}, {"1025e6", "ab"}, {"FFE3697AD5C8A4D1", "secret1"}, {"002C", "x"}};
    // The first two entries differ only in hex letter case, so unscrambling must accept either
    // case.
    for (const auto& [scrambled, text] : cases) {
        std::string out;
        ASSERT_TRUE(UnscrambleText(scrambled, "", out)) << scrambled;
        EXPECT_EQ(out, text) << scrambled;
    }
}

// Each round trip must give back the text; the output must be upper-case hex, two digits plus two
// per input byte (e.g. "ab" gives 6), and 16 calls must give more than one form, since each call
// picks a new seed.
TEST(Scrambler, RoundTripsAsciiWithFreshSeeds) {
    for (const std::string& text :
         std::vector<std::string>{"a", "secret1", "P@ss w0rd!~", std::string(64, 'z')}) {
        std::set<std::string> forms;
        for (int i = 0; i < 16; ++i) {
            const std::string s = ScrambleText(text);
            EXPECT_EQ(s.size(), 2 + 2 * text.size());
            EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos) << s;
            std::string back;
            ASSERT_TRUE(UnscrambleText(s, "", back));
            EXPECT_EQ(back, text);
            forms.insert(s);
        }
        EXPECT_GT(forms.size(), 1u) << "the seed changes between calls";
    }
}

TEST(Scrambler, OnlyCodesUpTo255ComeBack) {
    std::string back;
    const std::string latin = "\xC3\xBF\x01\xC3\xA9\xC3\xBF\xC3\xBF"; // U+00FF, U+0001, U+00E9, U+00FF twice
    // Every seed comes up (one in 256 is 255, after which U+00FF once read back as U+0000).
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(UnscrambleText(ScrambleText(latin), "", back));
        ASSERT_EQ(back, latin);
    }
    // A code above 255, such as this Chinese character, is expected not to come back.
    ASSERT_TRUE(UnscrambleText(ScrambleText("中"), "", back));
    EXPECT_NE(back, "中");
}

// The key used to scramble must be given to unscramble; an empty key acts as kDefaultScrambleKey,
// as the last pair shows.
TEST(Scrambler, KeysMatter) {
    const std::string s = ScrambleText("secret1", "OtherKey");
    std::string back;
    ASSERT_TRUE(UnscrambleText(s, "OtherKey", back));
    EXPECT_EQ(back, "secret1");
    ASSERT_TRUE(UnscrambleText(s, "", back));
    EXPECT_NE(back, "secret1");
    ASSERT_TRUE(UnscrambleText(ScrambleText("abc", kDefaultScrambleKey), "", back));
    EXPECT_EQ(back, "abc");
}

// Empty, too short, and non-hex input must be refused; out starts as "x" so the test also sees
// that a refusal clears it.
TEST(Scrambler, MalformedTextsAreRefused) {
    std::string out = "x";
    for (const char* bad : {"", "A", "AB", "ZZ00", "10G5"}) {
        EXPECT_FALSE(UnscrambleText(bad, "", out)) << bad;
        EXPECT_EQ(out, "") << bad;
    }
}
