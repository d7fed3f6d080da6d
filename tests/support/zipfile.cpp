/*
 * Writes a zip archive of named parts with libzip, truncating any file already at the path.
 */
#include "support/zipfile.h"

#include <cstdlib>
#include <cstring>

#include <zip.h>

namespace talvex::test {

bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto& [name, content] : parts) {
        // The extra byte keeps the allocation size above zero for empty content. Passing 1 as
        // freep hands ownership of the buffer to libzip.
        void* copy = std::malloc(content.size() + 1);
        std::memcpy(copy, content.data(), content.size());
        zip_source_t* source = zip_source_buffer(zip, copy, content.size(), 1);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // On a failure the archive is discarded, so zip_close never runs and no archive is
            // written.
            zip_discard(zip);
            return false;
        }
    }
    // libzip compresses the parts and writes the file only inside zip_close, so its result decides
    // success.
    return zip_close(zip) == 0;
}

} // namespace talvex::test
