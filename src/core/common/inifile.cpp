/*
 * Reads and rewrites an INI file line by line. Load reads the file fresh on every call and splits
 * it into lines, keeping each line's raw bytes and its own line end beside a UTF-8 copy used for
 * matching. The readers search the UTF-8 copies for the first section of a name and the first key
 * in it. WriteString replaces or inserts one line in both lists, then joins the raw bytes and ends
 * back into the file. The encoding is guessed from the byte-order mark and a census of the body,
 * and a file judged Unknown is refused for writing.
 */
#include "inifile.h"

#include "fileutil.h"
#include "textcodec.h"
#include "variant.h"

namespace talvex {

namespace {

// After trimming, a section line starts with '['; anything after the first ']' is ignored, so
// "[Main] ; note" names Main, and a lone "[" fails the size check.
bool SectionName(const std::string& line, std::string& name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    const size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// Lines starting with ';', '#' or '[' are never keys. The key ends at the first '=', so a value
// may itself hold '=', and one pair of matching quotes is stripped: key = "a b" gives a b. A line
// with an empty key is rejected.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(std::string_view(t).substr(0, eq));
    value = Trim(std::string_view(t).substr(eq + 1));
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
    return !key.empty();
}

} // namespace

TIniFile::TIniFile(std::string path) : FPath(std::move(path)) {}

// A missing or unreadable file gives empty content with exists false and the encoding left at its
// default Gbk, so the first write creates a GBK file.
TIniFile::TContent TIniFile::Load() const {
    TContent content;
    std::string bytes;
    if (!ReadWholeFile(FPath, bytes))
        return content;
    content.exists = true;
    size_t markLength = 0;
    const TByteOrderMark bom = DetectBom(bytes, &markLength);
    if (bom == TByteOrderMark::Utf16LE || bom == TByteOrderMark::Utf16BE) {
        // Read whole; written lines could not keep their bytes, so the file is not written.
        content.encoding = TEncoding::Unknown;
        const std::string text = DecodeTextFile(bytes);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            // Only a trailing '\r' is dropped here; the decoded line is stored as its own raw
            // copy, and every line gets "\n" whatever end it had.
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            content.lines.push_back(line);
            content.raw.push_back(line);
            content.ends.push_back("\n");
            start = end + 1;
        }
        return content;
    }
    content.mark = bytes.substr(0, markLength);
    const std::string_view body = std::string_view(bytes).substr(markLength);
    size_t multibyte = 0, invalid = 0;
    Utf8Census(body, multibyte, invalid);
    // The choice runs in order: a UTF-8 mark, or multibyte sequences with no invalid bytes, means
    // UTF-8. Pure ASCII is taken as GBK. Mostly valid UTF-8, say 10 multibyte against 1 invalid,
    // stays UTF-8. Anything else is GBK if IsPlausibleGbk accepts it, otherwise Unknown.
    if (bom == TByteOrderMark::Utf8 || (invalid == 0 && multibyte > 0))
        content.encoding = TEncoding::Utf8;
    else if (invalid == 0)
        content.encoding = TEncoding::Gbk; // plain ASCII: lines added later go in GBK
    else if (multibyte > 0 && multibyte >= invalid)
        content.encoding = TEncoding::Utf8; // UTF-8 with a stray byte or two
    else if (IsPlausibleGbk(body))
        content.encoding = TEncoding::Gbk;
    else
        content.encoding = TEncoding::Unknown;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        const bool ended = end != std::string_view::npos;
        if (!ended)
            end = body.size();
        std::string line(body.substr(start, end - start));
        std::string lineEnd = ended ? "\n" : "";
        // A CR before the LF moves into the line end, so raw holds only the line's bytes and the
        // "\r\n" is written back unchanged.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            lineEnd.insert(0, "\r");
        }
        // One CRLF line anywhere is enough for every added line to end in CRLF.
        if (lineEnd == "\r\n")
            content.eol = "\r\n";
        // Every line gets a UTF-8 copy for matching. GBK files go through GbkToUtf8. UTF-8 files,
        // and lines of an Unknown file that are valid UTF-8, go through RepairUtf8. Any other line
        // of an Unknown file is read as GBK.
        content.lines.push_back(content.encoding == TEncoding::Gbk                         ? GbkToUtf8(line)
                                : content.encoding == TEncoding::Utf8 || IsValidUtf8(line) ? RepairUtf8(line)
                                                                                           : GbkToUtf8(line));
        content.raw.push_back(std::move(line));
        content.ends.push_back(std::move(lineEnd));
        start = end + 1;
    }
    return content;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    const TContent content = Load();
    bool inSection = false, seenSection = false;
    for (const std::string& line : content.lines) {
        std::string name, k, v;
        // Once the matching section has been entered, the next header ends the search, so only
        // keys up to that header are seen.
        if (SectionName(line, name)) {
            // Only the first section of a name counts.
            if (inSection)
                break;
            inSection = !seenSection && SameTextAscii(name, section);
            seenSection = seenSection || inSection;
        } else if (inSection && KeyValue(line, k, v) && SameTextAscii(k, key)) {
            return v;
        }
    }
    return def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    const std::string text = ReadString(section, key, "");
    int64_t value;
    // A "0x" or "0X" prefix is read as hexadecimal, so "0x1F" gives 31; any exception from stoll
    // returns def.
    if (text.size() > 2 && (text[0] == '0') && (text[1] == 'x' || text[1] == 'X')) {
        try {
            return static_cast<int>(std::stoll(text.substr(2), nullptr, 16));
        } catch (...) {
            return def;
        }
    }
    // Decimal text outside the 32-bit range, such as "3000000000", gives def rather than a
    // truncated value.
    if (!TryParseInteger(text, value) || value < INT32_MIN || value > INT32_MAX)
        return def;
    return static_cast<int>(value);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    // The default goes through as 1 or 0, so a missing key or text that ReadInteger cannot read
    // returns def unchanged.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TContent content = Load();
    // Writing an Unknown file could not put lines back in their original bytes, so the file is
    // left untouched and the reason is kept for GetLastError.
    if (content.encoding == TEncoding::Unknown) {
        FLastError = "配置文件的编码无法识别，未作修改";
        return false;
    }
    const std::string newLine = key + "=" + value;
    // The new line has no spaces around '='; for a GBK file its raw form is converted so that it
    // matches the rest of the file.
    const std::string newRaw = content.encoding == TEncoding::Utf8 ? newLine : Utf8ToGbk(newLine);
    // Puts a line before position at, ending the line before it if that had no end.
    const auto insert = [&](size_t at, const std::string& line, const std::string& raw) {
        if (at > 0 && content.ends[at - 1].empty())
            content.ends[at - 1] = content.eol;
        content.lines.insert(content.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
        content.raw.insert(content.raw.begin() + static_cast<std::ptrdiff_t>(at), raw);
        content.ends.insert(content.ends.begin() + static_cast<std::ptrdiff_t>(at), content.eol);
    };
    // lastContent follows the last non-blank line of the matched section, so a new key goes right
    // after it and not after the blank lines before the next header. For [A], x=1, a blank line
    // and then [B], the key is inserted at index 2, before the blank.
    int sectionLine = -1, lastContent = -1;
    bool written = false;
    for (size_t i = 0; i < content.lines.size(); ++i) {
        std::string name, k, v;
        if (SectionName(content.lines[i], name)) {
            // The scan stops at the header after the matched section, so a later section with the
            // same name is never changed, just as ReadString never reads it.
            if (sectionLine >= 0)
                break;
            if (SameTextAscii(name, section)) {
                sectionLine = static_cast<int>(i);
                lastContent = sectionLine;
            }
        } else if (sectionLine >= 0) {
            if (KeyValue(content.lines[i], k, v) && SameTextAscii(k, key)) {
                // The key line is replaced in both lists while its entry in ends stays, so the
                // line keeps its own line end.
                content.lines[i] = newLine;
                content.raw[i] = newRaw;
                written = true;
                break;
            }
            if (!Trim(content.lines[i]).empty())
                lastContent = static_cast<int>(i);
        }
    }
    if (!written) {
        if (sectionLine >= 0) {
            insert(static_cast<size_t>(lastContent + 1), newLine, newRaw);
        } else {
            // A missing section is appended at the end: a blank line first if the last line has
            // text, then the header, then the key.
            if (!content.lines.empty() && !Trim(content.lines.back()).empty())
                insert(content.lines.size(), "", "");
            insert(content.lines.size(), "[" + section + "]",
                   content.encoding == TEncoding::Utf8 ? "[" + section + "]"
                                                       : Utf8ToGbk("[" + section + "]"));
            insert(content.lines.size(), newLine, newRaw);
        }
    }
    // The file is rebuilt from the kept mark, then each raw line followed by its own end, so every
    // untouched line is written back byte for byte.
    std::string bytes = content.mark;
    for (size_t i = 0; i < content.raw.size(); ++i) {
        bytes += content.raw[i];
        bytes += content.ends[i];
    }
    // Mode 0600 only reaches a file created by this write; WriteFileReplacing keeps the mode of an
    // existing file.
    return WriteFileReplacing(FPath, bytes, 0600, FLastError);
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

} // namespace talvex
