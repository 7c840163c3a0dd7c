// The reply text of a device's web server: the body split at any point must give the same text as the whole
// body, and the text never holds a line break.
#include "web/http_body.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t split = data[0] % size;
    std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    split = split < body.size() ? split : body.size();

    std::string whole = ks::web::HttpReplyText(body);
    ks::web::HttpBodyText pieces;
    pieces.Append(body.substr(0, split));
    pieces.Append(body.substr(split));
    if (pieces.Finish() != whole || whole.find('\n') != std::string::npos || whole.size() > body.size()) {
        __builtin_trap();
    }
    return 0;
}
