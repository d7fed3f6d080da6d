#pragma once

#include <memory>
#include <string>

#include "datatypes.h"
#include "datetime.h"
#include "recordset.h"
#include "variant.h"

namespace talvex {

// Static helpers shared by the whole system; never instantiated.
class TSWSystem {
public:
    TSWSystem() = delete;

    // The application directory with a trailing "/": what ships with the program. The
    // executable's directory, or <prefix>/share/talvexredo/ for a program installed in
    // <prefix>/bin, unless SetAppPath has pointed it elsewhere (tests do).
    static std::string GetAppPath();
    static void SetAppPath(const std::string& path); // empty restores the executable's directory
    // Where the program writes for its user: run logs, the cache, the dictionaries it
    // keeps in step. The application directory while it can be written and is not the
    // installed share; else $XDG_DATA_HOME/talvexredo/ (~/.local/share/talvexredo/).
    static std::string GetDataPath();
    // Where the settings live: the application directory as above, else
    // $XDG_CONFIG_HOME/talvexredo/ (~/.config/talvexredo/).
    static std::string GetConfigPath();
    // What may be thrown away (downloaded files): as above, else $XDG_CACHE_HOME/talvexredo/.
    static std::string GetCachePath();
    // What the program keeps of its own doing (run logs): as above, else $XDG_STATE_HOME/talvexredo/.
    static std::string GetStatePath();
    // A file of the application directory that the program rewrites, at its place under the
    // data path, copied there from the shipped one the first time.
    static std::string WritableCopy(const std::string& relativePath);

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; empty if no randomness is to be had.
    static std::string GetGUID();

    // A missing file gives a set that is not open; a file that does not load gives null.
    static std::unique_ptr<TRecordSet> BuildDataStruct(const std::string& fileName);

    // The current row's value; a missing set, field or row and a null value all read as empty.
    static TVariant GetFieldValue(const TRecordSet* data, const std::string& fieldName);
    // Writes through a read-only mark (clearing it) and puts a browsing set into edit.
    static bool SetFieldValue(TRecordSet* data, const std::string& fieldName, const TVariant& value);
    // Copies one value as trimmed text, converted to the destination field's kind.
    // False, with nothing written, for a non-empty text that is no date going into a date field.
    static bool CloneFieldValue(const TRecordSet* srcData, TRecordSet* dstData, const std::string& srcField,
                                const std::string& dstField);
    // The value CloneFieldValue writes for a trimmed text into a field of the type; false when a
    // non-empty text is no readable date and the field holds dates.
    static bool CloneConversion(const std::string& text, TFieldType type, TVariant& value);
    // Recognises a date in free text such as 2012年5月3日, 2012.05.03 or 出生 2012/5/3.
    static TDateTime ValidateDateTime(const std::string& sTime, TDateTime defaultTime);
};

} // namespace talvex
