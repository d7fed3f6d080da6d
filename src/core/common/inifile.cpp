#include "inifile.h"

#include "fileutil.h"
#include "textcodec.h"
#include "variant.h"

namespace talvex {

namespace {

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

bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(std::string_view(t).substr(0, eq));
    value = Trim(std::string_view(t).substr(eq + 1));
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
    return !key.empty();
}

} // namespace

TIniFile::TIniFile(std::string path) : FPath(std::move(path)) {}

TIniFile::TContent TIniFile::Load() const {
    TContent content;
    std::string bytes;
    if (!ReadWholeFile(FPath, bytes))
        return content;
    content.exists = true;
    content.bom = DetectBom(bytes) == TByteOrderMark::Utf8;
    const std::string text = DecodeTextFile(bytes, &content.utf8);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            content.crlf = true;
        }
        if (end == text.size()) {
            if (!line.empty())
                content.lines.push_back(std::move(line));
            break;
        }
        content.lines.push_back(std::move(line));
        start = end + 1;
    }
    return content;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    const TContent content = Load();
    bool inSection = false, seenSection = false;
    for (const std::string& line : content.lines) {
        std::string name, k, v;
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
    if (text.size() > 2 && (text[0] == '0') && (text[1] == 'x' || text[1] == 'X')) {
        try {
            return static_cast<int>(std::stoll(text.substr(2), nullptr, 16));
        } catch (...) {
            return def;
        }
    }
    if (!TryParseInteger(text, value) || value < INT32_MIN || value > INT32_MAX)
        return def;
    return static_cast<int>(value);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    TContent content = Load();
    const std::string newLine = key + "=" + value;
    int sectionLine = -1, lastContent = -1;
    bool written = false;
    for (size_t i = 0; i < content.lines.size(); ++i) {
        std::string name, k, v;
        if (SectionName(content.lines[i], name)) {
            if (sectionLine >= 0)
                break;
            if (SameTextAscii(name, section)) {
                sectionLine = static_cast<int>(i);
                lastContent = sectionLine;
            }
        } else if (sectionLine >= 0) {
            if (KeyValue(content.lines[i], k, v) && SameTextAscii(k, key)) {
                content.lines[i] = newLine;
                written = true;
                break;
            }
            if (!Trim(content.lines[i]).empty())
                lastContent = static_cast<int>(i);
        }
    }
    if (!written) {
        if (sectionLine >= 0) {
            content.lines.insert(content.lines.begin() + lastContent + 1, newLine);
        } else {
            if (!content.lines.empty() && !Trim(content.lines.back()).empty())
                content.lines.emplace_back();
            content.lines.push_back("[" + section + "]");
            content.lines.push_back(newLine);
        }
    }
    std::string text;
    const char* eol = content.crlf ? "\r\n" : "\n";
    for (const std::string& line : content.lines) {
        text += line;
        text += eol;
    }
    std::string bytes = content.utf8 ? (content.bom ? "\xEF\xBB\xBF" : "") + text : Utf8ToGbk(text);
    if (!WriteFileReplacing(FPath, bytes, 0600, FLastError))
        return false;
    return true;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

} // namespace talvex
