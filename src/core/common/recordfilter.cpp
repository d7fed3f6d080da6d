/*
 * Compiles a filter expression such as "[Qty] > 5 and Name like 'a%'" against a list of field
 * definitions into a tree, then tests rows against it. TLexer turns the text into tokens, and
 * TParser builds the tree by recursive descent with "or" binding looser than "and". BindLiteral
 * converts each constant to the compared column's domain once, at compile time. Matches evaluates
 * the tree on a row of variants indexed in the same order as the field list. Blank filter text
 * compiles to a filter with no tree, which matches every row.
 */
#include "recordfilter.h"

#include <cmath>

#include "textcodec.h"

namespace talvex {

namespace {

enum class TTok { End, Ident, Number, Text, Date, LParen, RParen, Op, And, Or, Like, Null };

struct TToken {
    TTok kind = TTok::End;
    std::string text;
};

enum class TCmp { Eq, Ne, Lt, Gt, Le, Ge, Like };

// Bytes from 0x80 up count as identifier bytes, so a column name in non-ASCII UTF-8 can be written
// without brackets.
bool IsIdentByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 0x80;
}

class TLexer {
public:
    explicit TLexer(const std::string& text) : FText(text) {}

    // Spaces and control bytes are skipped, and at the end of the text the token stays End and
    // true is returned; false comes only with error set.
    bool Next(TToken& tok, std::string& error) {
        while (FPos < FText.size() && static_cast<unsigned char>(FText[FPos]) <= ' ')
            ++FPos;
        tok = TToken{};
        if (FPos >= FText.size())
            return true;
        const char c = FText[FPos];
        if (c == '(' || c == ')') {
            tok.kind = c == '(' ? TTok::LParen : TTok::RParen;
            ++FPos;
            return true;
        }
        if (c == '=' || c == '<' || c == '>') {
            tok.kind = TTok::Op;
            tok.text = c;
            ++FPos;
            // The second character makes "<=", ">=", "<>" or "=="; "==" is lexed as one token, but
            // the parser has no entry for it and refuses it.
            if (FPos < FText.size() && (FText[FPos] == '=' || (c == '<' && FText[FPos] == '>'))) {
                tok.text += FText[FPos];
                ++FPos;
            }
            return true;
        }
        // Inside quotes a doubled quote stands for one quote, so 'O''Brien' reads as O'Brien.
        if (c == '\'') {
            ++FPos;
            for (;;) {
                if (FPos >= FText.size()) {
                    error = "unterminated text in filter";
                    return false;
                }
                if (FText[FPos] == '\'') {
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                        tok.text += '\'';
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                tok.text += FText[FPos++];
            }
            tok.kind = TTok::Text;
            return true;
        }
        // The text between two '#' marks is taken as it stands, with no check here; BindLiteral
        // later decides whether it reads as a date.
        if (c == '#') {
            const size_t end = FText.find('#', FPos + 1);
            if (end == std::string::npos) {
                error = "unterminated date in filter";
                return false;
            }
            tok.kind = TTok::Date;
            tok.text = FText.substr(FPos + 1, end - FPos - 1);
            FPos = end + 1;
            return true;
        }
        // Brackets let a column name hold spaces or any byte except ']'.
        if (c == '[') {
            const size_t end = FText.find(']', FPos + 1);
            if (end == std::string::npos) {
                error = "unterminated column name in filter";
                return false;
            }
            tok.kind = TTok::Ident;
            tok.text = FText.substr(FPos + 1, end - FPos - 1);
            FPos = end + 1;
            return true;
        }
        // A sign or dot starts a number, and the scan takes digits, dots, e or E, and a sign
        // directly after an e. So "1e-5" is one token, "5-3" lexes as "5" and then "-3", and a
        // malformed number is only caught when BindLiteral converts it.
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            size_t end = FPos + 1;
            while (end < FText.size() && ((FText[end] >= '0' && FText[end] <= '9') || FText[end] == '.' ||
                                          FText[end] == 'e' || FText[end] == 'E' ||
                                          ((FText[end] == '-' || FText[end] == '+') &&
                                           (FText[end - 1] == 'e' || FText[end - 1] == 'E'))))
                ++end;
            tok.kind = TTok::Number;
            tok.text = FText.substr(FPos, end - FPos);
            FPos = end;
            return true;
        }
        if (IsIdentByte(static_cast<unsigned char>(c))) {
            size_t end = FPos;
            while (end < FText.size() && IsIdentByte(static_cast<unsigned char>(FText[end])))
                ++end;
            tok.text = FText.substr(FPos, end - FPos);
            FPos = end;
            const std::string lower = LowerAscii(tok.text);
            // true and false become the numbers 1 and 0 so they can be compared with numeric
            // columns as well as boolean ones.
            if (lower == "true" || lower == "false") {
                tok.kind = TTok::Number;
                tok.text = lower == "true" ? "1" : "0";
                return true;
            }
            // Keywords are matched case-insensitively; any other word is a column name, so a
            // column named "and" has to be bracketed.
            tok.kind = lower == "and"    ? TTok::And
                       : lower == "or"   ? TTok::Or
                       : lower == "like" ? TTok::Like
                       : lower == "null" ? TTok::Null
                                         : TTok::Ident;
            return true;
        }
        error = std::string("unexpected character '") + c + "' in filter";
        return false;
    }

private:
    const std::string& FText;
    size_t FPos = 0;
};

// '*' and '%' stand for any run of characters, '_' and '?' for one byte.
bool WildcardMatch(std::string_view text, std::string_view pattern) {
    // On a mismatch the last star takes one more text byte and matching restarts just after it.
    // For "abcd" against "a%d", % skips "b" and then "c" before "d" matches. '_' and '?' match
    // single bytes, so a multibyte UTF-8 character needs one of them for each of its bytes.
    size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == text[t] || pattern[p] == '_' || pattern[p] == '?')) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern may match nothing, so "ab" matches "ab%".
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%'))
        ++p;
    return p == pattern.size();
}

template <typename T> bool Compare(const T& a, const T& b, TCmp op) {
    switch (op) {
    case TCmp::Eq:
        return a == b;
    case TCmp::Ne:
        return a != b;
    case TCmp::Lt:
        return a < b;
    case TCmp::Gt:
        return a > b;
    case TCmp::Le:
        return a <= b;
    case TCmp::Ge:
        return a >= b;
    case TCmp::Like:
        // BindLiteral always puts a like node in the text domain, and that branch uses
        // WildcardMatch, so this case is never reached.
        return false;
    }
    return false;
}

} // namespace

struct TRecordFilter::TNode {
    enum class TKind { And, Or, Compare } kind = TKind::Compare;
    // A run of "and" (or "or") terms is one node with many children, so a long
    // filter neither nests deep nor is freed and evaluated through deep recursion.
    std::vector<std::unique_ptr<TNode>> children;
    // A comparison of one field with a constant.
    int field = -1;
    // op is Like only in the text domain, and Eq or Ne only when literalNull is set.
    TCmp op = TCmp::Eq;
    bool literalNull = false;
    enum class TDomain { Number, Text, Boolean } domain = TDomain::Text;
    double number = 0;
    std::string text; // lowered
    bool boolean = false;

    // And and Or children are tried left to right and stop at the first one that settles the
    // result. field indexes row with no bounds check, so the row must have at least as many values
    // as the field list the filter was compiled with.
    bool Eval(const std::vector<TVariant>& row) const {
        if (kind == TKind::And) {
            for (const auto& child : children)
                if (!child->Eval(row))
                    return false;
            return true;
        }
        if (kind == TKind::Or) {
            for (const auto& child : children)
                if (child->Eval(row))
                    return true;
            return false;
        }
        const TVariant& v = row[static_cast<size_t>(field)];
        const bool isNull = v.IsEmptyOrNull();
        // "= null" and "<> null" test for Empty or Null; the parser admits no other operator with
        // null.
        if (literalNull)
            return op == TCmp::Eq ? isNull : (op == TCmp::Ne ? !isNull : false);
        // A null value fails every comparison with a constant, <> included, so "[X] <> 5" drops
        // rows where X is null.
        if (isNull)
            return false;
        switch (domain) {
        case TDomain::Number: {
            double d;
            // A value that cannot convert to the node's domain makes the test false rather than
            // raising an error.
            if (!v.TryAsFloat(d))
                return false;
            return Compare(d, number, op);
        }
        case TDomain::Boolean: {
            bool b;
            if (!v.TryAsBoolean(b))
                return false;
            return Compare(b, boolean, op);
        }
        case TDomain::Text: {
            // Both sides are lowered by LowerAscii, so 'ABC' = 'abc' holds; ordering is then byte
            // by byte.
            const std::string value = LowerAscii(v.AsString());
            if (op == TCmp::Like)
                return WildcardMatch(value, text);
            return Compare(value, text, op);
        }
        }
        return false;
    }
};

namespace {

// Grammar: or := and {or and}; and := primary {and primary}; primary := ( or ) | column op
// literal. FTok holds the current token: each method starts on its first token and leaves FTok on
// the token after what it consumed.
class TParser {
public:
    using TNode = TRecordFilter::TNode;

    TParser(const std::string& text, const std::vector<TFieldDef>& fields, std::string& error)
        : FLexer(text), FFields(fields), FError(error) {}

    std::unique_ptr<TNode> Parse() {
        if (!Advance())
            return nullptr;
        auto node = ParseOr();
        if (!node)
            return nullptr;
        if (FTok.kind != TTok::End)
            return Fail("unexpected '" + FTok.text + "' in filter");
        return node;
    }

private:
    // The lexer writes its own errors straight into FError.
    bool Advance() { return FLexer.Next(FTok, FError); }

    // Only the first error is kept, so a lexer message already in FError is not overwritten by the
    // parse message that follows it.
    std::unique_ptr<TNode> Fail(std::string message) {
        if (FError.empty())
            FError = std::move(message);
        return nullptr;
    }

    std::unique_ptr<TNode> Join(TNode::TKind kind, std::unique_ptr<TNode> l, std::unique_ptr<TNode> r) {
        // A left node of the same kind takes the new child itself, so a and b and c becomes one
        // And node with three children; "(a and b) and c" is merged the same way, with the same
        // meaning.
        if (l->kind == kind) {
            l->children.push_back(std::move(r));
            return l;
        }
        auto node = std::make_unique<TNode>();
        node->kind = kind;
        node->children.push_back(std::move(l));
        node->children.push_back(std::move(r));
        return node;
    }

    std::unique_ptr<TNode> ParseOr() {
        auto left = ParseAnd();
        while (left && FTok.kind == TTok::Or) {
            if (!Advance())
                return nullptr;
            auto right = ParseAnd();
            if (!right)
                return nullptr;
            left = Join(TNode::TKind::Or, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<TNode> ParseAnd() {
        auto left = ParsePrimary();
        while (left && FTok.kind == TTok::And) {
            if (!Advance())
                return nullptr;
            auto right = ParsePrimary();
            if (!right)
                return nullptr;
            left = Join(TNode::TKind::And, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<TNode> ParsePrimary() {
        if (FTok.kind == TTok::LParen) {
            // Parentheses are the one way to nest; a filter never needs many.
            if (++FDepth > kMaxDepth)
                return Fail("parentheses nested too deep in filter");
            if (!Advance())
                return nullptr;
            auto inner = ParseOr();
            // Depth is decremented on the way out, so sibling groups do not add up: "(a=1) and
            // (b=2)" reaches depth 1 for each.
            --FDepth;
            if (!inner)
                return nullptr;
            if (FTok.kind != TTok::RParen)
                return Fail("missing ')' in filter");
            if (!Advance())
                return nullptr;
            return inner;
        }
        if (FTok.kind != TTok::Ident)
            return Fail(FTok.kind == TTok::End ? "filter ends too early"
                                               : "expected a column name in filter");
        const std::string column = FTok.text;
        int field = -1;
        // The column is found by case-insensitive name, and the first field of that name wins.
        for (size_t i = 0; i < FFields.size(); ++i)
            if (SameTextAscii(FFields[i].name, column)) {
                field = static_cast<int>(i);
                break;
            }
        if (field < 0)
            return Fail("unknown column '" + column + "' in filter");
        if (!Advance())
            return nullptr;
        TCmp op;
        if (FTok.kind == TTok::Like) {
            op = TCmp::Like;
        } else if (FTok.kind == TTok::Op) {
            static const std::pair<const char*, TCmp> ops[] = {{"=", TCmp::Eq},  {"<>", TCmp::Ne},
                                                               {"<", TCmp::Lt},  {">", TCmp::Gt},
                                                               {"<=", TCmp::Le}, {">=", TCmp::Ge}};
            op = TCmp::Eq;
            bool known = false;
            // Every entry is checked, but the operator strings are distinct, so at most one can
            // match.
            for (const auto& [text, cmp] : ops)
                if (FTok.text == text) {
                    op = cmp;
                    known = true;
                }
            if (!known)
                return Fail("unknown operator '" + FTok.text + "' in filter");
        } else {
            return Fail("expected an operator after '" + column + "' in filter");
        }
        if (!Advance())
            return nullptr;
        auto node = std::make_unique<TNode>();
        node->field = field;
        node->op = op;
        // BindLiteral reads the literal from the current token; the Advance after it steps past
        // that literal.
        if (!BindLiteral(*node, FFields[static_cast<size_t>(field)]))
            return nullptr;
        if (!Advance())
            return nullptr;
        return node;
    }

    // Converts the constant to the column's domain once, so rows compare cheaply.
    bool BindLiteral(TNode& node, const TFieldDef& def) {
        const TToken& lit = FTok;
        if (lit.kind == TTok::Null) {
            if (node.op != TCmp::Eq && node.op != TCmp::Ne) {
                Fail("null can only be compared with = or <>");
                return false;
            }
            node.literalNull = true;
            return true;
        }
        // Only a constant may follow the operator, so comparing one column with another ("[A] =
        // [B]") is refused here.
        if (lit.kind != TTok::Number && lit.kind != TTok::Text && lit.kind != TTok::Date) {
            Fail("expected a value after the operator in filter");
            return false;
        }
        // Like always compares text, whatever the column type: a number column is matched through
        // its string form against the lowered pattern.
        if (node.op == TCmp::Like) {
            if (lit.kind != TTok::Text) {
                Fail("like needs a 'quoted' pattern");
                return false;
            }
            node.domain = TNode::TDomain::Text;
            node.text = LowerAscii(lit.text);
            return true;
        }
        const TVariant literal(lit.text);
        if (IsIntegerField(def.type) || IsFloatField(def.type) || IsDateTimeField(def.type)) {
            node.domain = TNode::TDomain::Number;
            // For a date column a '#…#' or quoted literal is read as a date-time, while a bare
            // number is taken as a float and compared with the value's float form.
            const bool ok = IsDateTimeField(def.type) && lit.kind != TTok::Number
                                ? literal.TryAsDateTime(node.number)
                                : literal.TryAsFloat(node.number);
            if (!ok) {
                Fail("'" + lit.text + "' does not compare with the column " + def.name);
                return false;
            }
            return true;
        }
        if (def.type == TFieldType::ftBoolean) {
            node.domain = TNode::TDomain::Boolean;
            if (!literal.TryAsBoolean(node.boolean)) {
                Fail("'" + lit.text + "' does not compare with the column " + def.name);
                return false;
            }
            return true;
        }
        // Every other type, GUIDs and bytes included, compares as lowered text. A number literal
        // against a text column therefore compares as text: a value of "10" is < 9, because "10"
        // sorts before "9".
        node.domain = TNode::TDomain::Text;
        node.text = LowerAscii(lit.text);
        return true;
    }

    TLexer FLexer;
    const std::vector<TFieldDef>& FFields;
    std::string& FError;
    int FDepth = 0;
    static constexpr int kMaxDepth = 100;
    TToken FTok;
};

} // namespace

TRecordFilter::~TRecordFilter() = default;

std::unique_ptr<TRecordFilter>
TRecordFilter::Compile(const std::string& text, const std::vector<TFieldDef>& fields, std::string& error) {
    error.clear();
    std::unique_ptr<TRecordFilter> filter(new TRecordFilter);
    // Blank text yields a filter with no tree, which Matches accepts for every row.
    if (Trim(text).empty())
        return filter;
    TParser parser(text, fields, error);
    filter->FRoot = parser.Parse();
    if (!filter->FRoot) {
        // A parse can fail without a message, so a generic one is set; on failure no filter is
        // returned at all.
        if (error.empty())
            error = "invalid filter";
        return nullptr;
    }
    return filter;
}

bool TRecordFilter::Matches(const std::vector<TVariant>& row) const {
    // A filter without a tree matches every row.
    return !FRoot || FRoot->Eval(row);
}

} // namespace talvex
