// Whatever a user names (a named pipe, a socket, a folder called *.wav, a device), every place
// that opens a user's file refuses it at once with its reason; none waits in open().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "windows/converter/batch/window_rules.h"
#include "windows/converter/quick/quick_list.h"
#include "engine/road/control_components.h"
#include "engine/road/defaults.h"
#include "engine/road/road.h"
#include "engine/cutter/cut_document.h"
#include "engine/cutter/join_files.h"
#include "engine/shell/language.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/file/regular_file.h"
#include "platform/monkey/apl_link.h"
#include "platform/monkey/monkey_audio.h"
#include "platform/profile/private_profile.h"
#include "platform/tags/audio_tag.h"
#include "platform/wav/wav_header.h"
#include "windows/shell/tageditor/tag_fields.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using pl::file::FileCheck;

namespace {

constexpr char kReason[] = "not a regular file";

struct NoRow : pl::road::RowView {
    void setProgressText(const std::string&) override {}
    void setTagText(const std::string&) override {}
    void setPercent(int) override {}
    void pumpEvents() override {}
};

class NonRegular : public ::testing::Test {
protected:
    pl::test::ScratchDir dir;
    fs::path fifo, socketPath, folder;
    int socketFd = -1;

    void SetUp() override {
        fifo = dir / "zz.wav";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        folder = dir / "folder.wav";
        fs::create_directory(folder);
        socketPath = dir / "sock.wav";
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(socketPath.string().size(), sizeof addr.sun_path);
        std::strcpy(addr.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    void TearDown() override {
        if (socketFd >= 0) ::close(socketFd);
    }

    std::vector<fs::path> inputs() const { return {fifo, socketPath, folder, "/dev/null"}; }

    // Runs an opener on its own thread. One still inside open() after a minute is freed by
    // opening the pipe's writing end, and reported as blocked.
    bool returnsWithoutBlocking(const std::function<void()>& opener) {
        auto done = std::async(std::launch::async, opener);
        if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
            done.get();
            return true;
        }
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        return false;
    }
};

TEST_F(NonRegular, TheHelperTellsEachKindOfPath) {
    std::ofstream(dir / "song.wav") << "RIFF";
    const fs::path locked = dir / "locked.wav";
    std::ofstream(locked) << "RIFF";
    fs::permissions(locked, fs::perms::none);
    struct Case {
        fs::path path;
        FileCheck expected;
    } cases[] = {
        {dir / "song.wav", FileCheck::Regular}, {fifo, FileCheck::NotRegular},
        {socketPath, FileCheck::NotRegular},    {folder, FileCheck::NotRegular},
        {"/dev/null", FileCheck::NotRegular},   {dir / "gone.wav", FileCheck::Missing},
        {dir / "gone" / "x.wav", FileCheck::Missing},
        {locked, ::geteuid() == 0 ? FileCheck::Regular : FileCheck::NoAccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        FileCheck why = FileCheck::Unreadable;
        std::FILE* f = nullptr;
        ASSERT_TRUE(returnsWithoutBlocking([&] { f = pl::file::openRegularFile(c.path.string(), &why); }));
        EXPECT_EQ(why, c.expected);
        EXPECT_EQ(pl::file::checkRegularFile(c.path.string()), c.expected);
        EXPECT_EQ(f != nullptr, c.expected == FileCheck::Regular);
        if (f) {
            char b[4] = {};
            EXPECT_EQ(std::fread(b, 1, 4, f), 4u);  // blocking reads again once open
            std::fclose(f);
        }
    }
    EXPECT_STREQ(pl::file::fileCheckText(FileCheck::NotRegular), kReason);
}

// A reason that ends with a check's text tells which, and where that text starts, so that a
// window can say that part in its user's language.
TEST(RegularFile, AReasonEndingWithACheckTellsWhichAndWhere) {
    const struct {
        std::string message;
        FileCheck check;
        std::size_t at;
    } cases[] = {
        {"not a regular file", FileCheck::NotRegular, 0},
        {"/m/a.mp3: not a regular file", FileCheck::NotRegular, 10},
        {"/m/a.mp3: no permission to read the file", FileCheck::NoAccess, 10},
        {"x: the file cannot be opened", FileCheck::Unreadable, 3},
        {"not a regular file, said twice", FileCheck::Regular, 0},
        {"", FileCheck::Regular, 0},
    };
    for (const auto& c : cases) {
        std::size_t at = 0;
        EXPECT_EQ(pl::file::fileCheckEnding(c.message, &at), c.check) << c.message;
        if (c.check != FileCheck::Regular) { EXPECT_EQ(at, c.at) << c.message; }
    }
}

// The reader of small files (markers, settings, language files) stops at the limit its use
// gives, saying so, instead of reading a huge file whole.
TEST(RegularFile, ASmallFileReaderStopsAtItsLimitWithAReason) {
    pl::test::ScratchDir dir;
    std::ofstream(dir / "ten") << "0123456789";
    std::ofstream(dir / "huge") << "x";
    fs::resize_file(dir / "huge", 1ull << 30);  // sparse
    const struct {
        const char* name;
        std::size_t limit;
        FileCheck expected;
    } cases[] = {{"ten", 10, FileCheck::Regular}, {"ten", 9, FileCheck::TooLarge}, {"huge", 1 << 20, FileCheck::TooLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
        FileCheck why = FileCheck::Unreadable;
        const auto text = pl::file::readRegularFile((dir / c.name).string(), c.limit, &why);
        EXPECT_EQ(why, c.expected);
        EXPECT_EQ(text.has_value(), c.expected == FileCheck::Regular);
    }
    EXPECT_STREQ(pl::file::fileCheckText(FileCheck::TooLarge), "the file is too large");
    // The programs' own readers refuse such files: the settings read as empty and are not
    // rewritten, a language file is not taken.
    const fs::path ini = dir / "huge.ini";
    {
        std::ofstream(ini) << "[Lang]\nVal=French\n";
    }
    fs::resize_file(ini, 8ull << 20);
    EXPECT_EQ(pl::ReadIniString(ini, "Lang", "Val"), "");
    EXPECT_FALSE(pl::WriteIniString(ini, "Lang", "Val", "English"));
    EXPECT_EQ(fs::file_size(ini), 8ull << 20);
    EXPECT_EQ(pl::LoadLanguageFile(QString::fromStdString((dir / "huge").string())), pl::LanguageLoad::TooLarge);
}

// Writing a file over from its start, as an encoder given a name does: never through a link or
// a second name swapped in for it (that would empty someone's file), never waiting on a pipe.
TEST_F(NonRegular, RewritingAFileRefusesALinkASecondNameAndAPipe) {
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "precious";
    std::ofstream(dir / "own.mpc") << "old content";
    fs::create_symlink(victim, dir / "link.mpc");
    fs::create_hard_link(victim, dir / "hard.mpc");
    const struct {
        fs::path path;
        bool opens;
        bool created;
    } cases[] = {{dir / "new.mpc", true, true}, {dir / "own.mpc", true, false}, {dir / "link.mpc", false, false},
                 {dir / "hard.mpc", false, false}, {fifo, false, false}, {folder, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        bool created = !c.created;
        int fd = -1;
        ASSERT_TRUE(returnsWithoutBlocking([&] { fd = pl::file::openForRewrite(c.path.string(), &created); }));
        EXPECT_EQ(fd >= 0, c.opens);
        EXPECT_EQ(created, c.created);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
            std::ifstream in(c.path);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
        }
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
}

// Taking back a failed output removes a regular file only: a link is not followed, and a pipe,
// socket or folder named as the output stays.
TEST_F(NonRegular, RemovingAFailedOutputTakesOnlyARegularFileItself) {
    const fs::path output = dir / "out.wav", target = dir / "target.wav", link = dir / "link.wav";
    std::ofstream(output) << "RIFF";
    std::ofstream(target) << "RIFF";
    fs::create_symlink(target, link);
    pl::file::removeRegularFile(output.string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
    for (const fs::path& kept : {link, fifo, socketPath, folder}) {
        pl::file::removeRegularFile(kept.string());
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    }
    EXPECT_TRUE(fs::is_regular_file(target));
    pl::file::removeRegularFile((dir / "gone.wav").string());  // nothing there: nothing happens
}

// One row per opener: each is refused at once, and says why where it has words for it.
TEST_F(NonRegular, EveryOpenerRefusesAtOnceWithItsReason) {
    pl::road::ControlComponents components;
    std::unique_ptr<pl::road::PcmReader> reader = pl::road::makeDefaultReader();
    struct Opener {
        const char* name;
        // The reason the opener gave; "-" when it has no words, only a refusal.
        std::function<std::string(const std::string&)> open;
    };
    const Opener openers[] = {
        {"reader (durations, cutter, joiner)",
         [](const std::string& p) {
             pl::audio::AudioFileReader r;
             return r.OpenRead(p) ? std::string("opened") : r.ErrorText();
         }},
        {"content sniffing",
         [](const std::string& p) {
             return pl::road::sniffContent(p) == pl::road::Content::Unreadable ? "-" : "opened";
         }},
        {"WAV header",
         [](const std::string& p) {
             const auto info = pl::wav::readInfo(p);
             return info ? std::string("opened") : info.text();
         }},
        {"tag reading",
         [](const std::string& p) {
             pl::tags::AudioTag t;
             return t.ReadTag(p) ? std::string("opened") : t.LastError();
         }},
        {"tag writing",
         [](const std::string& p) {
             pl::tags::AudioTag t;
             t.TagVersion = 2;
             t.Title = "x";
             return t.WriteTag(p) ? std::string("written") : t.LastError();
         }},
        {"tag editor and tag tab",
         [](const std::string& p) {
             auto store = pl::tagedit::makeAudioTagStore();
             pl::tagedit::TagFieldsModel model(*store, pl::tagedit::TagFieldsModel::Window::Tab);
             return model.load(p) == pl::tagedit::TagEditStatus::Ok ? std::string("opened") : model.message();
         }},
        {"ID3v1 block",
         [](const std::string& p) {
             pl::monkey::Id3v1Block b{};
             return pl::monkey::GetID3Tag(p, b) == pl::monkey::kErrorCannotOpenInput ? "-" : "opened";
         }},
        {"image link",
         [](const std::string& p) {
             const auto link = pl::monkey::readAplLink(p);
             return link ? std::string("opened") : link.text();
         }},
        {"duration probe",
         [&](const std::string& p) {
             return pl::batch::ProbeDuration(p, components, *reader) == 0 ? "-" : "measured";
         }},
        {"quick list add",
         [&](const std::string& p) {
             pl::quick::QuickList list;
             const pl::quick::AddOutcome out = list.add(p, 0, {&components, reader.get()});
             return out.added || list.size() != 0 ? std::string("added") : out.message;
         }},
        {"road check",
         [&](const std::string& p) {
             pl::road::CancelFlags cancel;
             pl::road::ConversionRoad road(pl::road::RoadPolicy::batch(), cancel);
             pl::road::FileJob job;
             job.sourcePath = p;
             NoRow row;
             return road.checkInput(job, row) ? std::string("taken") : job.result.text();
         }},
        {"road decode (quick window)",
         [&](const std::string& p) {
             pl::road::CancelFlags cancel;
             pl::road::ConversionRoad road(pl::road::RoadPolicy::quick(), cancel);
             pl::road::FileJob job;
             job.sourcePath = p;
             NoRow row;
             const auto prepared = road.prepareInput(job, row);
             road.finishFile(job);
             return prepared != pl::road::ConversionRoad::Prepared::Failed ? std::string("taken") : job.result.text();
         }},
        {"cutter open",
         [](const std::string& p) {
             pl::cutter::KeepRunningFlag keep{true};
             pl::cutter::CutDocument doc(keep);
             return doc.Open(p, nullptr) == pl::cutter::OpenStatus::Opened ? std::string("opened") : doc.LastError();
         }},
        {"joiner",
         [&](const std::string& p) {
             pl::audio::AudioFileWriter writer;
             pl::CancelFlag cancel{0};
             const auto r = pl::cutter::joinFiles(
                 2, [&](int) { return p; }, (dir / "joined.wav").string(), writer, cancel, {});
             return r.status == pl::cutter::JoinStatus::Ok ? std::string("joined") : r.message();
         }},
        // What the programs read at start: a pipe chosen as the language must not freeze them.
        {"language file",
         [](const std::string& p) {
             return pl::LoadLanguageFile(QString::fromStdString(p)) == pl::LanguageLoad::Loaded ? "loaded" : "-";
         }},
        {"settings file",
         [](const std::string& p) {
             const bool read = !pl::ReadIniString(p, "LANGUE", "VALUE").empty();
             return read || pl::WriteIniString(p, "LANGUE", "VALUE", "1") ? "read or written" : "-";
         }},
    };
    for (const fs::path& input : inputs()) {
        for (const Opener& o : openers) {
            SCOPED_TRACE(std::string(o.name) + " on " + input.string());
            std::string reason;
            ASSERT_TRUE(returnsWithoutBlocking([&] { reason = o.open(input.string()); })) << "blocked";
            if (reason != "-") { EXPECT_NE(reason.find(kReason), std::string::npos) << reason; }
        }
    }
    EXPECT_FALSE(fs::exists(dir / "joined.wav"));
    // Nothing was written over the pipe: it is still one.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
