// Real files through the road with the real components: inputs made by the ffmpeg command-line
// tool, the codec controls registered in a scratch registry and created by ProgID, the
// platform's reader, writer and tag objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/road/control_components.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/com/com.h"
#include "platform/com/host.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/tags/audio_tag.h"
#include "road_fakes.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace pl::road;
using namespace pl::road::test;

namespace {

bool ffmpeg(const std::string& args, const fs::path& out, const std::string& seconds = "3") {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"sine=frequency=440:duration=" +
                            seconds + "\" -ac 2 -ar 44100 " + args + " \"" + out.string() + "\"";
    return std::system(cmd.c_str()) == 0 && fs::exists(out);
}

// Every output format text the road encodes.
const char* const kOutputFormats[] = {"Wma", "Mp3", "Ogg", "Wav", "AAC", "APE (MonKey's audio)",
                                      "FLAC (Free Lossless Audio Codec)", "Mpc (Musepack)"};

// Readies the writer for an output format it encodes itself; the other formats take nothing from it.
bool useWriterFormat(pl::audio::AudioFileWriter& writer, const std::string& format) {
    if (format == "Mp3") return writer.SetFormatMP3(44100, 128, 2);
    if (format == "Ogg") return writer.SetFormatOggVorbis(44100, 2, 128, 0, 0, -1);
    if (format == "Wav") return writer.SetFormatPCM(44100, 2, 16);
    if (format == "Wma") return writer.SetFormatWMA(39);
    return true;
}

const char* kTags = "-metadata title=\"Road Title\" -metadata artist=\"Road Artist\" -metadata album=\"Road Album\" "
                    "-metadata date=1997 -metadata genre=Jazz ";

double seconds(const fs::path& p) {
    pl::audio::AudioFileReader r;
    if (!r.OpenRead(p.string())) return -1;
    int64_t frames = 0;
    for (;;) {
        const auto b = r.ReadArray(65536);
        if (b.empty()) break;
        frames += static_cast<int64_t>(b.size()) / r.ChannelCount();
    }
    return static_cast<double>(frames) / r.PCMSampleRate();
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

class RoadFormats : public ::testing::Test {
protected:
    pl::test::ScratchDir tmp;
    pl::test::ScratchDir work;
    pl::test::ScratchDir registry;
    TempFolderOverride tempOverride{tmp.path()};

    void SetUp() override {
        pl::com::setRegistryPath(registry / "registry");
        for (const char* lib : {"Perrowit", "Wendsley", "Lindquar", "Gorsemont", "Marlquin", "Pendrith", "Colmary",
                                "Wendsley_Encoder"}) {
            const auto path = pl::test::buildDir() / "lib" / (std::string("lib") + lib + ".so");
            ASSERT_EQ(pl::com::registerLibrary(path), pl::com::kOk) << lib;
        }
        fs::create_directories(work / "in");
        fs::create_directories(work / "out");
    }
    void TearDown() override { pl::com::setRegistryPath({}); }

    // One file through the road as the batch driver takes it.
    FileJob convert(ConversionRoad& road, const fs::path& source, const std::string& format, RecordingRow& row) {
        FileJob j;
        j.sourcePath = source.string();
        j.inputPath = j.sourcePath;
        if (road.checkInput(j, row)) {
            road.resetTags(j);
            if (road.prepareInput(j, row) != ConversionRoad::Prepared::Failed) {
                j.outputBase = (work / "out" / outputBaseName(j)).string();
                road.encode(j, format, row);
            }
        }
        road.finishFile(j);
        return j;
    }
};

// A road with the platform's writer, as a window sets one up.
struct WriterRoad {
    pl::audio::AudioFileWriter writer;
    std::unique_ptr<PcmWriter> view = wrapWriter(writer);
    RoadSettings settings = [this] {
        RoadSettings s;
        s.writer = view.get();
        return s;
    }();
    CancelFlags cancel;
    ConversionRoad road{RoadPolicy::batch(), cancel, settings};
};

TEST_F(RoadFormats, EachOutputFormatFromAGeneratedInput) {
    pl::audio::AudioFileWriter writer;
    writer.WMASupport(true);
    auto writerView = wrapWriter(writer);
    RoadSettings settings;
    settings.writer = writerView.get();
    settings.flacCompressionLevel = 5;
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel, settings);

    // Whether this build's Monkey's Audio library compresses yet.
    const bool apeAvailable = [&] {
        const fs::path probe = work / "probe.wav";
        if (!ffmpeg("-c:a pcm_s16le", probe)) return false;
        const int32_t r = pl::monkey::CompressFile(probe.string(), (work / "probe.ape").string(), 2000, nullptr, {},
                                                   nullptr);
        fs::remove(probe);
        fs::remove(work / "probe.ape");
        return r == pl::monkey::kSuccess;
    }();

    struct Case {
        std::string input;       // generated input name
        std::string ffmpegArgs;  // how it is made
        std::string format;      // output format text
        std::string output;      // expected output name
        bool tagsCarried;        // the input's title reaches the output
        bool converts = true;
    } cases[] = {
        {"flac_in.flac", std::string(kTags) + "-c:a flac", "Mp3", "flac_in.mp3", true},
        {"mp3_in.mp3", std::string(kTags) + "-c:a libmp3lame -b:a 128k", "Ogg", "mp3_in.ogg", true},
        {"ogg_in.ogg", std::string(kTags) + "-c:a libvorbis", "Wav", "ogg_in.wav", true},
        {"m4a_in.m4a", "-c:a aac -b:a 128k", "Wma", "m4a_in.wma", false},
        {"ac3_in.ac3", "-c:a ac3", "AAC", "ac3_in.aac", false},
        {"wma_in.wma", std::string(kTags) + "-c:a wmav2", "FLAC (Free Lossless Audio Codec)", "wma_in.flac", true},
        {"wma_in2.wma", std::string(kTags) + "-c:a wmav2", "Mp3", "wma_in2.mp3", true},
        {"alac_in.m4a", "-c:a alac", "Mp3", "alac_in.mp3", false},
        {"aac_in.aac", "-c:a aac -b:a 128k", "Ogg", "aac_in.ogg", false},
        {"wav_in.wav", "-c:a pcm_s16le", "APE (MonKey's audio)", "wav_in.ape", false, apeAvailable},
        // The Musepack encoder control is registered from the library folder on first use.
        {"wav2_in.wav", "-c:a pcm_s16le", "Mpc (Musepack)", "wav2_in.mpc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.format);
        const fs::path in = work / "in" / c.input;
        ASSERT_TRUE(ffmpeg(c.ffmpegArgs, in));
        RecordingRow row;
        ASSERT_TRUE(useWriterFormat(writer, c.format));
        const FileJob j = convert(road, in, c.format, row);
        const fs::path out = work / "out" / c.output;
        if (!c.converts) {
            EXPECT_TRUE(j.rowFailed);
            EXPECT_EQ(row.text(), "Error !");
            EXPECT_TRUE(j.outputPath.empty());
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_FALSE(j.rowFailed) << row.text();
        EXPECT_EQ(j.outputPath, out.string());
        EXPECT_NEAR(seconds(out), 3.0, 0.1);
        EXPECT_EQ(row.text(), "100 %");
        if (c.format != "AAC" && c.format != "Wav") {
            EXPECT_EQ(row.tag, "OK");
        }
        if (c.tagsCarried) {
            pl::tags::AudioTag t;
            t.TagVersion = 2;
            ASSERT_TRUE(t.ReadTag(out.string()));
            EXPECT_EQ(trimmed(t.Title), "Road Title");
            EXPECT_EQ(trimmed(t.Artist), "Road Artist");
            EXPECT_EQ(trimmed(t.Album), "Road Album");
            EXPECT_EQ(t.Year, 1997);  // a WMA's too, which ffmpeg stores under a name of its own
            EXPECT_EQ(trimmed(t.GenreString), "Jazz");
        }
        if (c.format == "Wma" && !c.tagsCarried && std::system("command -v ffprobe > /dev/null 2>&1") == 0) {
            // An untagged input gives a WMA without a track or year: another reader shows none.
            const fs::path list = work / "wma_tags.txt";
            const std::string cmd = "ffprobe -v error -show_entries format_tags -of default=nw=1 '" + out.string() +
                                    "' > '" + list.string() + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            std::ifstream in(list);
            const std::string tags((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(tags.find("TAG:track="), std::string::npos) << tags;
            EXPECT_EQ(tags.find("TAG:WM/Year="), std::string::npos) << tags;
            EXPECT_EQ(tags.find("TAG:WM/Track="), std::string::npos) << tags;
        }
    }
    // Only the outputs are left; every temporary file is gone.
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.converts) expected.push_back(c.output);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listTree(work / "out"), expected);
}

// An output folder that gives every new file an owner of its own (a virtual machine's shared
// folder, a FAT or CIFS mount with uid=, a squashing NFS server): every output format commits
// there with its tags, and nothing hidden is left.
TEST_F(RoadFormats, EveryFormatCommitsInAFolderThatChoosesItsFilesOwner) {
    fs::remove(work / "out");
    pl::test::ForcedOwnerFolder forced(work / "backing", work / "out");
    if (!forced.why.empty()) GTEST_SKIP() << forced.why;
    pl::audio::AudioFileWriter writer;
    writer.WMASupport(true);
    auto writerView = wrapWriter(writer);
    RoadSettings settings;
    settings.writer = writerView.get();
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel, settings);
    const fs::path in = work / "in" / "tagged.flac";
    ASSERT_TRUE(ffmpeg(std::string(kTags) + "-c:a flac", in));
    const fs::path wav = work / "in" / "plain.wav";
    ASSERT_TRUE(ffmpeg("-c:a pcm_s16le", wav));
    std::vector<std::string> expected;
    for (const std::string format : kOutputFormats) {
        // A WAV input goes to the controls as it stands, anything else through a decoded copy.
        for (const fs::path& source : {in, wav}) {
            SCOPED_TRACE(format + " from " + source.filename().string());
            ASSERT_TRUE(useWriterFormat(writer, format));
            RecordingRow row;
            const FileJob j = convert(road, source, format, row);
            if (format.rfind("APE", 0) == 0 && j.rowFailed &&
                j.result.text().find("another file") == std::string::npos)
                continue;  // no APE encoder in this build
            if (!j.converted()) {
                ADD_FAILURE() << j.result.text();
                continue;
            }
            struct stat st {};
            ASSERT_EQ(::stat(j.outputPath.c_str(), &st), 0);
            EXPECT_NE(st.st_uid, ::geteuid());  // the folder's owner, not ours
            EXPECT_NEAR(seconds(j.outputPath), 3.0, 0.1);
            if (source == in && format != "AAC" && format != "Wav") {
                pl::tags::AudioTag t;
                t.TagVersion = 2;
                ASSERT_TRUE(t.ReadTag(j.outputPath));
                EXPECT_EQ(trimmed(t.Title), "Road Title");
            }
            expected.push_back(fs::path(j.outputPath).filename().string());
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listTree(work / "out"), expected);
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

// Another job, or anyone, writes a file at the output's name while a job runs: the job ends
// under the next free name and the other file stays as it was.
TEST_F(RoadFormats, AFileThatTakesTheOutputsNameMeanwhileIsNeverReplaced) {
    WriterRoad mine;
    pl::audio::AudioFileWriter& writer = mine.writer;
    ConversionRoad& road = mine.road;
    fs::create_directories(work / "in" / "a");
    fs::create_directories(work / "in" / "b");
    ASSERT_TRUE(ffmpeg("-c:a pcm_s16le", work / "in" / "a" / "x.wav", "1"));
    ASSERT_TRUE(ffmpeg("-c:a pcm_s16le", work / "in" / "b" / "x.wav", "1"));
    const struct {
        std::string format;
        const char* ext;
        bool secondJob;  // a second job of the same name runs meanwhile (the writer's formats)
    } cases[] = {
        {"Wav", ".wav", true},
        {"Mp3", ".mp3", true},
        {"FLAC (Free Lossless Audio Codec)", ".flac", false},
        {"APE (MonKey's audio)", ".ape", false},
        {"Mpc (Musepack)", ".mpc", false},
        {"AAC", ".aac", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        fs::remove_all(work / "out");
        fs::create_directories(work / "out");
        ASSERT_TRUE(useWriterFormat(writer, c.format));
        const fs::path theirs = work / "out" / (std::string("x") + c.ext);
        RecordingRow row;
        bool meddled = false;
        FileJob second;
        row.onPump = [&] {
            // Once the job writes its hidden file.
            bool writing = false;
            for (const auto& e : fs::directory_iterator(work / "out"))
                writing |= e.path().filename().string().rfind(".plpart-", 0) == 0;
            if (!writing || meddled) return;
            meddled = true;
            std::ofstream(theirs) << "someone else's";
            if (!c.secondJob) return;
            WriterRoad other;
            ASSERT_TRUE(useWriterFormat(other.writer, c.format));
            RecordingRow otherRow;
            second = convert(other.road, work / "in" / "b" / "x.wav", c.format, otherRow);
        };
        const FileJob first = convert(road, work / "in" / "a" / "x.wav", c.format, row);
        if (c.format.rfind("APE", 0) == 0 && first.rowFailed && !meddled) continue;  // no APE encoder in this build
        ASSERT_TRUE(meddled);
        ASSERT_FALSE(first.rowFailed) << row.text();
        std::ifstream in(theirs);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
        std::vector<std::string> expected{std::string("x") + c.ext, std::string("x(1)") + c.ext};
        if (c.secondJob) {
            ASSERT_FALSE(second.rowFailed);
            EXPECT_EQ(second.outputPath, (work / "out" / (std::string("x(1)") + c.ext)).string());
            EXPECT_NEAR(seconds(second.outputPath), 1.0, 0.1);
            expected.push_back(std::string("x(2)") + c.ext);
        }
        EXPECT_EQ(first.outputPath, (work / "out" / expected.back()).string());
        EXPECT_NEAR(seconds(first.outputPath), 1.0, 0.1);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listTree(work / "out"), expected);
    }
}

// Renamed, unusual, cut, long-named, tagged and untagged inputs into each kind of output: every
// one either gives an output that decodes to the input's length with its tags whole, or is
// refused with its reason; only a verified output counts as converted.
TEST_F(RoadFormats, HostileInputsGiveAVerifiedOutputOrAReason) {
    WriterRoad mine;
    pl::audio::AudioFileWriter& writer = mine.writer;
    ConversionRoad& road = mine.road;

    const std::string title = "Ünïcödé title running well past thirty characters ♫";
    const std::string tags = "-metadata title=\"" + title + "\" -metadata artist=\"Hostile Artist\" ";
    const fs::path in = work / "in";
    auto made = [&](const std::string& args, const std::string& name, const std::string& seconds = "2") {
        EXPECT_TRUE(ffmpeg(args, in / name, seconds)) << name;
        return in / name;
    };
    auto renamed = [&](const fs::path& from, const std::string& name) {
        fs::rename(from, in / name);
        return in / name;
    };
    // A cut MP3: 20 s announced by its header, about 2.5 s there.
    const fs::path cut = made("-c:a libmp3lame -b:a 128k", "cut.mp3", "20");
    fs::resize_file(cut, fs::file_size(cut) / 8);
    const double cutSeconds = seconds(cut);
    // An APE file with an APEv2 tag.
    const fs::path apeSource = made("-c:a pcm_s16le", "ape-src.wav");
    const fs::path ape = in / "tagged.ape";
    ASSERT_EQ(pl::monkey::CompressFile(apeSource.string(), ape.string(), 2000, nullptr, {}, nullptr),
              pl::monkey::kSuccess);
    fs::remove(apeSource);
    {
        pl::tags::AudioTag t;
        t.Title = title;
        t.Artist = "Hostile Artist";
        ASSERT_TRUE(t.WriteTag(ape.string())) << t.LastError();
    }
    const fs::path garbage = in / "garbage.wav";
    {
        std::ofstream f(garbage, std::ios::binary);
        for (int i = 0; i < 8192; ++i) f.put(char((i * 7919) >> 3));
    }

    struct Input {
        fs::path path;
        double expectedSeconds;  // 0: refused
        bool partial = false;
        bool tagged = false;
        bool untagged = false;
    } inputs[] = {
        {renamed(made("-c:a libmp3lame -b:a 128k", "a.mp3"), "mp3-inside.wav"), 2.0},
        {renamed(made("-c:a flac", "a.flac"), "flac-inside.wav"), 2.0},
        {renamed(made("-c:a libmp3lame -b:a 128k", "b.mp3"), "mp3-inside.flac"), 2.0},
        {made("-c:a pcm_s16le -rf64 always", "rf64.wav"), 2.0},
        {made("-c:a pcm_alaw", "alaw.wav"), 2.0},
        {made("-c:a pcm_f64le", "float64.wav"), 2.0},
        {made("-c:a pcm_s32le", "int32.wav"), 2.0},
        {made("-ac 6 -c:a pcm_s16le", "six.wav"), 2.0},
        {cut, cutSeconds, true},
        {made("-c:a libmp3lame -b:a 128k", std::string(236, 'l') + ".mp3"), 2.0},
        {made(tags + "-c:a flac", "tagged.flac"), 2.0, false, true},
        {made(tags + "-c:a aac -b:a 128k", "tagged.m4a"), 2.0, false, true},
        {ape, 2.0, false, true},
        {made(tags + "-c:a libvorbis", "tagged.ogg"), 2.0, false, true},
        {made("-c:a libmp3lame -b:a 128k", "bare.mp3"), 2.0, false, false, true},
        {garbage, 0},
    };
    ASSERT_GT(cutSeconds, 1.0);
    ASSERT_LT(cutSeconds, 5.0);
    const char* formats[] = {"Mp3", "FLAC (Free Lossless Audio Codec)", "AAC", "APE (MonKey's audio)"};
    for (const char* format : formats) {
        for (const auto& input : inputs) {
            SCOPED_TRACE(input.path.filename().string().substr(0, 24) + " -> " + format);
            ASSERT_TRUE(useWriterFormat(writer, format));
            RecordingRow row;
            const FileJob j = convert(road, input.path, format, row);
            if (input.expectedSeconds == 0) {
                EXPECT_TRUE(j.rowFailed);
                EXPECT_EQ(j.result.status, RoadStatus::UnknownContent);
                EXPECT_EQ(row.text(), "Error ! (can't proceed)");
                continue;
            }
            ASSERT_FALSE(j.rowFailed) << j.result.text();
            EXPECT_EQ(j.partial, input.partial);
            EXPECT_EQ(j.converted(), !input.partial);
            EXPECT_EQ(j.result.status, input.partial ? RoadStatus::InputTruncated : RoadStatus::Ok) << j.result.text();
            EXPECT_NEAR(seconds(j.outputPath), input.expectedSeconds, 0.15);
            if (std::string(format) == "AAC") continue;  // AAC outputs carry no tag
            pl::tags::AudioTag t;
            t.TagVersion = 2;
            ASSERT_TRUE(t.ReadTag(j.outputPath));
            if (input.tagged) {
                EXPECT_EQ(t.Title, title);
                EXPECT_EQ(t.Artist, "Hostile Artist");
            }
            if (input.untagged) {
                EXPECT_EQ(t.Year, 0);  // nothing made up
                EXPECT_EQ(t.TrackNumber, 0);
                EXPECT_EQ(t.Genre, 255);
                EXPECT_EQ(t.GenreString, "");
            }
        }
        for (const auto& e : fs::directory_iterator(work / "out")) fs::remove(e.path());
    }
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

// A program run before its controls were registered registers the ones it ships in its own
// library folder, and converts.
TEST_F(RoadFormats, ControlsMissingFromTheRegistryAreRegisteredFromTheLibraryFolder) {
    pl::test::ScratchDir empty;
    pl::com::setRegistryPath(empty / "registry");
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel);
    EXPECT_TRUE(road.settings().writer->setFormatPcm(44100, 2, 16));
    const fs::path flac = work / "in" / "song.flac";
    ASSERT_TRUE(ffmpeg("-c:a flac", flac, "2"));
    RecordingRow row;
    const FileJob j = convert(road, flac, "Wav", row);
    EXPECT_TRUE(j.converted()) << j.result.text();
    pl::com::Guid clsid{};
    EXPECT_TRUE(pl::com::succeeded(pl::com::classFromProgId("Wendsley.WendsleyCtrl.1", &clsid)));
}

TEST_F(RoadFormats, RealInputsRefusedOrFailingMarkTheirRow) {
    CancelFlags cancel;
    std::vector<std::string> before;
    {
        ConversionRoad road(RoadPolicy::batch(), cancel);
        // A Musepack file shorter than two seconds is refused; so is a file that is not audio.
        const fs::path click = work / "in" / "click.mpc";
        fs::copy_file(pl::test::dataDir() / "musepack" / "click.mpc", click);
        const fs::path junk = work / "in" / "junk.mp3";
        writeBytes(junk.string(), 4096);
        const fs::path fakeFlac = work / "in" / "fake.flac";
        writeBytes(fakeFlac.string(), 4096);
        const fs::path bogusWma = work / "in" / "bogus.wma";
        writeBytes(bogusWma.string(), 4096);
        for (const auto& [path, text] : std::vector<std::pair<fs::path, std::string>>{
                 {click, "Error ! (can't proceed)"},
                 {junk, "Error ! (can't proceed)"},
                 {fakeFlac, "Error ! (can't proceed)"},
                 {bogusWma, "Error ! (DRM protected ?)"}}) {
            RecordingRow row;
            const FileJob j = convert(road, path, "Mp3", row);
            EXPECT_TRUE(j.rowFailed) << path;
            EXPECT_EQ(row.text(), text) << path;
        }
        // A FLAC file cut in half passes the check (its header tells the duration) and its
        // decoder keeps what is there: that row is marked with what is missing, and the next file
        // still converts.
        const fs::path whole = work / "in" / "whole.flac";
        ASSERT_TRUE(ffmpeg("-c:a flac", whole));
        const fs::path cut = work / "in" / "cut.flac";
        fs::copy_file(whole, cut);
        fs::resize_file(cut, fs::file_size(whole) / 2);
        EXPECT_TRUE(road.settings().writer->setFormatPcm(44100, 2, 16));
        RecordingRow row;
        const FileJob partial = convert(road, cut, "Wav", row);
        EXPECT_FALSE(partial.rowFailed);
        EXPECT_FALSE(partial.converted());
        EXPECT_EQ(partial.result.status, RoadStatus::InputTruncated) << partial.result.text();
        EXPECT_NE(partial.result.detail.find(" / 3.0 s"), std::string::npos) << partial.result.detail;
        EXPECT_NEAR(seconds(partial.outputPath), partial.inputSeconds, 0.01);
        RecordingRow next;
        const FileJob ok = convert(road, whole, "Wav", next);
        EXPECT_FALSE(ok.rowFailed);
        EXPECT_NEAR(seconds(ok.outputPath), 3.0, 0.05);
        EXPECT_EQ(listTree(work / "out"), (std::vector<std::string>{"cut.wav", "whole.wav"}));
    }
    EXPECT_EQ(listTree(tmp.path()), std::vector<std::string>{});
}

// ALAC that the decoder does not decode ends its row with the decoder's reason, and no output:
// never a silent file marked done.
TEST_F(RoadFormats, AlacTheDecoderCannotDecodeFailsItsRowWithTheReason) {
    const fs::path in = work / "in";
    const fs::path s24 = in / "s24.m4a", s32 = in / "s32.m4a", six = in / "six.m4a";
    ASSERT_TRUE(ffmpeg("-map_metadata -1 -c:a alac -sample_fmt s32p", s24));  // 24-bit in 32-bit words
    ASSERT_TRUE(ffmpeg("-map_metadata -1 -ac 6 -c:a alac", six));
    {
        // The sample size fields of the sample entry and of the codec configuration say 32.
        std::ifstream f(s24, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(f), {});
        const std::size_t entry = bytes.find("alac");
        const std::size_t config = bytes.find("alac", entry + 4);
        ASSERT_NE(config, std::string::npos);
        ASSERT_EQ(bytes[entry + 23], 24);
        ASSERT_EQ(bytes[config + 13], 24);
        bytes[entry + 23] = 32;
        bytes[config + 13] = 32;
        std::ofstream(s32, std::ios::binary) << bytes;
    }
    pl::audio::AudioFileWriter writer;
    auto writerView = wrapWriter(writer);
    RoadSettings settings;
    settings.writer = writerView.get();
    ASSERT_TRUE(useWriterFormat(writer, "Mp3"));
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel, settings);
    for (const auto& [path, reason] : std::vector<std::pair<fs::path, std::string>>{
             {s32, "32-bit ALAC is not supported"}, {six, "6-channel ALAC is not supported"}}) {
        RecordingRow row;
        const FileJob j = convert(road, path, "Mp3", row);
        EXPECT_TRUE(j.rowFailed) << path;
        EXPECT_EQ(j.result.status, RoadStatus::DecoderFailed) << j.result.text();
        EXPECT_EQ(j.result.detail, reason);
        EXPECT_EQ(row.text(), "Error !");
    }
    EXPECT_TRUE(listTree(work / "out").empty());
    RecordingRow row;
    const FileJob ok = convert(road, s24, "Mp3", row);
    EXPECT_TRUE(ok.converted()) << ok.result.text();
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

// Inputs of a few milliseconds convert to every output format, WMA at its lowest rates too:
// each encoder writes a file that decodes to about that length (its own frame at most more).
TEST_F(RoadFormats, InputsOfAFewMillisecondsConvertToEveryFormat) {
    pl::audio::AudioFileWriter writer;
    writer.WMASupport(true);
    auto writerView = wrapWriter(writer);
    RoadSettings settings;
    settings.writer = writerView.get();
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel, settings);
    struct Format {
        std::string text;
        int wmaProfile = 0;              // 0: the writer's usual format for the text
        std::string aacAdts = "MPEG-4";  // the AAC stream's MPEG version
    };
    std::vector<Format> formats;
    for (const char* f : kOutputFormats) formats.push_back({f});
    formats.push_back({"Wma", 1});  // 8000 Hz mono
    formats.push_back({"Wma", 7});  // 11025 Hz stereo
    formats.push_back({"AAC", 0, "MPEG-2"});
    for (const char* length : {"0.002", "0.005", "0.011"}) {
        const fs::path in = work / "in" / (std::string("tiny") + length + ".wav");
        ASSERT_TRUE(ffmpeg("-c:a pcm_s16le", in, length));
        for (const Format& f : formats) {
            SCOPED_TRACE(std::string(length) + " s -> " + f.text + " " + std::to_string(f.wmaProfile) + " " + f.aacAdts);
            ASSERT_TRUE(f.wmaProfile ? writer.SetFormatWMA(f.wmaProfile) : useWriterFormat(writer, f.text));
            road.settings().aacAdts = f.aacAdts;
            RecordingRow row;
            const FileJob j = convert(road, in, f.text, row);
            EXPECT_TRUE(j.converted()) << j.result.text();
            if (j.converted()) { EXPECT_GT(seconds(j.outputPath), 0.0); }
            for (const auto& e : fs::directory_iterator(work / "out")) fs::remove(e.path());
        }
    }
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

TEST_F(RoadFormats, QuickPolicyTakesAShortMusepackFileThroughItsDecoder) {
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::quick(), cancel);
    EXPECT_TRUE(road.settings().writer->setFormatPcm(44100, 2, 16));
    const fs::path click = work / "in" / "click.mpc";
    fs::copy_file(pl::test::dataDir() / "musepack" / "click.mpc", click);
    RecordingRow row;
    const FileJob j = convert(road, click, "Wav", row);
    ASSERT_FALSE(j.rowFailed);
    EXPECT_EQ(j.outputPath, (work / "out" / "click.wav").string());
    EXPECT_NEAR(seconds(j.outputPath), 0.078, 0.03);
    EXPECT_TRUE(row.texts.empty());  // the quick window shows bars only
    EXPECT_GT(row.pumps, 0);
}

// A decoded input whose WAV already is what the WAV output asks for is moved into place (the
// audio is written once); any other layout goes through the writer. Either way the output holds
// the input's samples, carries its tags, has the permissions of a new file and never replaces a
// file of the same name.
TEST_F(RoadFormats, DecodedWavBecomesTheWavOutputWhenItIsWhatTheOutputAsksFor) {
    WriterRoad mine;
    pl::audio::AudioFileWriter& writer = mine.writer;
    ConversionRoad& road = mine.road;
    struct Case {
        std::string name, args;
        int rate, bits;  // what the output asks for
        bool moved;
    } cases[] = {
        {"same.flac", "-c:a flac", 44100, 16, true},
        {"other_rate.flac", "-c:a flac", 48000, 16, false},
        {"deeper.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24", 44100, 16, false},
        {"wider.flac", "-c:a flac", 44100, 24, false},
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = work / "in" / c.name;
        ASSERT_TRUE(ffmpeg(std::string(kTags) + c.args, in, "2"));
        const fs::path taken = work / "out" / (in.stem().string() + ".wav");
        writeBytes(taken.string(), 100);  // a user's file of the output's name stays as it is
        ASSERT_TRUE(writer.SetFormatPCM(c.rate, 2, c.bits));
        RecordingRow row;
        FileJob j;
        j.sourcePath = in.string();
        j.inputPath = j.sourcePath;
        ASSERT_TRUE(road.checkInput(j, row));
        road.resetTags(j);
        ASSERT_EQ(road.prepareInput(j, row), ConversionRoad::Prepared::Decoded);
        const std::string decoded = j.inputPath;
        ASSERT_TRUE(fs::is_regular_file(decoded));
        j.outputBase = (work / "out" / outputBaseName(j)).string();
        road.encode(j, "Wav", row);
        ASSERT_TRUE(j.converted()) << j.result.text();
        EXPECT_EQ(j.outputPath, (work / "out" / (in.stem().string() + "(1).wav")).string());
        EXPECT_EQ(fs::file_size(taken), 100u);
        struct stat out {};
        ASSERT_EQ(::stat(j.outputPath.c_str(), &out), 0);
        // Moved, the decoded file left its place; written anew, it is still there.
        EXPECT_EQ(fs::exists(decoded), !c.moved);
        EXPECT_EQ(out.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(row.text(), "100 %");
        pl::audio::AudioFileReader r;
        ASSERT_TRUE(r.OpenRead(j.outputPath));
        EXPECT_EQ(r.PCMSampleRate(), c.rate);
        r.Close();
        EXPECT_NEAR(seconds(j.outputPath), 2.0, 0.05);
        pl::tags::AudioTag t;
        t.TagVersion = 2;
        ASSERT_TRUE(t.ReadTag(j.outputPath));
        EXPECT_EQ(trimmed(t.Title), "Road Title");
        road.finishFile(j);
        EXPECT_TRUE(holdsNothing(road.tempFolder()));
    }
}

namespace {

}  // namespace

// A WAV, MP3 or Ogg Vorbis output is written once, tags included, and shows under its name only
// when it is finished: from an MP3 named x.wav (while another program writes a file of that name,
// which stays, the output taking the next free name), from a FLAC decoded first; MP3 and Ogg
// Vorbis outputs (their tag goes into the place the encoder left for it, not in front of the audio).
TEST_F(RoadFormats, WavMp3AndOggOutputsAreWrittenOnceAndAppearOnlyWhenFinished) {
    WriterRoad mine;
    pl::audio::AudioFileWriter& writer = mine.writer;
    ConversionRoad& road = mine.road;
    const struct {
        std::string input, args, format, output;
        bool meddle;  // another program writes at the output's name during the job
    } cases[] = {
        {"x.wav", "-f mp3 -c:a libmp3lame -b:a 128k", "Wav", "x(1).wav", true},
        {"long.flac", std::string(kTags) + "-c:a flac", "Wav", "long.wav", false},
        {"long.ogg", std::string(kTags) + "-c:a libvorbis", "Mp3", "long.mp3", false},
        {"x.mp3", "-f wav -c:a pcm_s16le", "Mp3", "x(1).mp3", true},
        {"long.mp3", std::string(kTags) + "-c:a libmp3lame -b:a 128k", "Ogg", "long.ogg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " to " + c.format);
        ASSERT_TRUE(useWriterFormat(writer, c.format));
        fs::remove_all(work / "out");
        fs::create_directories(work / "out");
        const fs::path in = work / "in" / c.input;
        ASSERT_TRUE(ffmpeg(c.args, in, "20"));
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, (work / "out").c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
        std::vector<std::pair<std::string, uint32_t>> events;  // name, mask
        auto drain = [&] {
            alignas(inotify_event) char buffer[16384];
            for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
                for (char* p = buffer; p < buffer + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(p);
                    if (e->len > 0) events.emplace_back(e->name, e->mask);
                    p += sizeof(inotify_event) + e->len;
                }
        };
        const fs::path theirs = work / "out" / ("x." + fs::path(c.output).extension().string().substr(1));
        bool meddled = false;
        RecordingRow row;
        row.onPump = [&] {
            drain();
            if (!c.meddle || meddled) return;
            for (const auto& e : fs::directory_iterator(work / "out"))
                meddled |= e.path().filename().string().rfind(".plpart-", 0) == 0;
            if (meddled) std::ofstream(theirs) << "someone else's";
        };
        const uint64_t before = pl::test::bytesWritten();
        const FileJob j = convert(road, in, c.format, row);
        const uint64_t written = pl::test::bytesWritten() - before;
        drain();
        ::close(watch);
        ASSERT_TRUE(j.converted()) << j.result.text();
        EXPECT_EQ(meddled, c.meddle);
        const fs::path out = work / "out" / c.output;
        EXPECT_EQ(j.outputPath, out.string());
        EXPECT_NEAR(seconds(out), 20.0, 0.1);
        // Once: the audio and its tag, not a copy more.
        const uint64_t size = fs::file_size(out);
        EXPECT_LT(written, size + size / 10) << written << " bytes written for " << size;
        // The output's name saw the finished file moved in, and nothing else.
        std::vector<uint32_t> atOutput;
        for (const auto& [name, mask] : events)
            if (name == c.output) atOutput.push_back(mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO));
        EXPECT_EQ(atOutput, std::vector<uint32_t>{IN_MOVED_TO});
        if (c.meddle) {
            std::ifstream kept(theirs);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");
            for (const auto& [name, mask] : events)
                if (name == theirs.filename()) {
                    EXPECT_FALSE(mask & IN_MOVED_TO);
                }
        } else {
            pl::tags::AudioTag t;
            t.TagVersion = 2;
            ASSERT_TRUE(t.ReadTag(out.string()));
            EXPECT_EQ(trimmed(t.Title), "Road Title");
        }
        std::vector<std::string> expected{c.output};
        if (c.meddle) expected.push_back(theirs.filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listTree(work / "out"), expected);
    }
}

// The output folder on a disk with room for the output but not for a second copy of it: the
// output keeps its tags, written into it before it takes its name. With room for half of it, the
// row fails saying the disk is full, naming the output (never the hidden file it was written
// into), and nothing is left on the disk.
TEST_F(RoadFormats, ANearlyFullDiskGivesATaggedOutputOrSaysWhy) {
    WriterRoad mine;
    pl::audio::AudioFileWriter& writer = mine.writer;
    writer.WMASupport(true);
    ConversionRoad& road = mine.road;
    const fs::path in = work / "in" / "tagged.mp3";
    ASSERT_TRUE(ffmpeg(std::string(kTags) + "-c:a libmp3lame -b:a 128k", in, "8"));
    const fs::path disk = work / "out";
    for (const std::string format : kOutputFormats) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(useWriterFormat(writer, format));
        // The output's size, from a conversion with room enough.
        fs::remove_all(disk);
        fs::create_directories(disk);
        RecordingRow roomyRow;
        const FileJob roomy = convert(road, in, format, roomyRow);
        if (format.rfind("APE", 0) == 0 && roomy.rowFailed) continue;  // no APE encoder in this build
        ASSERT_TRUE(roomy.converted()) << roomy.result.text();
        const std::string name = fs::path(roomy.outputPath).filename().string();
        const std::size_t size = fs::file_size(roomy.outputPath);
        fs::remove_all(disk);
        for (const bool room : {true, false}) {
            SCOPED_TRACE(room ? "room for one copy" : "room for half of it");
            pl::test::SmallDisk small(disk, 4 << 20);
            if (!small.why.empty()) GTEST_SKIP() << small.why;
            ASSERT_TRUE(small.leave(room ? size + size / 2 + 8192 : size / 2));
            RecordingRow row;
            const FileJob j = convert(road, in, format, row);
            if (room) {
                ASSERT_TRUE(j.converted()) << j.result.text();
                if (format != "Wav" && format != "AAC") { EXPECT_EQ(row.tag, "OK"); }
                if (format != "AAC") {  // AAC outputs carry no tag
                    pl::tags::AudioTag t;
                    t.TagVersion = 2;
                    ASSERT_TRUE(t.ReadTag(j.outputPath));
                    EXPECT_EQ(trimmed(t.Title), "Road Title");
                    EXPECT_EQ(trimmed(t.Artist), "Road Artist");
                }
                EXPECT_EQ(listTree(disk), (std::vector<std::string>{"filler", name}));
            } else {
                EXPECT_TRUE(j.rowFailed);
                EXPECT_EQ(j.result.status, RoadStatus::DiskFull) << j.result.text();
                EXPECT_EQ(j.result.text().find(".plpart-"), std::string::npos) << j.result.text();
                EXPECT_EQ(row.text(), "Error !");
                EXPECT_NE(row.tag, "OK");
                EXPECT_EQ(listTree(disk), std::vector<std::string>{"filler"});
            }
        }
    }
}

TEST_F(RoadFormats, PerFileCancelDuringARealDecoderEndsThatFileOnly) {
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel);
    EXPECT_TRUE(road.settings().writer->setFormatPcm(44100, 2, 16));
    const fs::path flac = work / "in" / "long.flac";
    ASSERT_TRUE(ffmpeg("-c:a flac", flac));
    RecordingRow row;
    row.onPump = [&] {
        if (!cancel.current && !row.percents.empty()) {
            cancel.current = true;
            road.cancelComponents();
        }
    };
    const FileJob j = convert(road, flac, "Wav", row);
    EXPECT_TRUE(j.rowFailed);
    EXPECT_TRUE(listTree(work / "out").empty());
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
    cancel.current = false;
    RecordingRow next;
    const FileJob again = convert(road, flac, "Wav", next);
    EXPECT_FALSE(again.rowFailed);
    EXPECT_NEAR(seconds(again.outputPath), 3.0, 0.05);
}

}  // namespace

namespace {

TEST_F(RoadFormats, MusepackEncoderControlThroughTheFrame) {
    ASSERT_EQ(pl::com::registerLibrary(pl::test::buildDir() / "lib" / "libpl_road_fake_ostrafen.so"), pl::com::kOk);
    setenv("PL_FAKE_MPC_SOURCE", (pl::test::dataDir() / "musepack" / "click.mpc").c_str(), 1);
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel);
    // The stand-in writes a copy of a real Musepack file of a few hundredths of a second; the
    // road decodes every output and compares it with its input, so the input is as short.
    const fs::path tagged = work / "in" / "tagged.mp3";
    ASSERT_TRUE(ffmpeg(std::string(kTags) + "-c:a libmp3lame -b:a 128k", tagged, "0.07"));

    RecordingRow row;
    const FileJob j = convert(road, tagged, "Mpc (Musepack)", row);
    ASSERT_FALSE(j.rowFailed) << row.text();
    EXPECT_EQ(j.outputPath, (work / "out" / "tagged.mpc").string());
    EXPECT_EQ(row.text(), "100 %");
    EXPECT_EQ(row.tag, "OK");
    pl::tags::AudioTag t;
    ASSERT_TRUE(t.ReadTag(j.outputPath));
    EXPECT_EQ(t.Title, "Road Title");
    EXPECT_EQ(t.Year, 1997);

    // A per-file cancel clicked while the control reports progress stops it through its cancel
    // member; the file fails and leaves nothing.
    RecordingRow cancelled;
    int encoderEvents = 0;
    cancelled.onPump = [&] {
        if (cancelled.texts.size() > 0 && cancelled.texts.back() != "100 %" && ++encoderEvents == 1) {
            cancel.current = true;
            road.cancelComponents();
        }
    };
    const fs::path wav = work / "in" / "plain.wav";
    ASSERT_TRUE(ffmpeg("-c:a pcm_s16le", wav));
    const FileJob c = convert(road, wav, "Mpc (Musepack)", cancelled);
    EXPECT_TRUE(c.rowFailed);
    EXPECT_EQ(cancelled.pumps, 1);  // the control stopped at the cancel
    EXPECT_EQ(cancelled.text(), "Error !");
    EXPECT_FALSE(fs::exists(work / "out" / "plain.mpc"));
    EXPECT_EQ(listTree(work / "out"), std::vector<std::string>{"tagged.mpc"});
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

}  // namespace

namespace {

// The AAC encoder must open for the format and take the settings before anything is encoded;
// otherwise the row fails with the reason and no output. First the real control, asked for a
// rate AAC does not have; then a stand-in refusing each step.
TEST_F(RoadFormats, AacEncoderThatCannotOpenOrRefusesTheSettingsFailsTheRowWithTheReason) {
    const fs::path wav = work / "in" / "plain.wav";
    ASSERT_TRUE(ffmpeg("-c:a pcm_s16le", wav));
    struct Case {
        const char* fake;  // the stand-in's two answers, or null for the real control
        const char* init;
        const char* config;
        int frequency;
        std::string reason;
    } cases[] = {
        {nullptr, nullptr, nullptr, 44000, "the AAC encoder cannot encode 44000 Hz, 2 channels"},
        {"fake", "0", "1", 44100, "the AAC encoder cannot encode 44100 Hz, 2 channels"},
        {"fake", "2048", "0", 44100, "the AAC encoder refused the settings"},
    };
    for (const Case& c : cases) {
        if (c.fake) {
            ASSERT_EQ(pl::com::registerLibrary(pl::test::buildDir() / "lib" / "libpl_road_fake_gorsemont.so"),
                      pl::com::kOk);
            setenv("PL_FAKE_AAC_INIT", c.init, 1);
            setenv("PL_FAKE_AAC_CONFIG", c.config, 1);
        }
        RoadSettings settings;
        settings.frequency = c.frequency;
        CancelFlags cancel;
        ConversionRoad road(RoadPolicy::batch(), cancel, settings);
        RecordingRow row;
        const FileJob j = convert(road, wav, "AAC", row);
        EXPECT_TRUE(j.rowFailed) << c.reason;
        EXPECT_EQ(j.result.status, RoadStatus::EncoderFailed) << c.reason;
        EXPECT_EQ(j.result.detail, c.reason);
        EXPECT_TRUE(listTree(work / "out").empty()) << c.reason;
        EXPECT_TRUE(holdsNothing(road.tempFolder()));
    }
    unsetenv("PL_FAKE_AAC_INIT");
    unsetenv("PL_FAKE_AAC_CONFIG");
}

// The writer refusing the input's format, or the intermediate WAV's, fails the row with the
// writer's own reason and leaves nothing.
TEST_F(RoadFormats, WriterRefusalsFailTheRowWithTheWritersReason) {
    const fs::path slow = work / "in" / "slow.wav";  // a rate below what the writer takes
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                           "\"sine=frequency=100:sample_rate=500:duration=3\" -ac 2 -c:a pcm_s16le \"" +
                           slow.string() + "\"").c_str()),
              0);
    const fs::path mp3 = work / "in" / "song.mp3";
    ASSERT_TRUE(ffmpeg("-c:a libmp3lame -b:a 128k", mp3));
    struct Case {
        fs::path input;
        const char* format;
        int frequency;  // of the intermediate WAV
        std::string reason;
    } cases[] = {
        {slow, "Mp3", 44100, "input format not supported: 500 Hz, 2 channels"},
        {mp3, "AAC", 0, "PCM WAV takes 1000 to 384000 Hz"},
    };
    for (const Case& c : cases) {
        pl::audio::AudioFileWriter writer;
        ASSERT_TRUE(useWriterFormat(writer, c.format));
        auto writerView = wrapWriter(writer);
        RoadSettings settings;
        settings.writer = writerView.get();
        settings.frequency = c.frequency;
        CancelFlags cancel;
        ConversionRoad road(RoadPolicy::batch(), cancel, settings);
        RecordingRow row;
        const FileJob j = convert(road, c.input, c.format, row);
        EXPECT_TRUE(j.rowFailed) << c.format;
        EXPECT_EQ(j.result.status, RoadStatus::EncoderFailed) << c.format;
        EXPECT_EQ(j.result.detail, c.reason);
        EXPECT_TRUE(listTree(work / "out").empty()) << c.format;
        EXPECT_TRUE(holdsNothing(road.tempFolder()));
    }
}

TEST_F(RoadFormats, ApeInputCarriesItsId3v1Block) {
    const fs::path wav = work / "in" / "src.wav";
    ASSERT_TRUE(ffmpeg("-c:a pcm_s16le", wav));
    const fs::path ape = work / "in" / "song.ape";
    ASSERT_EQ(pl::monkey::CompressFile(wav.string(), ape.string(), 2000, nullptr, {}, nullptr), pl::monkey::kSuccess);
    fs::remove(wav);
    {
        // An ID3v1 block whose title ends in a NUL with leftovers behind it.
        std::string block(128, '\0');
        block.replace(0, 3, "TAG");
        const std::string title = std::string("Ape Song") + '\0' + "leftover";
        block.replace(3, title.size(), title);
        block.replace(33, 10, "Ape Artist");
        block.replace(93, 4, "1988");
        block[126] = 5;
        block[127] = 17;
        std::ofstream out(ape, std::ios::binary | std::ios::app);
        out << block;
    }
    pl::audio::AudioFileWriter writer;
    ASSERT_TRUE(writer.SetFormatMP3(44100, 128, 2));
    auto writerView = wrapWriter(writer);
    RoadSettings settings;
    settings.writer = writerView.get();
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel, settings);
    RecordingRow row;
    const FileJob j = convert(road, ape, "Mp3", row);
    ASSERT_FALSE(j.rowFailed) << row.text();
    EXPECT_NEAR(seconds(j.outputPath), 3.0, 0.1);
    pl::tags::AudioTag t;
    t.TagVersion = 2;
    ASSERT_TRUE(t.ReadTag(j.outputPath));
    EXPECT_EQ(t.Title, "Ape Song");
    EXPECT_EQ(t.Artist, "Ape Artist");
    EXPECT_EQ(t.Year, 1988);
    EXPECT_EQ(t.TrackNumber, 5);
    EXPECT_EQ(t.Genre, 17);
    EXPECT_EQ(row.tag, "OK");
    EXPECT_TRUE(holdsNothing(road.tempFolder()));

    // Cancel while the library decompresses: its kill flag stops it, the file fails.
    RecordingRow cancelled;
    cancelled.onPump = [&] {
        if (!cancel.current) {
            cancel.current = true;
            road.cancelComponents();
        }
    };
    const FileJob c = convert(road, ape, "Mp3", cancelled);
    EXPECT_TRUE(c.rowFailed);
    EXPECT_EQ(cancelled.text(), "Error !");
    EXPECT_EQ(listTree(work / "out"), std::vector<std::string>{"song.mp3"});
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

}  // namespace

namespace {

// A WAV whose header announces 20 s but whose file ends after 3000 bytes: every output format
// keeps what is there and marks the file partial with the same reason.
TEST_F(RoadFormats, ATruncatedWavIsMarkedTheSameOnEveryOutputFormat) {
    pl::audio::AudioFileWriter writer;
    writer.WMASupport(true);
    auto writerView = wrapWriter(writer);
    RoadSettings settings;
    settings.writer = writerView.get();
    CancelFlags cancel;
    ConversionRoad road(RoadPolicy::batch(), cancel, settings);

    const fs::path whole = work / "whole.wav";
    ASSERT_TRUE(ffmpeg("-c:a pcm_s16le -ac 1 -ar 32000", whole, "20"));
    const fs::path cut = work / "in" / "cut.wav";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, 3000);

    for (const std::string format : kOutputFormats) {
        SCOPED_TRACE(format);
        ASSERT_TRUE(useWriterFormat(writer, format));
        RecordingRow row;
        const FileJob j = convert(road, cut, format, row);
        if (format == "APE (MonKey's audio)" && j.rowFailed && j.result.status == RoadStatus::EncoderFailed)
            continue;  // a build whose Monkey's Audio library does not compress yet
        ASSERT_FALSE(j.outputPath.empty()) << j.result.text();
        EXPECT_TRUE(j.partial);
        EXPECT_FALSE(j.converted());
        EXPECT_EQ(j.result.status, RoadStatus::InputTruncated) << j.result.text();
        EXPECT_NE(j.result.detail.find("/ 20.0 s"), std::string::npos) << j.result.detail;
    }
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

}  // namespace

namespace {

std::vector<char> fileBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void putFileBytes(const fs::path& p, const std::vector<char>& b) {
    std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// Damaged copies of a whole input: bytes zeroed or overwritten with noise in the middle, or the
// file cut short.
struct Damage {
    const char* name;
    double at;       // where in the file (share of its bytes)
    double zeroed;   // share of the bytes zeroed from there
    double garbage;  // share of the bytes overwritten with noise from there
    bool cut;        // the file ends there
};
const Damage kDamages[] = {
    {"clean", 0, 0, 0, false},
    {"zeroed", 0.35, 0.08, 0, false},
    {"garbage", 0.35, 0, 0.05, false},
    {"cut50", 0.5, 0, 0, true},
    {"cut80", 0.8, 0, 0, true},
    {"cut95", 0.95, 0, 0, true},
};

fs::path damagedCopy(const fs::path& whole, const Damage& d, const fs::path& to) {
    auto b = fileBytes(whole);
    const auto at = static_cast<std::size_t>(double(b.size()) * d.at);
    if (d.cut) b.resize(at);
    const auto zeroed = static_cast<std::size_t>(double(b.size()) * d.zeroed);
    for (std::size_t i = at; i < at + zeroed && i < b.size(); ++i) b[i] = 0;
    const auto garbage = static_cast<std::size_t>(double(b.size()) * d.garbage);
    uint32_t x = 2463534242u;
    for (std::size_t i = at; i < at + garbage && i < b.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    putFileBytes(to, b);
    return to;
}

constexpr int kRate = 44100;

// Music-like stereo: chords that change every half second under a slow swell, plucked notes
// that decay, a little noise; never louder than a third of full scale.
std::vector<int16_t> musicLike(double seconds) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<int16_t> pcm(2 * n);
    const double kPi = 3.141592653589793;
    uint32_t x = 22222;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const int step = static_cast<int>(t * 2) % 4;
        const double root = 220.0 * std::pow(2.0, (step == 1 ? 5 : step == 2 ? 7 : step == 3 ? 3 : 0) / 12.0);
        const double swell = 0.6 + 0.4 * std::sin(2 * kPi * 0.3 * t);
        const double pluck = std::exp(-std::fmod(t, 0.25) * 12) * std::sin(2 * kPi * root * 4 * t);
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        const double noise = (double(x % 2001) - 1000) / 1000;
        for (int c = 0; c < 2; ++c) {
            double v = 0;
            for (double ratio : {1.0, 1.25, 1.5}) v += std::sin(2 * kPi * root * ratio * (c ? 1.002 : 1) * t) / 3;
            v = 0.18 * swell * v + 0.08 * pluck + 0.01 * noise;
            pcm[2 * i + std::size_t(c)] = static_cast<int16_t>(v * 32767);
        }
    }
    return pcm;
}

void writeWav(const fs::path& p, const std::vector<int16_t>& pcm) {
    std::ofstream f(p, std::ios::binary);
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.put(static_cast<char>(v >> (8 * i)));
    };
    const auto data = static_cast<uint32_t>(pcm.size() * 2);
    f.write("RIFF", 4), put(36 + data, 4), f.write("WAVEfmt ", 8), put(16, 4), put(1, 2), put(2, 2);
    put(kRate, 4), put(kRate * 4, 4), put(4, 2), put(16, 2), f.write("data", 4), put(data, 4);
    f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data));
}

// What the ffmpeg command-line tool decodes of a file, as 44.1 kHz stereo.
std::vector<int16_t> ffmpegDecode(const fs::path& in, const fs::path& scratch) {
    const std::string cmd = "ffmpeg -nostdin -v quiet -y -i \"" + in.string() + "\" -f s16le -ac 2 -ar 44100 \"" +
                            scratch.string() + "\"";
    if (std::system(cmd.c_str()) != 0) return {};
    const auto b = fileBytes(scratch);
    std::vector<int16_t> pcm(b.size() / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), b.data(), pcm.size() * 2);
    return pcm;
}

std::vector<int16_t> readPcm(const fs::path& p) {
    pl::audio::AudioFileReader r;
    std::vector<int16_t> pcm;
    if (!r.OpenRead(p.string())) return pcm;
    for (;;) {
        const auto b = r.ReadArray(65536);
        if (b.empty()) break;
        pcm.insert(pcm.end(), b.begin(), b.end());
    }
    return pcm;
}

// Loudness of each 50-ms window of interleaved stereo.
std::vector<double> windowRms(const std::vector<int16_t>& pcm) {
    constexpr std::size_t kWindow = kRate / 20 * 2;
    std::vector<double> out;
    for (std::size_t at = 0; at + kWindow <= pcm.size(); at += kWindow) {
        double sum = 0;
        for (std::size_t i = at; i < at + kWindow; ++i) sum += double(pcm[i]) * pcm[i];
        out.push_back(std::sqrt(sum / kWindow));
    }
    return out;
}

// The first output window that is louder than the source anywhere near it (from a second before
// to `shift` seconds after, the audio lost before it having moved it earlier); -1 when none is.
double firstNoise(const std::vector<int16_t>& source, const std::vector<int16_t>& output, double shift) {
    const auto src = windowRms(source), out = windowRms(output);
    for (std::size_t w = 0; w < out.size(); ++w) {
        double loudest = 0;
        const std::size_t from = w >= 20 ? w - 20 : 0, to = std::min(src.size(), w + 21 + std::size_t(shift * 20));
        for (std::size_t v = from; v < to; ++v) loudest = std::max(loudest, src[v]);
        if (out[w] > loudest * 1.25 + 300) return double(w) / 20;
    }
    return -1;
}

// True when the ffmpeg tool decodes every packet of the file: a stream of whole frames.
bool everyPacketDecodes(const fs::path& p, const fs::path& scratch) {
    const std::string cmd = "ffprobe -v quiet -select_streams a -count_frames -count_packets -show_entries "
                            "stream=nb_read_frames,nb_read_packets -of csv=p=0 \"" + p.string() + "\" > \"" +
                            scratch.string() + "\"";
    if (std::system(cmd.c_str()) != 0) return false;
    int frames = -1, packets = -2;
    char comma = 0;
    std::ifstream(scratch) >> frames >> comma >> packets;
    return frames == packets;
}

// Every input format, whole and damaged, against the music it was made from and against what the
// ffmpeg tool decodes of the same file: a whole file is never marked; a damaged one keeps at
// least what the tool keeps, holds nothing louder than the music around it, is marked, and says
// how much was lost inside (and from where) or that its end is missing.
TEST_F(RoadFormats, DamagedInputsKeepWhatDecodesAndSayWhatWasLost) {
    WriterRoad mine;
    pl::audio::AudioFileWriter& writer = mine.writer;
    ConversionRoad& road = mine.road;
    const fs::path src = work / "src";
    fs::create_directories(src);
    constexpr double kLength = 12.0;
    const std::vector<int16_t> music = musicLike(kLength);
    const fs::path pcm = src / "pcm.wav";
    writeWav(pcm, music);

    // The Musepack and APE inputs are made by our own encoders.
    const fs::path ape = src / "a.ape";
    const bool haveApe = pl::monkey::CompressFile(pcm.string(), ape.string(), 2000, nullptr, {}, nullptr) ==
                         pl::monkey::kSuccess;
    ASSERT_TRUE(useWriterFormat(writer, "Mp3"));
    {
        RecordingRow row;
        const FileJob j = convert(road, pcm, "Mpc (Musepack)", row);
        ASSERT_TRUE(j.converted()) << j.result.text();
        fs::rename(j.outputPath, src / "a.mpc");
    }

    struct Input {
        const char* file;
        const char* args;   // how ffmpeg makes it from the music; nullptr: made above
        bool endKnown;      // a cut copy can be told from a whole one (a bare stream's: one that ends
                            // inside a frame; cut between two it is a whole stream)
        bool stated;        // and the file states its whole length
        // What the tool may keep beyond us: its decode of a frame that fails its checksum, whose
        // good start cannot be told from the noise after it, where we leave the frame out whole.
        double checkedFrame = 0;
        bool pipe = false;  // written to a pipe: no length or index written back
    } inputs[] = {
        {"a.mp3", "-c:a libmp3lame -b:a 128k", true, true},
        {"vbr.mp3", "-c:a libmp3lame -q:a 4 -write_xing 0", false, false},
        {"a.aac", "-c:a aac -b:a 128k -f adts", true, false},
        {"aac.m4a", "-c:a aac -b:a 128k -movflags +faststart", true, true},
        {"a.ogg", "-c:a libvorbis -q:a 3", true, false},
        {"a.opus", "-c:a libopus -b:a 96k", true, false},
        {"a.ac3", "-c:a ac3", true, false},
        {"a.wma", "-c:a wmav2", true, true},
        {"a.flac", "-c:a flac", true, true},
        {"pipe.flac", "-c:a flac -f flac", true, false, 0, true},
        {"alac.m4a", "-c:a alac -movflags +faststart", true, true},
        {"a.ape", nullptr, true, true, 73728.0 / kRate},  // one frame at level 2000
        {"a.mpc", nullptr, true, true},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.file);
        const fs::path whole = src / input.file;
        if (input.args) {
            const std::string cmd = "ffmpeg -nostdin -v error -y -i \"" + pcm.string() + "\" " + input.args +
                                    (input.pipe ? " - > \"" : " \"") + whole.string() + "\"";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        if (!input.args && !fs::exists(whole)) {
            EXPECT_FALSE(haveApe);  // a build whose Monkey's Audio library does not compress yet
            continue;
        }
        for (const Damage& d : kDamages) {
            SCOPED_TRACE(d.name);
            const fs::path in = damagedCopy(whole, d, work / "in" / input.file);
            const std::vector<int16_t> reference = ffmpegDecode(in, work / "ref.raw");
            const double ffmpegKept = double(reference.size()) / 2 / kRate;
            RecordingRow row;
            const FileJob j = convert(road, in, "Mp3", row);
            EXPECT_FALSE(j.rowFailed) << j.result.text();
            if (j.rowFailed || j.outputPath.empty()) continue;
            const std::vector<int16_t> out = readPcm(j.outputPath);
            fs::remove(j.outputPath);
            const double kept = double(out.size()) / 2 / kRate;
            EXPECT_GE(kept, ffmpegKept - 0.15 - input.checkedFrame) << j.result.text();
            const double lost = kLength - kept;  // what the output lacks of the music
            EXPECT_LT(firstNoise(music, out, lost + 0.2), 0) << "noise in the output";
            if (d.at == 0) {
                EXPECT_EQ(j.result.status, RoadStatus::Ok) << j.result.text();
                EXPECT_TRUE(j.converted());
                EXPECT_EQ(row.tag, "OK");
                continue;
            }
            if (!input.endKnown && d.cut) continue;  // nothing tells a cut from an end
            if (d.cut && !input.stated && everyPacketDecodes(in, work / "probe.txt")) continue;
            EXPECT_TRUE(j.partial) << j.result.text();
            EXPECT_FALSE(j.converted());
            EXPECT_NE(row.tag, "OK");
            std::vector<std::string> values;
            if (!detailWords(j.result.detail, &values)) {
                ADD_FAILURE() << "no lengths in " << j.result.text();
                continue;
            }
            if (d.cut) {
                // What is there, of the length the file states when it states one.
                EXPECT_EQ(j.result.status, RoadStatus::InputTruncated) << j.result.text();
                EXPECT_LT(kept, kLength * d.at + 0.3);
                EXPECT_EQ(values.size(), input.stated ? 2u : 1u) << j.result.text();
                EXPECT_NEAR(std::stod(values[0]), kept, 0.1) << j.result.text();
                if (values.size() == 2) {
                    EXPECT_NEAR(std::stod(values[1]), kLength, 0.15) << j.result.text();
                }
                continue;
            }
            EXPECT_EQ(j.result.status, RoadStatus::InputDamaged) << j.result.text();
            if (values.size() != 2) {
                ADD_FAILURE() << j.result.text();
                continue;
            }
            const double said = std::stod(values[0]), from = std::stod(values[1]);
            EXPECT_NEAR(said, lost, std::max(0.3, lost * 0.3)) << j.result.text();
            EXPECT_GT(from, kLength * d.at - 1.5) << j.result.text();
            EXPECT_LT(from, kLength * d.at + 0.5) << j.result.text();
            fs::remove(in);
        }
    }
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}

// One damaged FLAC frame before digital silence costs that frame only: the silence the file holds
// is kept, the output is as long as what the ffmpeg tool decodes, and the row says what was lost
// from where the tone stops. 5 s of music, 10 s of digital silence, 5 s of music; 8 bytes changed
// in the frame where the first music stops.
TEST_F(RoadFormats, DamagedFlacFrameBeforeSilenceKeepsTheSilence) {
    WriterRoad mine;
    ASSERT_TRUE(useWriterFormat(mine.writer, "Wav"));
    std::vector<int16_t> music = musicLike(20);
    std::fill(music.begin() + 2 * 5 * kRate, music.begin() + 2 * 15 * kRate, 0);
    const fs::path src = work / "src.wav", whole = work / "whole.flac", in = work / "in" / "damaged.flac";
    writeWav(src, music);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i \"" + src.string() + "\" -c:a flac \"" + whole.string() +
                           "\"").c_str()),
              0);
    // The frame where the music stops, from the tool's list of packets.
    const fs::path list = work / "packets.txt";
    ASSERT_EQ(std::system(("ffprobe -v quiet -select_streams a -show_entries packet=pts,duration,pos,size -of "
                           "default=nw=1 \"" + whole.string() + "\" > \"" + list.string() + "\"").c_str()),
              0);
    long pts = -1, duration = 0, pos = 0, size = 0;
    {
        std::ifstream f(list);
        std::map<std::string, long> packet;
        for (std::string line; std::getline(f, line) && pts < 0;) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            packet[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
            if (packet.size() < 4) continue;
            if (packet["pts"] + packet["duration"] > 5 * kRate)
                pts = packet["pts"], duration = packet["duration"], pos = packet["pos"], size = packet["size"];
            packet.clear();
        }
    }
    ASSERT_GE(pts, 0);
    auto bytes = fileBytes(whole);
    for (long i = pos + size / 2; i < pos + size / 2 + 8; ++i) bytes[std::size_t(i)] ^= 0x5A;
    putFileBytes(in, bytes);

    RecordingRow row;
    const FileJob j = convert(mine.road, in, "Wav", row);
    EXPECT_FALSE(j.rowFailed) << j.result.text();
    EXPECT_FALSE(j.converted());
    EXPECT_NE(row.tag, "OK");
    EXPECT_EQ(j.result.status, RoadStatus::InputDamaged) << j.result.text();
    const std::vector<int16_t> out = readPcm(j.outputPath);
    const double kept = double(out.size()) / 2 / kRate, frame = double(duration) / kRate;
    EXPECT_NEAR(kept, double(ffmpegDecode(in, work / "ref.raw").size()) / 2 / kRate, frame + 1e-6);
    EXPECT_NEAR(kept, 20 - frame, 1e-6);
    // The silence is all there: the second music starts where it did, less the frame lost before.
    std::size_t onset = 2 * 6 * kRate;
    while (onset < out.size() && out[onset] == 0 && out[onset + 1] == 0) onset += 2;
    EXPECT_NEAR(double(onset) / 2 / kRate, 15 - frame, 0.001);
    std::vector<std::string> values;
    ASSERT_TRUE(detailWords(j.result.detail, &values)) << j.result.text();
    ASSERT_EQ(values.size(), 2u) << j.result.text();
    EXPECT_NEAR(std::stod(values[0]), frame, 0.06) << j.result.text();
    EXPECT_NEAR(std::stod(values[1]), double(pts) / kRate, 0.06) << j.result.text();
}

// A FLAC written to a pipe states no length: one cut short, or whose end is damaged, is never
// "converted". Its row says that the stream stops without its end, after what was kept.
TEST_F(RoadFormats, PipedFlacWithoutItsEndIsMarked) {
    WriterRoad mine;
    ASSERT_TRUE(useWriterFormat(mine.writer, "Wav"));
    const fs::path src = work / "src.wav", piped = work / "piped.flac";
    writeWav(src, musicLike(20));
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i \"" + src.string() + "\" -c:a flac -f flac - > \"" +
                           piped.string() + "\"").c_str()),
              0);
    const auto whole = fileBytes(piped);
    auto cut = whole, zeroed = whole, noisy = whole;
    cut.resize(whole.size() * 7 / 10);
    const std::size_t last3 = whole.size() - whole.size() * 3 / 100;
    std::fill(zeroed.begin() + std::ptrdiff_t(last3), zeroed.end(), 0);
    for (std::size_t i = last3; i < noisy.size(); ++i) noisy[i] = static_cast<char>(i * 2654435761u >> 13);
    const std::pair<const char*, std::vector<char>> cases[] = {
        {"cut at 70 %", cut}, {"last 3 % zeroed", zeroed}, {"last 3 % noise", noisy}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const fs::path in = work / "in" / "piped.flac";
        putFileBytes(in, bytes);
        RecordingRow row;
        const FileJob j = convert(mine.road, in, "Wav", row);
        EXPECT_FALSE(j.rowFailed) << j.result.text();
        EXPECT_FALSE(j.converted());
        EXPECT_NE(row.tag, "OK");
        EXPECT_EQ(j.result.status, RoadStatus::InputTruncated) << j.result.text();
        const double kept = seconds(j.outputPath);
        EXPECT_NEAR(kept, double(ffmpegDecode(in, work / "ref.raw").size()) / 2 / kRate, 1e-3);
        EXPECT_EQ(j.result.detail, endMissingDetail(kept));
        fs::remove(j.outputPath);
    }
}

// Whole files from many encoders and settings, some written to a pipe (no length or index
// written back), and one with zeros after its last frame: none is marked.
TEST_F(RoadFormats, WholeFilesFromManyEncodersAreNeverMarked) {
    WriterRoad mine;
    pl::audio::AudioFileWriter& writer = mine.writer;
    ConversionRoad& road = mine.road;
    ASSERT_TRUE(useWriterFormat(writer, "Wav"));
    const fs::path pcm = work / "pcm.wav";
    writeWav(pcm, musicLike(20));

    struct Case {
        std::string file;
        std::string args;  // ffmpeg's output options
        bool pipe = false;
    };
    std::vector<Case> cases;
    for (int q = -1; q <= 10; ++q) cases.push_back({"q" + std::to_string(q + 1) + ".ogg", "-c:a libvorbis -q:a " + std::to_string(q)});
    cases.insert(cases.end(), {
        {"low.opus", "-c:a libopus -b:a 12k"},
        {"mono.opus", "-c:a libopus -b:a 8k -ac 1 -ar 16000"},
        {"low.mp3", "-c:a libmp3lame -b:a 32k -ar 22050"},
        {"mono.mp3", "-c:a libmp3lame -b:a 8k -ac 1 -ar 8000"},
        {"pipe.ogg", "-c:a libvorbis -q:a -1 -f ogg", true},
        {"pipe.opus", "-c:a libopus -b:a 24k -f opus", true},
        {"pipe.mp3", "-c:a libmp3lame -b:a 64k -f mp3", true},
        {"pipe.aac", "-c:a aac -b:a 64k -f adts", true},
        {"pipe.ac3", "-c:a ac3 -f ac3", true},
        {"pipe.wma", "-c:a wmav2 -f asf", true},
        {"pipe.m4a", "-c:a aac -b:a 64k -movflags frag_keyframe+empty_moov -f mp4", true},
        {"pipe.flac", "-c:a flac -f flac", true},
        {"pipe-mono.flac", "-c:a flac -frame_size 1152 -ac 1 -ar 22050 -sample_fmt s16 -f flac", true},
        {"padded-pipe.flac", "-c:a flac -frame_size 576 -f flac", true},
        {"padded.aac", "-c:a aac -b:a 128k -f adts"},
        {"padded.ac3", "-c:a ac3"},
        {"padded.mp3", "-c:a libmp3lame -b:a 32k -ac 1 -ar 22050"},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path in = work / "in" / c.file;
        const std::string cmd = "ffmpeg -nostdin -v error -y -i \"" + pcm.string() + "\" " + c.args + " " +
                                (c.pipe ? "- > \"" + in.string() + "\"" : "\"" + in.string() + "\"");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        if (c.file.starts_with("padded")) {
            std::ofstream(in, std::ios::binary | std::ios::app) << std::string(4096, '\0');
        }
        RecordingRow row;
        const FileJob j = convert(road, in, "Wav", row);
        EXPECT_EQ(j.result.status, RoadStatus::Ok) << j.result.text();
        EXPECT_TRUE(j.converted());
        EXPECT_GT(seconds(j.outputPath), 19.8);
        if (!j.outputPath.empty()) fs::remove(j.outputPath);
    }
}

}  // namespace

namespace {

// The first atom of a type in an MP4 file, containers opened on the way: its offset, or npos.
std::size_t findAtom(const std::vector<char>& b, const std::string& type) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, b.size()}};
    while (!ranges.empty()) {
        auto [at, end] = ranges.back();
        ranges.pop_back();
        while (at + 8 <= end) {
            const uint32_t size = uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
                                  uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
            const std::string t(b.begin() + std::ptrdiff_t(at) + 4, b.begin() + std::ptrdiff_t(at) + 8);
            if (t == type) return at;
            if (size < 8 || at + size > end) break;
            if (t == "moov" || t == "trak" || t == "mdia" || t == "minf" || t == "stbl")
                ranges.push_back({at + 8, at + size});
            at += size;
        }
    }
    return std::string::npos;
}

uint32_t be32At(const std::vector<char>& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}

}  // namespace

// An M4A file whose index (time-to-sample, chunk offset or sample size table) or first packet is
// damaged keeps at least what the ffmpeg tool keeps of it, nothing louder than the music, and is
// marked damaged, never cut short, with ALAC as with AAC; whole files pass unmarked.
TEST_F(RoadFormats, M4aWithADamagedIndexOrFirstPacketKeepsWhatDecodes) {
    WriterRoad mine;
    ConversionRoad& road = mine.road;
    ASSERT_TRUE(useWriterFormat(mine.writer, "Wav"));
    constexpr double kLength = 30.0;
    const std::vector<int16_t> music = musicLike(kLength);
    const fs::path pcm = work / "pcm.wav";
    writeWav(pcm, music);
    double loudest = 0;
    for (double w : windowRms(music)) loudest = std::max(loudest, w);

    struct Damage {
        const char* name;
        bool needsMovieFirst;  // only a file whose index comes first can be read past it
        std::function<void(std::vector<char>&)> apply;
    };
    auto table = [](std::vector<char>& b, const char* type, std::size_t header) {
        const std::size_t at = findAtom(b, type);
        return at == std::string::npos ? at : at + header;
    };
    const Damage damages[] = {
        {"whole", false, [](std::vector<char>&) {}},
        {"first packet zeroed", false,
         [&](std::vector<char>& b) {
             const std::size_t at = table(b, "mdat", 8);
             std::fill_n(b.begin() + std::ptrdiff_t(at), 400, 0);
         }},
        {"media data header and first packet zeroed", true,
         [&](std::vector<char>& b) {
             const std::size_t at = table(b, "mdat", 0);
             std::fill_n(b.begin() + std::ptrdiff_t(at), 400, 0);
         }},
        {"first time-to-sample entry zeroed", false,
         [&](std::vector<char>& b) { std::fill_n(b.begin() + std::ptrdiff_t(table(b, "stts", 16)), 8, 0); }},
        {"time-to-sample entry count zeroed", false,
         [&](std::vector<char>& b) { std::fill_n(b.begin() + std::ptrdiff_t(table(b, "stts", 12)), 4, 0); }},
        {"chunk offsets overwritten", false,
         [&](std::vector<char>& b) {
             const std::size_t at = table(b, "stco", 12);
             const std::size_t bytes = std::min<std::size_t>(16, 4 * be32At(b, at));
             uint32_t x = 977;
             for (std::size_t i = 0; i < bytes; ++i) {
                 x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                 b[at + 4 + i] = static_cast<char>(x);
             }
         }},
        {"one sample size huge", false,
         [&](std::vector<char>& b) {
             const std::size_t at = table(b, "stsz", 16);
             const std::size_t e = at + 4 + 4 * (be32At(b, at) / 2);
             const char huge[4] = {0x7f, char(0xff), char(0xff), 0x00};
             std::copy_n(huge, 4, b.begin() + std::ptrdiff_t(e));
         }},
        {"64 bytes of sample sizes zeroed", false,
         [&](std::vector<char>& b) {
             const std::size_t at = table(b, "stsz", 16);
             std::fill_n(b.begin() + std::ptrdiff_t(at + 4 + 4 * (be32At(b, at) / 2)), 64, 0);
         }},
    };
    struct Input {
        const char* file;
        const char* args;
    } inputs[] = {
        {"alac.m4a", "-c:a alac"},
        {"alac_fast.m4a", "-c:a alac -movflags +faststart"},
        {"aac.m4a", "-c:a aac -b:a 128k"},
        {"aac_fast.m4a", "-c:a aac -b:a 128k -movflags +faststart"},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.file);
        const fs::path whole = work / input.file;
        const std::string cmd = "ffmpeg -nostdin -v error -y -i \"" + pcm.string() + "\" " + input.args + " \"" +
                                whole.string() + "\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const bool movieFirst = std::string(input.file).find("fast") != std::string::npos;
        const bool alac = std::string(input.file).starts_with("alac");
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.name);
            if (d.needsMovieFirst && !movieFirst) continue;
            std::vector<char> bytes = fileBytes(whole);
            d.apply(bytes);
            const fs::path in = work / "in" / input.file;
            fs::create_directories(in.parent_path());
            putFileBytes(in, bytes);
            const double ffmpegKept = double(ffmpegDecode(in, work / "ref.raw").size()) / 2 / kRate;
            RecordingRow row;
            const FileJob j = convert(road, in, "Wav", row);
            // What the tool cannot read at all (AAC without its time table) need not be read.
            if (!alac && ffmpegKept < 1.5) {
                EXPECT_NE(j.result.status, RoadStatus::InputTruncated) << j.result.text();
                if (!j.outputPath.empty()) fs::remove(j.outputPath);
                continue;
            }
            ASSERT_FALSE(j.rowFailed) << j.result.text();
            const std::vector<int16_t> out = readPcm(j.outputPath);
            fs::remove(j.outputPath);
            const double kept = double(out.size()) / 2 / kRate;
            EXPECT_GE(kept, ffmpegKept - 0.2) << j.result.text();
            for (double w : windowRms(out)) ASSERT_LE(w, loudest * 1.1 + 100) << "noise in the output";
            if (std::string(d.name) == "whole") {
                EXPECT_EQ(j.result.status, RoadStatus::Ok) << j.result.text();
                EXPECT_TRUE(j.converted());
                continue;
            }
            EXPECT_EQ(j.result.status, RoadStatus::InputDamaged) << j.result.text() << " kept " << kept;
            EXPECT_TRUE(j.partial);
            EXPECT_NE(row.tag, "OK");
        }
    }
    EXPECT_TRUE(holdsNothing(road.tempFolder()));
}
