/*
 * Reads a whole file into a string, failing when it cannot be opened or read, or would pass a byte
 * cap.
 */
#include "file_bytes.h"

#include <cstdio>
#include <memory>

namespace ks::model {

bool ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return false;
    }
    bytes.clear();
    char chunk[16384];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        // Fails as soon as the total would pass maxBytes, leaving the bytes read so far in
        // `bytes`.
        if (bytes.size() + n > maxBytes) {
            return false;
        }
        bytes.append(chunk, n);
    }
    // fread returns 0 on both end of file and error, so ferror tells them apart.
    return std::ferror(file.get()) == 0;
}

}  // namespace ks::model
