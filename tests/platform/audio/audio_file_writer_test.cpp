#include "platform/audio/audio_file_writer.h"
#include "platform/audio/audio_file_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

#include "ffmpeg_probe.h"
#include "platform/file/regular_file.h"
#include "platform/wav/wav_header.h"
#include "test_support.h"

namespace fs = std::filesystem;
using pl::audio::AudioFileWriter;

namespace {

// A sine per channel (different pitch per channel), interleaved.
std::vector<int16_t> tone(int rate, int channels, int frames) {
    std::vector<int16_t> v(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<std::size_t>(i) * channels + c] =
                static_cast<int16_t>(12000 * std::sin(2 * M_PI * (440.0 + 110 * c) * i / rate));
    return v;
}

// Writes frames of a tone in blocks of one second, as the converters do.
bool writeTone(AudioFileWriter& w, const fs::path& out, int inRate, int inChannels, int frames) {
    if (!w.OpenWrite(out.string(), 0)) return false;
    if (!w.SetInputFormat(inRate, inChannels)) return false;
    const auto all = tone(inRate, inChannels, frames);
    const std::size_t block = static_cast<std::size_t>(inRate) * inChannels;
    for (std::size_t at = 0; at < all.size(); at += block) {
        const std::size_t n = std::min(block, all.size() - at);
        if (!w.WriteArray(std::span<const int16_t>(all.data() + at, n))) return false;
    }
    return w.Close();
}

std::size_t filesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

}  // namespace

TEST(AudioFileWriterPcm, HeadersAndSamplesForEveryWidth) {
    pl::test::ScratchDir dir;
    const std::vector<int16_t> values = {0, 1, -1, 32767, -32768, 0x1234};
    struct Case {
        int bits;
        std::vector<uint8_t> bytes;  // expected sample bytes of `values`
    };
    const Case cases[] = {
        {8, {128, 128, 127, 255, 0, 146}},
        {16, {0, 0, 1, 0, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x80, 0x34, 0x12}},
        {24, {0, 0, 0, 0, 1, 0, 0, 0xff, 0xff, 0, 0xff, 0x7f, 0, 0x00, 0x80, 0, 0x34, 0x12}},
        {32, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0x7f, 0, 0, 0x00, 0x80, 0, 0, 0x34, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        AudioFileWriter w;
        ASSERT_TRUE(w.SetFormatPCM(22050, 2, c.bits));
        EXPECT_FALSE(w.FormatString().empty());
        const fs::path out = dir / ("w" + std::to_string(c.bits) + ".wav");
        ASSERT_TRUE(w.OpenWrite(out.string(), 0));
        ASSERT_TRUE(w.SetInputFormat(22050, 2));
        ASSERT_TRUE(w.WriteArray(values));
        ASSERT_TRUE(w.Close()) << w.LastError();

        std::ifstream in(out, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const pl::wav::PcmFormat fmt{2, 22050, static_cast<uint16_t>(c.bits)};
        const auto header = pl::wav::makeHeader(fmt, c.bytes.size());
        ASSERT_GE(file.size(), 44u);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.begin() + 44 + static_cast<long>(c.bytes.size())),
                  c.bytes);
        // 8 bits give an odd data size: one pad byte follows.
        EXPECT_EQ(file.size(), 44 + c.bytes.size() + c.bytes.size() % 2);
    }
}

// The WMA road announces the input format before it opens the output.
TEST(AudioFileWriterPcm, InputFormatAnnouncedBeforeOpenHoldsForThatFile) {
    pl::test::ScratchDir dir;
    AudioFileWriter w;
    ASSERT_TRUE(w.SetFormatPCM(44100, 2, 16));
    ASSERT_TRUE(w.SetInputFormat(22050, 1));
    ASSERT_TRUE(w.OpenWrite((dir / "a.wav").string(), 0));
    ASSERT_TRUE(w.WriteArray(tone(22050, 1, 22050)));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(pl::wav::readInfo((dir / "a.wav").string())->dataBytes, 44100u * 4);
    // Only for that file: the next one takes blocks in the output format again.
    ASSERT_TRUE(w.OpenWrite((dir / "b.wav").string(), 0));
    ASSERT_TRUE(w.WriteArray(tone(44100, 2, 1000)));
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(pl::wav::readInfo((dir / "b.wav").string())->dataBytes, 1000u * 4);
}

TEST(AudioFileWriterPcm, RefusedFormatsLeaveNoDescription) {
    AudioFileWriter w;
    for (int bits : {2, 3, 4, 5, 12, 0}) {
        ASSERT_TRUE(w.SetFormatPCM(44100, 2, 16));
        EXPECT_FALSE(w.SetFormatPCM(44100, 2, bits)) << bits;
        EXPECT_EQ(w.FormatString(), "") << bits;
    }
    EXPECT_FALSE(w.SetFormatPCM(44100, 0, 16));
    EXPECT_FALSE(w.SetFormatPCM(0, 2, 16));
    EXPECT_FALSE(w.OpenWrite("/tmp/never-written.wav", 0));  // no format, no file
    EXPECT_FALSE(fs::exists("/tmp/never-written.wav"));
}

// Every encoder, read back by ffmpeg: rate, channels and length within the codec's known delay.
TEST(AudioFileWriterRoundTrip, EncodedFilesDecodeWithTheirFormatAndLength) {
    pl::test::ScratchDir dir;
    struct Case {
        const char* name;
        std::function<bool(AudioFileWriter&)> setFormat;
        int inRate, inChannels;
        int outRate, outChannels;
        const char* codec;
        long long slack;  // samples the codec may add (priming, padding to whole frames)
    };
    pl::audio::LameSettings vbr;
    vbr.VbrCodingMethod = 3;
    vbr.VbrQuality = 4;
    const Case cases[] = {
        {"cbr.mp3", [](auto& w) { return w.SetFormatMP3(44100, 128, 2); }, 44100, 2, 44100, 2, "mp3", 0},
        {"vbr.mp3", [&](auto& w) { return w.SetFormatMP3Ex(vbr); }, 44100, 2, 44100, 2, "mp3", 0},
        // 22050 Hz mono in, 44100 Hz stereo out: the writer converts rate and channels.
        {"conv.mp3", [](auto& w) { return w.SetFormatMP3(44100, 128, 2); }, 22050, 1, 44100, 2, "mp3", 64},
        {"mono.mp3", [](auto& w) { return w.SetFormatMP3(22050, 64, 1); }, 44100, 2, 22050, 1, "mp3", 64},
        {"q5.ogg", [](auto& w) { return w.SetFormatOggVorbis(44100, 2, 128, 0, 0, 500); }, 44100, 2, 44100, 2,
         "vorbis", 0},
        {"abr.ogg", [](auto& w) { return w.SetFormatOggVorbis(32000, 1, 64, 0, 0, -1); }, 44100, 2, 32000, 1,
         "vorbis", 64},
        // Hard limits keep the encoder's bitrate management; the nominal bitrate alone does not.
        {"limits.ogg", [](auto& w) { return w.SetFormatOggVorbis(44100, 2, 128, 96, 160, -1); }, 44100, 2, 44100, 2,
         "vorbis", 0},
        {"maxonly.ogg", [](auto& w) { return w.SetFormatOggVorbis(44100, 2, 128, 0, 160, -1); }, 44100, 2, 44100, 2,
         "vorbis", 0},
        {"p39.wma", [](auto& w) { return w.SetFormatWMA(39); }, 44100, 2, 44100, 2, "wmav2", 4096},
        {"p12.wma", [](auto& w) { return w.SetFormatWMA(12); }, 44100, 2, 16000, 2, "wmav2", 4096},
        {"pcm.wav", [](auto& w) { return w.SetFormatPCM(48000, 2, 16); }, 44100, 2, 48000, 2, "pcm_s16le", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFileWriter w;
        w.WMASupport(true);
        ASSERT_TRUE(c.setFormat(w)) << w.LastError();
        const int frames = c.inRate * 5 / 2;  // 2.5 s
        ASSERT_TRUE(writeTone(w, dir / c.name, c.inRate, c.inChannels, frames)) << w.LastError();
        const auto p = pl::test::probe(dir / c.name);
        EXPECT_EQ(p.codec, c.codec);
        EXPECT_EQ(p.sampleRate, c.outRate);
        EXPECT_EQ(p.channels, c.outChannels);
        const long long expected = static_cast<long long>(frames) * c.outRate / c.inRate;
        EXPECT_GE(p.frames, expected - 64);
        EXPECT_LE(p.frames, expected + c.slack);
    }
    EXPECT_EQ(filesIn(dir.path()), std::size(cases));  // no temporary left behind
}

TEST(AudioFileWriterWma, EveryProfileOpensAndEncodes) {
    pl::test::ScratchDir dir;
    AudioFileWriter w;
    w.WMASupport(true);
    ASSERT_EQ(w.WMAProfileCount(), 51);
    std::set<std::string> descriptions;
    for (int profile = 1; profile <= w.WMAProfileCount(); ++profile) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(w.SetFormatWMA(profile));
        descriptions.insert(w.FormatString());
        const fs::path out = dir / ("p" + std::to_string(profile) + ".wma");
        ASSERT_TRUE(writeTone(w, out, 44100, 2, 44100 / 4)) << w.LastError();
        const auto p = pl::test::probe(out);
        EXPECT_EQ(p.codec, "wmav2");
        EXPECT_GT(p.frames, 0);
    }
    EXPECT_EQ(descriptions.size(), 51u);  // each profile is told apart by its description
    EXPECT_FALSE(w.SetFormatWMA(0));
    EXPECT_FALSE(w.SetFormatWMA(52));
    EXPECT_EQ(w.FormatString(), "");
}

// A few milliseconds at another rate: the resampler alone would swallow input shorter than its
// filter. The samples come out, as many as the rate change gives, and every WMA profile (the
// 8 kHz and 11 kHz ones included) writes a file that decodes.
TEST(AudioFileWriterResample, InputOfAFewMillisecondsIsKept) {
    pl::test::ScratchDir dir;
    struct Row {
        int frames;  // at 44100 Hz
        int outRate;
        long long expected;
    };
    for (const Row& r : {Row{88, 8000, 16}, Row{88, 11025, 22}, Row{485, 8000, 88}, Row{1, 8000, 0}}) {
        SCOPED_TRACE(std::to_string(r.frames) + " to " + std::to_string(r.outRate));
        AudioFileWriter w;
        ASSERT_TRUE(w.SetFormatPCM(r.outRate, 1, 16));
        const fs::path out = dir / "short.wav";
        ASSERT_TRUE(writeTone(w, out, 44100, 2, r.frames)) << w.LastError();
        const auto info = pl::wav::readInfo(out.string());
        ASSERT_TRUE(info);
        EXPECT_EQ(static_cast<long long>(info->dataBytes / 2), r.expected);
    }
    AudioFileWriter w;
    w.WMASupport(true);
    for (int profile : {1, 3, 5, 8}) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(w.SetFormatWMA(profile));
        const fs::path out = dir / "short.wma";
        ASSERT_TRUE(writeTone(w, out, 44100, 2, 88)) << w.LastError();
        EXPECT_GT(pl::test::probe(out).frames, 0);
    }
}

TEST(AudioFileWriterWma, RefusedWhileSwitchedOff) {
    pl::test::ScratchDir dir;
    AudioFileWriter w;
    ASSERT_TRUE(w.SetFormatWMA(39));
    EXPECT_FALSE(w.OpenWrite((dir / "a.wma").string(), 0));
    EXPECT_EQ(filesIn(dir.path()), 0u);
}

TEST(AudioFileWriterOgg, AvailabilityIsTheEncodersOwnAnswer) {
    AudioFileWriter w;
    struct Case {
        int rate, channels, nominal, min, max;
        bool available;
    };
    const Case cases[] = {
        {44100, 2, 128, 0, 0, true},   {44100, 2, 128, 96, 192, true}, {8000, 1, 16, 0, 0, true},
        {8000, 2, 320, 0, 0, false},   // far beyond what 8 kHz can carry
        {44100, 2, 128, 192, 0, false}, // minimum above the nominal bitrate
        {44100, 2, 128, 0, 96, false},  // maximum below it
        {44100, 3, 128, 0, 0, false},  {44100, 2, 0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.IsFormatOggVorbisAvailable(c.rate, c.channels, c.nominal, c.min, c.max), c.available)
            << c.rate << " " << c.channels << " " << c.nominal << " " << c.min << " " << c.max;
    EXPECT_FALSE(w.SetFormatOggVorbis(8000, 2, 320, 0, 0, -1));
    EXPECT_EQ(w.FormatString(), "");
    EXPECT_TRUE(w.SetFormatOggVorbis(8000, 2, 320, 0, 0, 400));  // quality mode ignores the bitrates
}

// A job that does not end in a successful Close leaves nothing that looks like a finished file.
TEST(AudioFileWriterFailure, CancelledOrFailedJobsLeaveNoFile) {
    pl::test::ScratchDir dir;
    const fs::path out = dir / "song.mp3";
    const auto block = tone(44100, 2, 44100);
    {
        AudioFileWriter w;
        ASSERT_TRUE(w.OpenWrite(out.string(), 0));
        ASSERT_TRUE(w.WriteArray(block));
        EXPECT_FALSE(w.SetFormatPCM(44100, 2, 16));  // settings only while no file is open
        w.Abort();
        EXPECT_FALSE(w.IsOpen());
    }
    EXPECT_EQ(filesIn(dir.path()), 0u);
    {
        AudioFileWriter w;  // dropped without Close
        ASSERT_TRUE(w.OpenWrite(out.string(), 0));
        ASSERT_TRUE(w.WriteArray(block));
    }
    EXPECT_EQ(filesIn(dir.path()), 0u);

    // An existing file of that name is left as it was.
    { std::ofstream(out) << "keep me"; }
    {
        AudioFileWriter w;
        ASSERT_TRUE(w.OpenWrite(out.string(), 0));
        ASSERT_TRUE(w.WriteArray(block));
        w.Abort();
    }
    EXPECT_EQ(filesIn(dir.path()), 1u);
    EXPECT_EQ(fs::file_size(out), 7u);

    AudioFileWriter w;
    EXPECT_FALSE(w.OpenWrite((dir / "missing" / "a.mp3").string(), 0));
    EXPECT_LT(w.Status(), 0);
    EXPECT_FALSE(w.LastError().empty());
    std::vector<int16_t> odd = {1, 2, 3};
    ASSERT_TRUE(w.OpenWrite((dir / "b.mp3").string(), 0));
    EXPECT_FALSE(w.WriteArray(odd));  // half a stereo sample is refused, the file goes on
    EXPECT_TRUE(w.Close());
    EXPECT_TRUE(fs::exists(dir / "b.mp3"));
}

// A write the system refuses fails the file in every format, removes the partial file and says
// why in the words a program translates (here a file past the size the process may write; a full
// disk ends the same way with its own words), never a guess.
TEST(AudioFileWriterFailure, ARefusedWriteFailsCloseRemovesThePartialFileAndSaysWhy) {
    pl::test::ScratchDir dir;
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16 * 1024;  // writes past 16 KiB fail with EFBIG
    const std::pair<const char*, std::function<bool(AudioFileWriter&)>> formats[] = {
        {"big.wav", [](AudioFileWriter& w) { return w.SetFormatPCM(44100, 2, 16); }},
        {"big.mp3", [](AudioFileWriter& w) { return w.SetFormatMP3(44100, 320, 2); }},
        {"big.ogg", [](AudioFileWriter& w) { return w.SetFormatOggVorbis(44100, 2, 128, 0, 0, 500); }},
    };
    for (const auto& [name, format] : formats) {
        bool opened = false, closed = true;
        std::string error;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        {
            AudioFileWriter w;
            if (format(w) && (opened = w.OpenWrite((dir / name).string(), 0))) {
                EXPECT_TRUE(w.SetInputFormat(44100, 2));
                const auto block = tone(44100, 2, 44100);
                bool written = true;
                for (int i = 0; i < 8 && written; ++i) written = w.WriteArray(block);
                closed = w.Close();
                error = w.LastError();
            }
        }
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_TRUE(opened) << name;
        EXPECT_FALSE(closed) << name;
        std::size_t at = 0;
        EXPECT_EQ(pl::file::fileCheckEnding(error, &at), pl::file::FileCheck::TooLarge) << name << ": " << error;
        EXPECT_EQ(at, 0u) << name << ": " << error;  // nothing in front of it that stays English
        EXPECT_EQ(filesIn(dir.path()), 0u) << name;
    }
    std::signal(SIGXFSZ, oldHandler);
}

// The output folder is moved away while a part is saved or files are joined: a Cancel or a
// failure after it leaves no hidden partial file in the folder's new place, and Close says why.
TEST(AudioFileWriterFailure, AFolderMovedDuringTheJobKeepsNoPartialFile) {
    pl::test::ScratchDir dir;
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "aborted");
        fs::create_directory(dir / "parts");
        AudioFileWriter w;
        ASSERT_TRUE(w.SetFormatMP3(44100, 128, 2));
        ASSERT_TRUE(w.OpenWrite((dir / "parts" / "Intro.mp3").string(), 0));
        ASSERT_TRUE(w.WriteArray(tone(44100, 2, 44100)));
        fs::rename(dir / "parts", dir / "moved");
        ASSERT_TRUE(w.WriteArray(tone(44100, 2, 44100)));
        if (close) {
            EXPECT_FALSE(w.Close());
            EXPECT_NE(w.LastError().find("Intro.mp3"), std::string::npos) << w.LastError();
        } else {
            w.Abort();
        }
        EXPECT_EQ(filesIn(dir / "moved"), 0u);
        fs::remove_all(dir / "moved");
    }
}

// While a file is written, someone puts a file at its name, or swaps a link to their own file
// in for the hidden one. Every format writes through the descriptor it created; the finished
// file replaces only when asked (a name confirmed in a save dialog), else it takes the next free
// name; a link swapped in is never written through nor moved onto the output.
TEST(AudioFileWriterFailure, NothingAtTheNameOrSwappedInIsReplacedOrWrittenThrough) {
    pl::test::ScratchDir dir, elsewhere;
    const fs::path victim = elsewhere / "victim.txt";
    auto contentOf = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        const char* ext;
        std::function<bool(AudioFileWriter&)> setFormat;
    } formats[] = {
        {".mp3", [](auto& w) { return w.SetFormatMP3(44100, 128, 2); }},
        {".ogg", [](auto& w) { return w.SetFormatOggVorbis(44100, 2, 128, 0, 0, -1); }},
        {".wma", [](auto& w) { return w.SetFormatWMA(39); }},
        {".wav", [](auto& w) { return w.SetFormatPCM(44100, 2, 16); }},
    };
    enum class Meddle { FileAtTheName, LinkForTheHiddenFile };
    const struct {
        Meddle meddle;
        int flags;
        bool closes;
        const char* written;  // the name ours ends under
    } cases[] = {
        {Meddle::FileAtTheName, AudioFileWriter::kOpenNewName, true, "x(1)"},
        {Meddle::FileAtTheName, 0, true, "x"},
        {Meddle::LinkForTheHiddenFile, AudioFileWriter::kOpenNewName, false, ""},
        {Meddle::LinkForTheHiddenFile, 0, false, ""},
    };
    for (const auto& f : formats) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.ext) + " flags " + std::to_string(c.flags) +
                         (c.meddle == Meddle::FileAtTheName ? " file" : " link"));
            std::ofstream(victim) << "precious";
            AudioFileWriter w;
            w.WMASupport(true);
            ASSERT_TRUE(f.setFormat(w));
            const fs::path target = dir / (std::string("x") + f.ext);
            ASSERT_TRUE(w.OpenWrite(target.string(), c.flags));
            ASSERT_TRUE(w.WriteArray(tone(44100, 2, 44100)));
            if (c.meddle == Meddle::FileAtTheName) {
                std::ofstream(target) << "someone else's";
            } else {
                for (const auto& e : fs::directory_iterator(dir.path())) {
                    fs::remove(e.path());
                    fs::create_symlink(victim, e.path());
                }
            }
            ASSERT_TRUE(w.WriteArray(tone(44100, 2, 44100)));
            EXPECT_EQ(w.Close(), c.closes) << w.LastError();
            EXPECT_EQ(contentOf(victim), "precious");
            if (c.closes) {
                const fs::path written = dir / (std::string(c.written) + f.ext);
                EXPECT_EQ(w.Written(), written.string());
                pl::audio::AudioFileReader r;
                ASSERT_TRUE(r.OpenRead(written.string()));
                EXPECT_NEAR(double(r.Length()) / r.PCMSampleRate(), 2.0, 0.1);
                if (written != target) { EXPECT_EQ(contentOf(target), "someone else's"); }
            } else {
                EXPECT_TRUE(w.Written().empty());
                EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
            }
            fs::remove_all(dir.path());
            fs::create_directory(dir.path());
        }
    }
}

// The converters' road end to end: what the writer makes, the reader opens with its format and length.
TEST(AudioFileWriterRoundTrip, TheReaderReadsWhatTheWriterWrote) {
    pl::test::ScratchDir dir;
    struct Case {
        const char* name;
        std::function<bool(AudioFileWriter&)> setFormat;
        int rate, channels;
        int64_t slack;
    };
    const Case cases[] = {
        {"r.mp3", [](auto& w) { return w.SetFormatMP3(32000, 96, 1); }, 32000, 1, 0},
        {"r.ogg", [](auto& w) { return w.SetFormatOggVorbis(22050, 2, 128, 0, 0, 300); }, 22050, 2, 0},
        {"r.wma", [](auto& w) { return w.SetFormatWMA(46); }, 48000, 1, 4096},
        {"r.wav", [](auto& w) { return w.SetFormatPCM(16000, 2, 24); }, 16000, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFileWriter w;
        w.WMASupport(true);
        ASSERT_TRUE(c.setFormat(w));
        ASSERT_TRUE(writeTone(w, dir / c.name, 44100, 2, 44100 * 2)) << w.LastError();
        pl::audio::AudioFileReader r;
        r.WMASupport(true);
        ASSERT_TRUE(r.OpenRead((dir / c.name).string(), 0, 1)) << r.ErrorText();
        EXPECT_EQ(r.SamplesPerSec(), c.rate);
        EXPECT_EQ(r.ChannelCount(), c.channels);
        int64_t frames = 0;
        for (auto block = r.ReadArray(c.rate); !block.empty(); block = r.ReadArray(c.rate))
            frames += static_cast<int64_t>(block.size()) / r.ValuesPerSample();
        EXPECT_GE(frames, int64_t{2} * c.rate - 2);
        EXPECT_LE(frames, int64_t{2} * c.rate + c.slack);
    }
}
