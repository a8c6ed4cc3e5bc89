#include "platform/text/legacy_text.h"

#include <gtest/gtest.h>

using namespace pl::text;

TEST(LegacyText, Utf8StaysWindows1252IsConverted) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xEF\xBB\xBFwith bom", "with bom"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                        // valid UTF-8
        {"caf\xE9", "caf\xC3\xA9"},                            // Windows-1252 e acute
        {"\x80 \x9C \x81", "\xE2\x82\xAC \xC5\x93 \xC2\x81"},  // euro, oe, unassigned byte
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                      // an overlong form is not UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},      // nor is a surrogate
        // UTF-16 after its byte-order mark, either order; a pair gives one code point; an
        // unpaired surrogate and a last odd byte become U+FFFD.
        {std::string("\xFF\xFE" "c\0a\0f\0\xE9\0\r\0\n\0", 14), "caf\xC3\xA9\r\n"},
        {std::string("\xFE\xFF" "\0c\0a\0f\0\xE9", 10), "caf\xC3\xA9"},
        {std::string("\xFF\xFE" "\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE" "\x00\xDCx\0y", 7), "\xEF\xBF\xBDx\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeText(c.in), c.out) << c.in;
    EXPECT_EQ(firstChars("a\xC3\xA9z", 2), "a\xC3\xA9");
    EXPECT_EQ(firstChars("ab", 5), "ab");
}
