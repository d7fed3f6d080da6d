/*
 * Locates the program's shipped and per-user folders, makes random identifiers, and moves values
 * between record-set fields with type conversion and date parsing. The application folder comes
 * from a SetAppPath override or from the running executable. Each writable-folder getter prefers
 * that folder when it can be written and is not the installed share; otherwise it uses an XDG
 * folder under the user's home. The field helpers treat a missing set, a missing field or a null
 * value as empty, and text bound for typed fields goes through CloneConversion.
 */
#include "swsystem.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <mutex>
#include <unistd.h>

#include "cpointer.h"
#include "fileutil.h"
#include "notifier.h"
#include "regex.h"
#include "textcodec.h"

namespace talvex {

namespace {

std::mutex appPathMutex;
// Non-empty means SetAppPath chose the folder; the value keeps its trailing slash.
std::string appPathOverride;

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again.
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// A compiled pattern kept for the life of the process; patterns are fixed texts.
class TPattern {
public:
    explicit TPattern(const char* pattern) {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        // A pattern that fails to compile leaves FCode null, and Search then reports no match.
        FCode.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &errorCode,
                                  &errorOffset, nullptr));
    }

    bool Search(const std::string& subject, std::string& match) const {
        TRegexMatch found;
        if (!FCode || RegexSearch(FCode.get(), subject, 0, 0, nullptr, &found, false) <= 0)
            return false;
        match = subject.substr(found.start, found.end - found.start);
        return true;
    }

private:
    TPcreCode FCode;
};

TDateTime ConvertDate(const std::string& text, TDateTime fallback) {
    TDateTime result;
    return TryParseDateTime(text, result) ? result : fallback;
}

} // namespace

std::string TSWSystem::GetAppPath() {
    {
        std::lock_guard lock(appPathMutex);
        if (!appPathOverride.empty())
            return appPathOverride;
    }
    char buf[4096];
    // readlink writes no terminating NUL, so n bounds the string; one byte of buf is kept spare.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string exe(buf, static_cast<size_t>(n));
    const std::string dir = WithSlash(exe.substr(0, exe.rfind('/')));
    // Installed: <prefix>/bin/talvexredo with its data in <prefix>/share/talvexredo.
    if (std::string_view(dir).ends_with("/bin/")) {
        // For /usr/local/bin/, the size minus 4 drops "bin/", giving /usr/local/share/talvexredo/.
        // That folder is used only when it holds a template folder.
        const std::string share = dir.substr(0, dir.size() - 4) + "share/talvexredo/";
        if (std::filesystem::is_directory(share + "template"))
            return share;
    }
    return dir;
}

void TSWSystem::SetAppPath(const std::string& path) {
    std::lock_guard lock(appPathMutex);
    appPathOverride = path.empty() ? std::string() : WithSlash(path);
}

namespace {

// The application directory when the program may write beside what it ships, else empty.
std::string OwnFolderIfWritable() {
    const std::string app = TSWSystem::GetAppPath();
    const bool installedShare = std::string_view(app).ends_with("/share/talvexredo/");
    return !installedShare && ::access(app.c_str(), W_OK) == 0 ? app : std::string();
}

// $<variable>/talvexredo/, or ~/<fallback>/talvexredo/; made private to the user when missing.
std::string UserFolder(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    const char* home = std::getenv("HOME");
    // A relative XDG value is ignored, and an unset or empty HOME falls back to /tmp.
    const std::string base =
        xdg && *xdg == '/' ? std::string(xdg) : std::string(home && *home ? home : "/tmp") + "/" + fallback;
    const std::string dir = WithSlash(base) + "talvexredo/";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        // Errors are ignored, so the path is returned even when it could not be made. Only the
        // last folder is set to 0700; parents created here keep the default mode.
        std::filesystem::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700); // it holds the remembered sign-in
    }
    return dir;
}

} // namespace

std::string TSWSystem::GetDataPath() {
    const std::string own = OwnFolderIfWritable();
    return own.empty() ? UserFolder("XDG_DATA_HOME", ".local/share") : own;
}

std::string TSWSystem::GetCachePath() {
    const std::string own = OwnFolderIfWritable();
    return own.empty() ? UserFolder("XDG_CACHE_HOME", ".cache") : own;
}

std::string TSWSystem::GetStatePath() {
    const std::string own = OwnFolderIfWritable();
    return own.empty() ? UserFolder("XDG_STATE_HOME", ".local/state") : own;
}

std::string TSWSystem::GetConfigPath() {
    const std::string own = OwnFolderIfWritable();
    return own.empty() ? UserFolder("XDG_CONFIG_HOME", ".config") : own;
}

std::string TSWSystem::WritableCopy(const std::string& relativePath) {
    const std::string target = GetDataPath() + relativePath;
    const std::string shipped = GetAppPath() + relativePath;
    std::error_code ec;
    // When the data folder is the application folder, the target is the shipped file itself and
    // nothing is copied. An existing copy is never overwritten.
    if (target != shipped && !std::filesystem::exists(target, ec) && std::filesystem::exists(shipped, ec)) {
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
        std::filesystem::copy_file(shipped, target, ec);
    }
    return target;
}

std::string TSWSystem::GetGUID() {
    unsigned char b[16];
    const TFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    size_t got = 0;
    // read may return fewer bytes than asked, so the loop runs until all 16 arrive. End of file or
    // an error stops it, and the result is empty.
    while (got < sizeof b) {
        const ssize_t n = ::read(fd.Get(), b + got, sizeof b - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != sizeof b)
        return {};
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    char out[40];
    std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

std::unique_ptr<TRecordSet> TSWSystem::BuildDataStruct(const std::string& fileName) {
    auto data = std::make_unique<TRecordSet>();
    if (!FileExists(fileName))
        return data;
    data->SetLockType(TLockType::ltBatchOptimistic);
    if (!data->LoadFromFile(fileName))
        return nullptr;
    return data;
}

TVariant TSWSystem::GetFieldValue(const TRecordSet* data, const std::string& fieldName) {
    if (!data || !data->Active())
        return {};
    const int index = data->FieldIndex(fieldName);
    if (index < 0)
        return {};
    TVariant value = data->GetValue(index);
    // A null database value becomes an empty TVariant, so callers see only one kind of empty.
    return value.IsNull() ? TVariant() : value;
}

bool TSWSystem::SetFieldValue(TRecordSet* data, const std::string& fieldName, const TVariant& value) {
    if (!data || !data->Active() || !data->HasField(fieldName))
        return false;
    // The read-only mark stays cleared after the write; it is not restored.
    data->SetFieldReadOnly(fieldName, false);
    const bool written =
        (data->State() != TDataSetState::dsBrowse || data->Edit()) && data->SetValue(fieldName, value);
    if (!written) {
        // A failed write is shown to the user with the field name and value, and false is
        // returned.
        Notifier().ShowMessage("fieldname:" + fieldName + ",fieldvalue:" + value.AsString(),
                               TMessageIcon::Information, "");
        return false;
    }
    return true;
}

bool TSWSystem::CloneFieldValue(const TRecordSet* srcData, TRecordSet* dstData, const std::string& srcField,
                                const std::string& dstField) {
    if (!dstData)
        return false;
    const std::string text = Trim(GetFieldValue(srcData, srcField).AsString());
    const int index = dstData->FieldIndex(dstField);
    if (index < 0) {
        SetFieldValue(dstData, dstField, text);
        return true;
    }
    TVariant value;
    // An unreadable date is refused, not replaced by today's date.
    if (!CloneConversion(text, dstData->Field(index).type, value))
        return false;
    SetFieldValue(dstData, dstField, value);
    return true;
}

bool TSWSystem::CloneConversion(const std::string& text, TFieldType type, TVariant& value) {
    if (IsIntegerField(type)) {
        int64_t n;
        // Text that does not parse is written as -1 rather than refused; the float case below does
        // the same with -1.0.
        value = TryParseInteger(text, n) ? TVariant(n) : TVariant(int64_t{-1});
        return true;
    }
    if (IsFloatField(type)) {
        double d;
        value = TryParseFloat(text, d) ? TVariant(d) : TVariant(-1.0);
        return true;
    }
    if (IsDateTimeField(type)) {
        // An empty cell stays empty rather than becoming today's date.
        if (text.empty()) {
            value = TVariant::Null();
            return true;
        }
        TDateTime date = 0;
        // Slashes and dots become dashes first, so 2012/5/3 and 2012.5.3 both parse as 2012-5-3.
        if (!TryParseDateTime(ReplaceAll(ReplaceAll(text, "/", "-"), ".", "-"), date))
            return false;
        value = TVariant::FromDateTime(date);
        return true;
    }
    value = TVariant(text);
    return true;
}

TDateTime TSWSystem::ValidateDateTime(const std::string& sTime, TDateTime defaultTime) {
    // Compiled once per process, on first use. C++ runs this static initialisation only once, even
    // with several threads.
    static const TPattern fullDate(R"(\d{1,4}-\d{1,2}-\d{1,2})");
    static const TPattern yearMonth(R"(\d{1,4}-\d{1,2})");
    std::string text = ReplaceAll(sTime, " ", "");
    // Spaces are dropped and every separator becomes a dash: "2012年5月3日" turns into 2012-5-3-,
    // whose first match is 2012-5-3.
    for (const char* separator : {"\\", ".", "/", "年", "月", "日"})
        text = ReplaceAll(std::move(text), separator, "-");
    std::string match;
    // The full pattern is tried first, since the year-month pattern would also match the start of
    // a full date.
    if (fullDate.Search(text, match))
        return ConvertDate(match, defaultTime);
    // A year and month alone, such as 2012-05, gets day 1 appended.
    if (yearMonth.Search(text, match))
        return ConvertDate(match + "-1", defaultTime);
    // Neither pattern matched, so the cleaned text is parsed whole; anything that is not a date
    // yields defaultTime.
    return ConvertDate(text, defaultTime);
}

} // namespace talvex
