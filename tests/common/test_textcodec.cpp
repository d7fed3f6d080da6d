/*
 * Checks the text helpers in textcodec.h against fixed byte strings. It covers strict UTF-8
 * validation, conversion between UTF-8 and GBK with replacement of what cannot be converted,
 * byte-order-mark detection and whole-file decoding. It also covers UTF-16 length and round trips,
 * and ASCII-only trimming and case folding. Each test stands alone and needs no setup.
 */
#include <gtest/gtest.h>

#include "common/textcodec.h"

using namespace talvex;

TEST(TextCodec, StrictUtf8Validation) {
    // Each case is named, and the name is streamed into the failure message so that a failing row
    // can be identified. The "\x.." escapes are raw bytes, and the Chinese literals are expected
    // to be valid, so the source's literals must arrive as UTF-8 bytes.
    struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ascii", "abc", true},
        {"chinese", "中文", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"empty", "", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE4\xB8", false},
        {"lone continuation", "\x80", false},
        {"GBK bytes", "\xD6\xD0\xCE\xC4", false},
        // Past a long run of ASCII, which is skipped eight bytes at a time.
        {"overlong after ascii", "abcdefghijklmnop\xC0\xAF", false},
        {"chinese after ascii", "abcdefghijklmnop中文qrs", true},
        {"truncated after ascii", "abcdefghijklmnopqrstuvw\xE4\xB8", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(TextCodec, GbkRoundTrip) {
    EXPECT_EQ(Utf8ToGbk("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4"), "中文");
    EXPECT_EQ(Utf8ToGbk("abc"), "abc");
    const std::string mixed = "工号A01，姓名：张三";
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(mixed)), mixed);
}

// The replacement depends on the direction. GBK output uses a single '?', while UTF-8 output uses
// the three bytes EF BF BD (U+FFFD). A GBK lead byte with nothing after it, as in "a\xD6", also
// turns into one replacement.
TEST(TextCodec, UnconvertibleCharactersAreReplaced) {
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                        "b"),
              "a?b"); // an emoji has no GBK form
    EXPECT_EQ(Utf8ToGbk("a\xFF"
                        "b"),
              "a?b"); // invalid UTF-8
    EXPECT_EQ(GbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");                                 // invalid GBK
    EXPECT_EQ(GbkToUtf8("a\xD6"), "a\xEF\xBF\xBD"); // truncated GBK
}

TEST(TextCodec, ByteOrderMarks) {
    // n starts nonzero so that the later check for 0 shows DetectBom writes the mark's length on
    // every call, including when no mark is found.
    size_t n = 9;
    EXPECT_EQ(DetectBom("\xEF\xBB\xBFx", &n), TByteOrderMark::Utf8);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(DetectBom("\xFF\xFEx\0", &n), TByteOrderMark::Utf16LE);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(DetectBom("\xFE\xFF\0x", &n), TByteOrderMark::Utf16BE);
    EXPECT_EQ(DetectBom("abc", &n), TByteOrderMark::None);
    EXPECT_EQ(n, 0u);
}

TEST(TextCodec, DecodesTextFilesByTheirMarkOrContent) {
    bool utf8 = false;
    // The six bytes are the FF FE mark followed by 中 (U+4E2D) and 文 (U+6587) in little-endian
    // order. The next line gives the same text in big-endian order.
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), &utf8), "中文");
    EXPECT_EQ(DecodeTextFile(std::string("\xFE\xFF\x4E\x2D\x65\x87", 6), &utf8), "中文");
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF中文", &utf8), "中文");
    EXPECT_TRUE(utf8);
    EXPECT_EQ(DecodeTextFile("中文", &utf8), "中文");
    EXPECT_TRUE(utf8);
    // Bytes that fail strict UTF-8 validation are decoded as GBK and the flag comes back false.
    // Pure ASCII also reports false, so the flag is true here only for a UTF-8 mark or for valid
    // non-ASCII UTF-8.
    EXPECT_EQ(DecodeTextFile("\xD6\xD0\xCE\xC4", &utf8), "中文");
    EXPECT_FALSE(utf8);
    EXPECT_EQ(DecodeTextFile("plain", &utf8), "plain");
    EXPECT_FALSE(utf8);
}

TEST(TextCodec, LengthCountsUtf16CodeUnits) {
    EXPECT_EQ(Utf16Length("abc"), 3u);
    EXPECT_EQ(Utf16Length("中文"), 2u);
    EXPECT_EQ(Utf16Length("a\xF0\x9F\x98\x80"), 3u); // a surrogate pair counts twice
    // Worked count: 16 ASCII letters, 1 for 中, 2 for the four-byte emoji and 3 for "xyz", which
    // gives 22.
    EXPECT_EQ(Utf16Length("abcdefghijklmnop中\xF0\x9F\x98\x80xyz"), 16u + 1 + 2 + 3);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("a中\xF0\x9F\x98\x80")), "a中\xF0\x9F\x98\x80");
}

TEST(TextCodec, TrimAndAsciiCase) {
    EXPECT_EQ(Trim(" \t 中 文\r\n"), "中 文");
    EXPECT_EQ(LowerAscii("NaMe中"), "name中");
    // Every byte value at every place of a word, against one byte at a time.
    for (int value = 0; value < 256; ++value)
        for (size_t at = 0; at < 19; ++at) {
            std::string text(19, 'Q');
            text[at] = static_cast<char>(value);
            std::string expected = text;
            for (char& c : expected)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
            ASSERT_EQ(LowerAscii(text), expected) << "byte " << value << " at " << at;
        }
    // The comparison ignores ASCII case but not length.
    EXPECT_TRUE(SameTextAscii("nType", "NTYPE"));
    EXPECT_FALSE(SameTextAscii("nType", "nTypes"));
}
