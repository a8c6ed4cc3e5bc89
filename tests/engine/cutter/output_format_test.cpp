#include "engine/cutter/output_format.h"
#include "tests/engine/shell/dialog_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace pl::cutter;
using pl::settings::Key;

class OutputFormat : public ::testing::Test {
protected:
    pl::settings::SettingsFile ini() const { return pl::settings::SettingsFile(dir / "Skarvel.ini"); }
    void store(Key k, const char* v) { ASSERT_TRUE(ini().Write(k, v)); }
    pl::test::ScratchDir dir;
    pl::test::FakeWriter writer;
    pl::audio::LameSettings lame;
};

// The stored choice at start-up: what the writer gets and what the window then calls current.
// Unknown and lower-case names, and WMA without WMA support, are MP3 throughout.
TEST_F(OutputFormat, StartUpAppliesTheStoredChoice) {
    const struct {
        const char *format, *wmaSupport, *wmaNum;
        CutFormat current;
        std::vector<std::string> calls;  // format calls, the MP3 one by its first word
    } cases[] = {
        {"", "", "", CutFormat::Mp3, {"MP3Ex"}},
        {"mp3", "True", "", CutFormat::Mp3, {"MP3Ex"}},
        {"FLAC", "True", "", CutFormat::Mp3, {"MP3Ex"}},
        {"WAV", "", "", CutFormat::Wav, {"PCM 44100 2 16"}},
        {"OGG", "", "", CutFormat::Ogg, {"Ogg 44100 2 128 0 0 400"}},
        {"WMA", "True", "", CutFormat::Wma, {"WMA 39"}},
        {"WMA", "True", "12", CutFormat::Wma, {"WMA 39", "WMA 12"}},
        {"WMA", "True", "abc", CutFormat::Wma, {"WMA 39"}},
        {"WMA", "true", "12", CutFormat::Mp3, {"MP3Ex"}},
        {"WMA", "", "12", CutFormat::Mp3, {"MP3Ex"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "Skarvel.ini");
        if (*c.format) store(cutkey::Format, c.format);
        if (*c.wmaSupport) store(pl::settings::key::WmaSupport, c.wmaSupport);
        if (*c.wmaNum) store(pl::settings::key::WmaNum, c.wmaNum);
        writer.calls.clear();
        CutOutputFormat output;
        ASSERT_TRUE(output.Load(ini(), lame, writer)) << c.format;
        std::vector<std::string> calls;
        for (const auto& call : writer.calls) calls.push_back(call.rfind("MP3Ex", 0) == 0 ? "MP3Ex" : call);
        EXPECT_EQ(calls, c.calls) << c.format << " " << c.wmaSupport;
        EXPECT_EQ(output.Current(), c.current) << c.format << " " << c.wmaSupport;
        EXPECT_EQ(output.WmaSupport(), std::string(c.wmaSupport) == "True");
    }
    // A missing WMA switch is written as off.
    EXPECT_EQ(ini().Read(pl::settings::key::WmaSupport), "False");
}

TEST_F(OutputFormat, AChoiceIsStoredAndAppliedAtOnce) {
    CutOutputFormat output;
    ASSERT_TRUE(output.Load(ini(), lame, writer));
    ASSERT_TRUE(output.Choose(CutFormat::Ogg, ini(), lame, writer));
    EXPECT_EQ(ini().Read(cutkey::Format), "OGG");
    EXPECT_EQ(writer.last(), "Ogg 44100 2 128 0 0 400");
    EXPECT_EQ(CutFormatLine("Output : ", writer), "Output : desc Ogg 44100 2 128 0 0 400");

    // WMA cannot be chosen while it is switched off; nothing changes.
    EXPECT_FALSE(output.Choose(CutFormat::Wma, ini(), lame, writer));
    EXPECT_EQ(ini().Read(cutkey::Format), "OGG");
    EXPECT_EQ(output.Current(), CutFormat::Ogg);

    // A refused format says why in the format line instead of showing nothing.
    writer.accept = [](const std::string&) { return false; };
    EXPECT_FALSE(output.Choose(CutFormat::Wav, ini(), lame, writer));
    EXPECT_EQ(CutFormatLine("Output : ", writer), "Output : refused");
}

// Each step of the WMA profile box sets the writer and stores the number at once; a refused
// profile stores nothing.
TEST_F(OutputFormat, WmaProfileStepsApplyAndStoreAtOnce) {
    store(pl::settings::key::WmaNum, "12");
    EXPECT_EQ(CutWmaProfile(ini()), 12);
    ASSERT_EQ(ChooseWmaProfile(13, ini(), writer), pl::settings::Choice::Saved);
    EXPECT_EQ(writer.last(), "WMA 13");
    EXPECT_EQ(ini().Read(pl::settings::key::WmaNum), "13");
    writer.accept = [](const std::string&) { return false; };
    EXPECT_EQ(ChooseWmaProfile(60, ini(), writer), pl::settings::Choice::Refused);
    EXPECT_EQ(ini().Read(pl::settings::key::WmaNum), "13");
    store(pl::settings::key::WmaNum, "99");
    EXPECT_EQ(CutWmaProfile(ini()), 39);
}

TEST(CutFormatNames, NamesAndEndingsAgree) {
    for (CutFormat f : {CutFormat::Wav, CutFormat::Mp3, CutFormat::Ogg, CutFormat::Wma}) {
        EXPECT_EQ(CutFormatFromName(CutFormatName(f)), f);
        std::string lower = CutFormatName(f);
        for (char& c : lower) c = char(std::tolower(c));
        EXPECT_EQ(CutFormatExtension(f), lower);
    }
    EXPECT_EQ(CutFormatFromName("ogg"), CutFormat::Mp3);
}

}  // namespace
