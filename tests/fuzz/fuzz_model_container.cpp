// A model container: decrypted or refused, never read or written outside
// its buffers.
#include <array>
#include <stdexcept>
#include <vector>

#include "fuzz_target.h"
#include "util/cryptography/model_crypto.h"

QL_FUZZ_TARGET(model_container) {
    static Quillane::Util::Cryptography::ModelCrypto crypto;
    // An exact copy, so that a read past the end is seen.
    std::vector<unsigned char> container(data, data + size);
    std::vector<uint8_t> out;
    std::array<uint8_t, 16> tag{};
    try {
        crypto.decryptBuffer(container.empty() ? nullptr : container.data(), static_cast<unsigned int>(size), out, tag);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (out.size() + Quillane::Util::Cryptography::ModelCrypto::kHeaderSize != size)
        ql_fuzz::fault("the decrypted file is not 40 bytes shorter than its container");
    return 0;
}
