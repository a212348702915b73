// Caller text rendered for a log line: what is escaped and what is kept.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/encoding/log_text.h"

using Quillane::Util::logText;

TEST(LogText, Escapes) {
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"people_2024", "people_2024"},
        {"a b \"quoted\" {} %s", "a b \"quoted\" {} %s"},  // printable ASCII is kept
        {"a\nforged line", "a\\x0aforged line"},
        {"cr\rlf\n tab\t", "cr\\x0dlf\\x0a tab\\x09"},
        {"nul\0end"s, "nul\\x00end"},
        {"\x1b[31mred", "\\x1b[31mred"},                  // a terminal's escape sequence
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},              // C0 ends and DEL
        {"back\\slash", "back\\\\slash"},                 // doubled, so "\x0a" itself is unambiguous
        {"\\x0a", "\\\\x0a"},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},  // UTF-8 kept
        {"\xc2\x85next \xc2\x9b", "\\u0085next \\u009b"},  // C1 controls (NEL, CSI)
        {"\xe2\x80\xa8line\xe2\x80\xa9", "\\u2028line\\u2029"},
        {"\xc2\xa0nbsp \xc2\xa0", "\xc2\xa0nbsp \xc2\xa0"},  // U+00A0 is no control
        {"caf\xe9", "caf\\xe9"},                          // Latin-1, not UTF-8
        {"\x80\xbf", "\\x80\\xbf"},                       // stray continuation bytes
        {"\xc3", "\\xc3"},                                // truncated at the end
        {"\xe6\x97x", "\\xe6\\x97x"},                     // truncated before ASCII
        {"\xc0\x8a", "\\xc0\\x8a"},                       // overlong line feed
        {"\xe0\x80\x8a", "\\xe0\\x80\\x8a"},              // overlong, three bytes
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},              // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},      // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},
        {"\xed\x9f\xbf\xf4\x8f\xbf\xbf", "\xed\x9f\xbf\xf4\x8f\xbf\xbf"},  // U+D7FF, U+10FFFF
    };
    for (const auto& [text, rendered] : cases) EXPECT_EQ(logText(text), rendered) << rendered;
}

// Every byte value alone and after a lead byte: the rendering never holds a
// byte that could end or rewrite a line, and distinct texts stay distinct.
TEST(LogText, NoControlByteSurvivesAndRenderingsDiffer) {
    std::set<std::string> renderings;
    size_t texts = 0;
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            std::string text(1, static_cast<char>(first));
            if (second >= 0) text += static_cast<char>(second);
            const std::string rendered = logText(text);
            for (unsigned char c : rendered) ASSERT_FALSE(c < 0x20 || c == 0x7f) << rendered;
            renderings.insert(rendered);
            ++texts;
        }
    }
    EXPECT_EQ(renderings.size(), texts);
}
