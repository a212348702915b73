// The two-letter text encoding: any text decodes to half its length, and
// the bytes encode back to the text wherever it held only "a" to "p".
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "util/encoding/ap_encoding.h"

QL_FUZZ_TARGET(ap_decode) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> bytes = Quillane::Util::apDecodeToVector(text);
    if (bytes.size() != size / 2) ql_fuzz::fault("decoded length is not half the text's");
    const std::string again = Quillane::Util::apEncodeToString(bytes.data(), bytes.size());
    const std::string even = text.substr(0, size / 2 * 2);
    if (even.find_first_not_of("abcdefghijklmnop") == std::string::npos && again != even)
        ql_fuzz::fault("a text of letters a to p does not round-trip");
    return 0;
}
