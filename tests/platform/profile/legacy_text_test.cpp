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
    };
    for (const auto& c : cases) EXPECT_EQ(decodeText(c.in), c.out) << c.in;
    EXPECT_EQ(firstChars("a\xC3\xA9z", 2), "a\xC3\xA9");
    EXPECT_EQ(firstChars("ab", 5), "ab");
}
