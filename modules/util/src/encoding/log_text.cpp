#include "util/encoding/log_text.h"

#include <cstddef>
#include <cstdint>

namespace Quillane {
namespace Util {

namespace {

const char kHex[] = "0123456789abcdef";

void appendByteEscape(std::string& out, uint8_t byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

void appendCodePointEscape(std::string& out, uint32_t codePoint) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codePoint >> shift) & 0xF];
}

bool inRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at `at`, or 0 when the bytes there are not one (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing
// above U+10FFFF).
size_t sequenceLength(std::string_view text, size_t at) {
    const size_t left = text.size() - at;
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[at + k]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint8_t secondLow = 0x80, secondHigh = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        // E0 needs a second byte of A0 or more to rule out overlong forms; ED stops at 9F to rule
        // out surrogates.
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        // F0 rules out overlong four-byte forms, and F4 keeps the result at or below U+10FFFF.
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (left < length || !inRange(byte(1), secondLow, secondHigh)) return 0;
    for (size_t k = 2; k < length; ++k)
        if (!inRange(byte(k), 0x80, 0xBF)) return 0;
    return length;
}

uint32_t decode(std::string_view text, size_t at, size_t length) {
    static const uint8_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    // For C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t codePoint = static_cast<uint8_t>(text[at]) & kLeadMask[length];
    for (size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (static_cast<uint8_t>(text[at + k]) & 0x3F);
    return codePoint;
}

bool isLineOrControl(uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029;
}

}  // namespace

std::string logText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<uint8_t>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                appendByteEscape(out, byte);
            else if (byte == '\\')
                out += "\\\\";
            else
                out += static_cast<char>(byte);
            ++at;
            continue;
        }
        const size_t length = sequenceLength(text, at);
        if (length == 0) {
            appendByteEscape(out, byte);
            ++at;
            continue;
        }
        const uint32_t codePoint = decode(text, at, length);
        if (isLineOrControl(codePoint))
            appendCodePointEscape(out, codePoint);
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace Util
}  // namespace Quillane
