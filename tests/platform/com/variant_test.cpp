/*
 * Checks the value types of the COM layer: how a Variant converts to a declared type or to text,
 * how a by-reference Variant reaches the caller's variable, how a Guid is read and printed, and
 * how registry data survives its text form. The tests share no state. Conversions answer with an
 * HRESULT, so bad input is expected to give a code.
 */
#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace {

using namespace pl::com;

TEST(Variant, ConvertsToDeclaredTypes) {
    struct Case {
        Variant in;
        HRESULT hr;
        int32_t expected;
    };
    // `expected` counts only where `hr` is kOk. Halves go to the even neighbour, true reads as -1,
    // and text may carry blanks or an exponent. An empty Variant reads as 0, but an empty string
    // is a mismatch.
    const Case cases[] = {
        {Variant(int16_t(-7)), kOk, -7},
        {Variant(2.5), kOk, 2},  // half to even
        {Variant(3.5), kOk, 4},
        {Variant(-2.5f), kOk, -2},
        {Variant(true), kOk, -1},
        {Variant(" 12 "), kOk, 12},
        {Variant("1e3"), kOk, 1000},
        {Variant("12abc"), kTypeMismatch, 0},
        {Variant(""), kTypeMismatch, 0},
        {Variant(3e9), kOverflow, 0},
        {Variant(), kOk, 0},
    };
    for (const auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(c.in.get(v), c.hr) << c.in.toString();
        if (c.hr == kOk) {
            EXPECT_EQ(v, c.expected) << c.in.toString();
        }
    }
    // Each target has its own range: 40000 is above the 32767 of int16_t, and -1 is below the 0 of
    // uint8_t.
    int16_t s = 0;
    EXPECT_EQ(Variant(40000).get(s), kOverflow);
    uint8_t b = 0;
    EXPECT_EQ(Variant(-1).get(b), kOverflow);
    bool flag = false;
    ASSERT_EQ(Variant(int16_t(2)).get(flag), kOk);
    EXPECT_TRUE(flag);
    ASSERT_EQ(Variant("False").get(flag), kOk);
    EXPECT_FALSE(flag);
    EXPECT_EQ(Variant(int32_t(-12)).toString(), "-12");
    EXPECT_EQ(Variant(0.25).toString(), "0.25");
    // A float must print at its own precision; widened to double first, it could show as
    // 0.10000000149.
    EXPECT_EQ(Variant(0.1f).toString(), "0.1");
    EXPECT_EQ(Variant(0.1).toString(), "0.1");
    EXPECT_EQ(Variant(false).toString(), "False");
}

TEST(Variant, ByReferenceReadsAndWritesTheCallersVariable) {
    int32_t n = 5;
    Variant v = Variant::byRef(n);
    EXPECT_TRUE(v.isByRef());
    EXPECT_EQ(v.type(), VarType::I4);
    n = 6;
    EXPECT_EQ(v.toInt(), 6);
    ASSERT_EQ(v.writeBack(std::string("17")), kOk);
    EXPECT_EQ(n, 17);
    // Text that does not convert must leave the variable at 17.
    EXPECT_EQ(v.writeBack(std::string("x")), kTypeMismatch);
    EXPECT_EQ(n, 17);
    EXPECT_EQ(Variant(1).writeBack(5), kOk);  // by value: nothing to write
}

TEST(Guid, ParsesAndPrintsTheRegistryForm) {
    const auto g = Guid::parse("{da16078b-5007-4272-a508-c822ee9716af}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), "{DA16078B-5007-4272-A508-C822EE9716AF}");
    EXPECT_EQ(Guid::parse("DA16078B-5007-4272-A508-C822EE9716AF"), g);
    // Refused in turn: a digit short, a G among the hex digits, a plus in place of a dash.
    EXPECT_FALSE(Guid::parse("{DA16078B-5007-4272-A508-C822EE9716A}"));
    EXPECT_FALSE(Guid::parse("{DA16078B-5007-4272-A508-C822EE9716AG}"));
    EXPECT_FALSE(Guid::parse("{DA16078B+5007-4272-A508-C822EE9716AF}"));
    EXPECT_EQ(resultText(kSelfRegTypeLib), "0x80040200 (type library could not be registered)");
}

TEST(Registry, TextRoundTripsAndRejectsDamage) {
    RegistryData r;
    r.setValue("CLSID\\{X}", "", "a \"quoted\" \\ value\nnext");
    r.setValue("clsid\\{x}", "Name", "v");  // same key, any case
    r.createKey("Empty");
    const auto back = RegistryData::parse(r.serialize());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->serialize(), r.serialize());
    EXPECT_EQ(back->value("CLSID\\{X}"), "a \"quoted\" \\ value\nnext");
    EXPECT_EQ(back->value("CLSID\\{X}", "name"), "v");
    EXPECT_TRUE(back->hasKey("empty"));
    EXPECT_FALSE(RegistryData::parse("@=\"v\"\n"));
    EXPECT_FALSE(RegistryData::parse("[K]\n@=\"unterminated\n"));
    const auto trailing = RegistryData::parse("[K]\n@=\"v\" trailing\n");
    EXPECT_FALSE(trailing);
    EXPECT_NE(trailing.text().find("line 2"), std::string::npos);
}

}  // namespace
