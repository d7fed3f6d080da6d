/*
 * Pins down the request-building helpers and the JSON reply readers with table-driven cases:
 * parameter escaping, number and date text, TQuery assembly, typed member reads, variant
 * conversions and the two reply parsers. Each loop tags a failure with its input, so the failing
 * row is named. The envelope test runs ReadReplyEnvelope and ParseJsonReply on the same text, so
 * the quick flag/info read must agree with a full parse.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/jsonreply.h"
#include "protocol/requestparams.h"

using namespace talvex;

TEST(RequestParams, EncodedText) {
    // Letters, digits and *@._-$!'() pass unchanged and a space becomes '+'. Every other byte,
    // each UTF-8 byte included, becomes upper-case %XX: "&" gives %26 and "д" gives %D0%B4.
    const std::pair<std::string, const char*> cases[] = {
        {"a b&c=д", "a+b%26c%3D%D0%B4"},
        {"张 a&b", "%E5%BC%A0+a%26b"},
        {"*@._-$!'()", "*@._-$!'()"},
        {"/:=&+#%?", "%2F%3A%3D%26%2B%23%25%3F"},
        {"a+b@x.com", "a%2Bb@x.com"},
        {"E1&status=9", "E1%26status%3D9"},
        {"900150983cd24fb0d6963f7d28e17f72", "900150983cd24fb0d6963f7d28e17f72"},
        {"1985-03-07", "1985-03-07"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(EncodeParam(text), encoded) << text;
}

TEST(RequestParams, IdentifierNumbers) {
    // The cases expect at most 15 significant digits with no trailing zeros. They expect an
    // exponent with a capital E from 1e15 up and below 1e-5, and 0.1 + 0.2 prints as 0.3.
    const std::pair<double, const char*> cases[] = {
        {12, "12"},
        {1234567, "1234567"},
        {2.5, "2.5"},
        {0, "0"},
        {-3, "-3"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {-2.75e20, "-2.75E20"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(IdParam(value), text) << value;
    EXPECT_EQ(IntParam(-42), "-42");
}

TEST(RequestParams, DatesUpTo1900AreEmpty) {
    TDateTime d1900 = 0, d19000102 = 0, d19850307 = 0;
    ASSERT_TRUE(TryEncodeDate(1900, 1, 1, d1900));
    ASSERT_TRUE(TryEncodeDate(1900, 1, 2, d19000102));
    ASSERT_TRUE(TryEncodeDate(1985, 3, 7, d19850307));
    // Any value at or before midnight of 1900-01-01, zero and negatives included, yields the
    // fallback text. One second later already prints 1900-01-01, and a date-only format drops the
    // 0.75 day part (18:00).
    const std::pair<TDateTime, const char*> cases[] = {
        {0, ""},
        {-5, ""},
        {d1900, ""},
        {d1900 + 1.0 / 86400, "1900-01-01"},
        {d19000102, "1900-01-02"},
        {d19850307 + 0.75, "1985-03-07"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DateToParam("yyyy-mm-dd", "", value), text) << value;
    EXPECT_EQ(DateToParam("yyyy/mm/dd hh:nn:ss", "none", d19850307 + 0.75), "1985/03/07 18:00:00");
    EXPECT_EQ(DateToParam("yyyy-mm-dd", "none", 0), "none");
}

TEST(RequestParams, QueryKeepsItsPairsInOrderEachByItsKind) {
    // Pairs come out in call order joined by '&' and Text values go through EncodeParam. A site
    // and a path put site + path + '?' in front.
    EXPECT_EQ(TQuery("http://h", "/Service.nd").Id("id", 12).Int("n", 3).Text("t", "a b&c").Act("x").Url(),
              "http://h/Service.nd?id=12&n=3&t=a+b%26c&act=x");
    // A body or a tail: every pair after an ampersand.
    EXPECT_EQ(TQuery().Text("columnName", "基本").Int("structType", 1).Url(),
              "&columnName=%E5%9F%BA%E6%9C%AC&structType=1");
    EXPECT_EQ(TQuery("http://h", "/x").Url(), "http://h/x?");
}

TEST(JsonReply, MembersReadByKind) {
    const nlohmann::json o = nlohmann::json::parse(R"({
        "text": "abc", "intText": "42", "numText": "2.5", "int": 7, "half": 2.5, "half2": 3.5,
        "neg": -2.5, "yes": true, "nul": null, "obj": {"a": 1}, "arr": [1, 2], "date": "2012-05-03 08:30:00",
        "day": "2012-05-03", "empty": "", "bad": "soon"})");
    struct {
        const char* member;
        TValueKind kind;
        const char* text; // the variant read as text; "<empty>" for an empty variant
    } cases[] = {
        {"text", vkInteger, "0"},
        {"intText", vkInteger, "42"},
        {"numText", vkInteger, "0"},
        {"int", vkInteger, "7"},
        {"half", vkInteger, "2"},
        {"half2", vkInteger, "4"},
        {"neg", vkInteger, "-2"},
        {"yes", vkInteger, "1"},
        {"nul", vkInteger, "<empty>"},
        {"obj", vkInteger, "0"},
        {"text", vkDouble, "0"},
        {"numText", vkDouble, "2.5"},
        {"int", vkDouble, "7"},
        {"yes", vkDouble, "1"},
        {"arr", vkDouble, "0"},
        {"text", vkString, "abc"},
        {"int", vkString, "7"},
        {"half", vkString, "2.5"},
        {"yes", vkString, "true"},
        {"nul", vkString, "<empty>"},
        {"obj", vkString, R"({"a":1})"},
        {"date", vkDateTime, "2012-05-03 08:30:00"},
        {"day", vkDateTime, "2012-05-03"},
        {"empty", vkDateTime, "<empty>"},
        {"bad", vkDateTime, "1899-12-30"},
        {"missing", vkString, "<empty>"},
        {"missing", vkInteger, "<empty>"},
        {"arr", vkObject, "[1,2]"},
    };
    // Reads convert instead of failing. As integers, halves round to even (2.5 gives 2, 3.5 gives
    // 4, -2.5 gives -2), and non-numeric strings, objects and arrays give 0. Null or missing
    // members give an empty variant. As dates, an unparsable string gives day zero, 1899-12-30,
    // while an empty string gives empty.
    for (const auto& c : cases) {
        const TVariant v = GetJsonValue(&o, c.member, c.kind);
        EXPECT_EQ(v.IsEmpty() ? std::string("<empty>") : v.AsString(), c.text)
            << c.member << " kind " << c.kind;
    }
    EXPECT_TRUE(GetJsonValue(nullptr, "text", vkString).IsEmpty());
    // GetJsonArray yields a pointer only for an existing array member of a non-null document.
    EXPECT_NE(GetJsonArray(&o, "arr"), nullptr);
    EXPECT_EQ(GetJsonArray(&o, "obj"), nullptr);
    EXPECT_EQ(GetJsonArray(&o, "missing"), nullptr);
    EXPECT_EQ(GetJsonArray(nullptr, "arr"), nullptr);
}

TEST(JsonReply, ConversionsIntoFields) {
    // An empty variant converts to 0 or "". A string that is not wholly a number of the wanted
    // kind throws TConvertError, so "" fails, and so does "9.5" read as an integer.
    EXPECT_EQ(VarToDouble(TVariant()), 0.0);
    EXPECT_EQ(VarToDouble(TVariant("12.5")), 12.5);
    EXPECT_THROW(VarToDouble(TVariant("")), TConvertError);
    EXPECT_THROW(VarToDouble(TVariant("x1")), TConvertError);
    EXPECT_EQ(VarToInt64(TVariant(int64_t{9})), 9);
    EXPECT_THROW(VarToInt64(TVariant("9.5")), TConvertError);
    EXPECT_EQ(VarToDate(TVariant()), 0.0);
    EXPECT_EQ(VarToText(TVariant()), "");
}

// The envelope read on its own must say what the whole parsed reply says.
TEST(JsonReply, TheEnvelopeAloneReadsAsTheWholeReply) {
    const std::string none = "<none>";
    struct TCase {
        std::string reply;
        bool readable, isObject;
        std::string flag, info; // <none>: the member is absent
    };
    // Only top-level members count, and a repeated key keeps its last value. Other JSON values
    // read as their JSON text. Null info reads as "" but a null flag reads as "null". Invalid
    // UTF-8 becomes U+FFFD, and a non-object reply is readable but has neither member.
    const TCase cases[] = {
        {R"({"data":[],"flag":"SUCCESS"})", true, true, "SUCCESS", none},
        {R"({"flag":"FAIL","info":"工号重复"})", true, true, "FAIL", "工号重复"},
        {R"({"flag":"FAIL","info":null})", true, true, "FAIL", ""},
        {R"({"flag":7,"info":2.5})", true, true, "7", "2.5"},
        {R"({"flag":true,"info":false})", true, true, "true", "false"},
        {R"({"flag":null})", true, true, "null", none},
        {R"({"flag":"A","flag":"B"})", true, true, "B", none},
        {R"({"data":[{"flag":"X","info":"Y"}],"flag":"SUCCESS"})", true, true, "SUCCESS", none},
        {R"({"flag":"FAIL","info":{"reason":"x","rows":[1,2]}})", true, true, "FAIL",
         R"({"reason":"x","rows":[1,2]})"},
        {R"({"flag":["NO","DATA"]})", true, true, R"(["NO","DATA"])", none},
        {R"({"flag":"SUCCESS"} trailing <html>)", true, true, "SUCCESS", none},
        {"{\"flag\":\"FAIL\",\"info\":\"\xFF\"}", true, true, "FAIL", "\xEF\xBF\xBD"},
        {R"([{"flag":"SUCCESS"}])", true, false, none, none},
        {R"("SUCCESS")", true, false, none, none},
        {R"({"flag":"SUCCESS",)", false, false, none, none},
        {R"({"flag":"SUCCESS","data":[1,}])", false, false, none, none},
        {"<html>not json</html>", false, false, none, none},
    };
    for (const TCase& c : cases) {
        TReplyEnvelope envelope;
        ASSERT_EQ(ReadReplyEnvelope(c.reply, envelope), c.readable) << c.reply;
        nlohmann::json whole;
        ASSERT_EQ(ParseJsonReply(c.reply, whole), c.readable) << c.reply;
        if (!c.readable)
            continue;
        EXPECT_EQ(envelope.isObject, c.isObject) << c.reply;
        EXPECT_EQ(envelope.flag.value_or(none), c.flag) << c.reply;
        EXPECT_EQ(envelope.info.value_or(none), c.info) << c.reply;
    }
}

TEST(JsonReply, ParsingIsForgivingAtTheEndAndStrictOtherwise) {
    nlohmann::json v;
    // Parsing stops after the first complete value, so trailing text is never examined. An
    // unfinished value or 100000 levels of nesting fails, while 50 levels pass, and brackets
    // inside a string do not count.
    EXPECT_TRUE(ParseJsonReply(R"({"flag":"SUCCESS"} trailing <html>)", v));
    EXPECT_EQ(v["flag"], "SUCCESS");
    EXPECT_FALSE(ParseJsonReply("<html>not json</html>", v));
    ASSERT_TRUE(ParseJsonReply("{\"flag\":\"\xFF\xFE\"}", v)) << "invalid UTF-8 is repaired";
    EXPECT_EQ(v["flag"], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(ParseJsonReply(R"({"flag":"SUCCESS"})" + std::string(300, '['), v))
        << "what follows is never read";
    EXPECT_FALSE(ParseJsonReply(R"({"flag":"SUCCESS",)", v));
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(ParseJsonReply(deep, v)) << "nesting far beyond any reply";
    const std::string fine = std::string(50, '[') + std::string(50, ']');
    EXPECT_TRUE(ParseJsonReply(fine, v));
    EXPECT_TRUE(ParseJsonReply(R"({"s":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", v))
        << "brackets inside strings do not count";
}
