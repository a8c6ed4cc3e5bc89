/*
 * Plants real files in a scratch folder, runs the ini reader and writer on them, and compares
 * values and whole file contents byte for byte. Planting and checking go through plain streams
 * rather than the functions under test, so a reader and writer that share a mistake cannot hide it
 * from the file comparisons. Reads give an empty string when nothing is found, while writes answer
 * with a bool. The reason for a failed write has to be asked for before the next write replaces
 * it.
 */
#include "platform/profile/private_profile.h"
#include "test_support.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using pl::ReadIniString;
using pl::WriteIniString;

namespace {

// Binary mode keeps CR LF visible to the comparisons. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The unnamed stream closes at the end of the statement, so the bytes are in the file before the
// next call reads it.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

}  // namespace

TEST(PrivateProfile, ReadsWithoutRegardToCaseAndReturnsValuesAsStored) {
    pl::test::ScratchDir dir;
    fs::path ini = dir / "Quenmark.ini";
    // Corvistane stands here twice in different case, each time with a Format; the expected " Mp3"
    // rather than "Wav" pins down that the first match wins.
    spit(ini,
         "stray=before any section\n"
         "[LANGUE]\n"
         "VALUE= 3\n"
         "[Corvistane]\n"
         "OutputPath=/home/me/Music \n"
         "Format = Mp3\n"
         "Empty=\n"
         "[corvistane]\n"
         "Format=Wav\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"LANGUE", "VALUE", " 3"},                       // the leading blank is kept
        {"langue", "value", " 3"},                       // names match in any case
        {"CORVISTANE", "outputpath", "/home/me/Music "},  // trailing blank kept too
        {"Corvistane", "Format", " Mp3"},                // blanks around the key do not count
        {"Corvistane", "Empty", ""},
        {"Corvistane", "Missing", ""},
        {"NoSuchSection", "VALUE", ""},
        {"Corvistane", "stray", ""},  // lines before the first section belong to none
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadIniString(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
    // A missing file, a folder, a missing key and an empty value all read as "", so a caller
    // cannot tell them apart by the result.
    EXPECT_EQ(ReadIniString(dir / "absent.ini", "LANGUE", "VALUE"), "");
    EXPECT_EQ(ReadIniString(dir.path(), "LANGUE", "VALUE"), "");  // a folder, not a file
}

TEST(PrivateProfile, LongValuesComeBackCutTo254Characters) {
    pl::test::ScratchDir dir;
    fs::path ini = dir / "a.ini";
    std::string v300(300, 'x');
    // The write reports success although the value reads back shorter: true does not promise a
    // full round trip.
    ASSERT_TRUE(WriteIniString(ini, "S", "K", v300));
    EXPECT_EQ(ReadIniString(ini, "S", "K"), std::string(254, 'x'));
    // Characters, not bytes: a cut never splits a UTF-8 sequence.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    ASSERT_TRUE(WriteIniString(ini, "S", "K", accents));
    // Each accent takes two bytes, so 254 characters are 508 of the 600 bytes; a cut at 254 bytes
    // would return only 127 characters.
    EXPECT_EQ(ReadIniString(ini, "S", "K"), accents.substr(0, 254 * 2));
}

TEST(PrivateProfile, WriteCreatesFileAndSectionAndReplacesInPlaceKeepingOtherLines) {
    pl::test::ScratchDir dir;
    fs::path ini = dir / "Quenmark.ini";
    ASSERT_TRUE(WriteIniString(ini, "LANGUE", "VALUE", " 0"));
    EXPECT_EQ(slurp(ini), "[LANGUE]\nVALUE= 0\n");

    spit(ini,
         "; kept comment\n"
         "[Corvistane]\n"
         "OutputPath=/old\n"
         "Modepath=TRUE\n"
         "\n"
         "[WMA]\n"
         "Num=43\n");
    ASSERT_TRUE(WriteIniString(ini, "corvistane", "OUTPUTPATH", "/new"));   // in place, spelling kept
    ASSERT_TRUE(WriteIniString(ini, "Corvistane", "Format", "Ogg"));        // new key ends its section
    ASSERT_TRUE(WriteIniString(ini, "APE", "Quality", "COMPRESSION_LEVEL_HIGH"));  // new section
    // Format goes above the blank line that parts its section from [WMA], and [APE] follows the
    // last line with no blank line added.
    EXPECT_EQ(slurp(ini),
              "; kept comment\n"
              "[Corvistane]\n"
              "OutputPath=/new\n"
              "Modepath=TRUE\n"
              "Format=Ogg\n"
              "\n"
              "[WMA]\n"
              "Num=43\n"
              "[APE]\n"
              "Quality=COMPRESSION_LEVEL_HIGH\n");

    // A file with CR LF line ends keeps them.
    spit(ini, "[A]\r\nx=1\r\n");
    ASSERT_TRUE(WriteIniString(ini, "A", "y", "2"));
    EXPECT_EQ(slurp(ini), "[A]\r\nx=1\r\ny=2\r\n");
}

TEST(PrivateProfile, RefusesWhatWouldNotReadBackAndLeavesTheFile) {
    pl::test::ScratchDir dir;
    fs::path ini = dir / "a.ini";
    spit(ini, "[S]\nK=v\n");
    EXPECT_FALSE(WriteIniString(ini, "S", "K", "two\nlines"));
    EXPECT_FALSE(WriteIniString(ini, "S", "K", "cr\rhere"));
    // Split at its first equals sign, a line K=x=v would give key K with value x=v, not the key
    // asked for.
    EXPECT_FALSE(WriteIniString(ini, "S", "K=x", "v"));
    EXPECT_FALSE(WriteIniString(ini, "S]", "K", "v"));
    EXPECT_FALSE(WriteIniString(ini, "", "K", "v"));
    // Blanks around a key do not count, so a key of blanks alone is an empty one.
    EXPECT_FALSE(WriteIniString(ini, "S", " ", "v"));
    EXPECT_FALSE(WriteIniString(ini, "S", "K", "caf\xE9"));  // not UTF-8
    EXPECT_EQ(slurp(ini), "[S]\nK=v\n");
    EXPECT_FALSE(WriteIniString(dir / "no-such-folder" / "a.ini", "S", "K", "v"));
}

TEST(PrivateProfile, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    pl::test::ScratchDir dir;
    fs::path ini = dir / "Quenmark.ini";
    const std::string original = "[Corvistane]\nOutputPath=/music\n";
    spit(ini, original);

    // A disk that fills up: the file size limit makes every write past 64 bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error; the signal's default
    // action would end the test process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The copied hard limit stays as it was, so the old value can
    // be set again without privileges.
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The old file has 31 bytes and the new line adds 208, well past 64. The result is kept for
    // later because the limit also covers test output sent to a file, so it is lifted before any
    // check can print.
    bool ok = WriteIniString(ini, "Corvistane", "Format", std::string(200, 'x'));
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(ok);
    EXPECT_EQ(slurp(ini), original);
    // Counts the folder's entries: a temporary left behind would make two.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

// A write that fails leaves why for the message the user sees; one that succeeds, or that refused
// what it was given, leaves none.
TEST(PrivateProfile, AFailedWriteSaysWhy) {
    pl::test::ScratchDir dir;
    spit(dir / "huge.ini", "[S]\n" + std::string(2 << 20, ';') + "\n");
    // A plain file used as a folder in the path makes the system refuse with "Not a directory",
    // even for a user whom permissions would not stop.
    spit(dir / "blocked", "x");
    const struct {
        fs::path ini;
        std::string why;
    } cases[] = {
        {dir / "huge.ini", (dir / "huge.ini").string() + ": the file is too large"},
        {dir / "blocked" / "a.ini", (dir / "blocked" / "a.ini").string() + ": Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.string());
        EXPECT_FALSE(WriteIniString(c.ini, "S", "K", "v"));
        EXPECT_EQ(pl::LastIniWriteFailure(c.ini), c.why);
        // A refused value must also clear the reason left by the failed write just before it.
        EXPECT_FALSE(WriteIniString(c.ini, "S", "K", "two\nlines"));
        EXPECT_EQ(pl::LastIniWriteFailure(c.ini), "");
    }
    // The loop ended with no reason stored, so this failure sets one for the successful write
    // below to clear.
    EXPECT_FALSE(WriteIniString(dir / "huge.ini", "S", "K", "v"));
    // Four bytes keep exactly "[S]" and its line end, a small valid file.
    fs::resize_file(dir / "huge.ini", 4);
    EXPECT_TRUE(WriteIniString(dir / "huge.ini", "S", "K", "v"));
    EXPECT_EQ(pl::LastIniWriteFailure(dir / "huge.ini"), "");
}

TEST(PrivateProfile, WindowsCodePageFilesAreReadAndWrittenBackAsUtf8) {
    pl::test::ScratchDir dir;
    fs::path ini = dir / "a.ini";
    spit(ini, "[Corvistane]\nOutputPath=C:\\Musique\\\xC9t\xE9 \x80\n");
    EXPECT_EQ(ReadIniString(ini, "Corvistane", "OutputPath"), "C:\\Musique\\\xC3\x89t\xC3\xA9 \xE2\x82\xAC");
    // Adding one key converts the untouched OutputPath line as well; otherwise the file would mix
    // two encodings.
    ASSERT_TRUE(WriteIniString(ini, "Corvistane", "Format", "Mp3"));
    EXPECT_EQ(slurp(ini), "[Corvistane]\nOutputPath=C:\\Musique\\\xC3\x89t\xC3\xA9 \xE2\x82\xAC\nFormat=Mp3\n");
}

// A file saved as UTF-16 (as some Windows editors do) keeps every choice: read as UTF-16 in
// either byte order, written back whole as UTF-8 with its own line ends.
TEST(PrivateProfile, Utf16FilesAreReadAndWrittenBackAsUtf8) {
    pl::test::ScratchDir dir;
    const std::u16string text = u"[LANGUE]\r\nVALUE= 1\r\n[Corvistane]\r\nOutputPath=C:\\\u00C9t\u00E9\r\n";
    for (const bool bigEndian : {false, true}) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t u : text) {
            const char hi = char(u >> 8), lo = char(u & 0xFF);
            // Braces build a string of exactly these two bytes, zeros included; with parentheses
            // the first would be taken as a repeat count. U+00C9 becomes 00 C9 in big-endian order
            // and C9 00 in little-endian.
            bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        const fs::path ini = dir / (bigEndian ? "be.ini" : "le.ini");
        spit(ini, bytes);
        EXPECT_EQ(ReadIniString(ini, "LANGUE", "VALUE"), " 1") << bigEndian;
        EXPECT_EQ(ReadIniString(ini, "Corvistane", "OutputPath"), "C:\\\xC3\x89t\xC3\xA9") << bigEndian;
        ASSERT_TRUE(WriteIniString(ini, "Corvistane", "Format", "Mp3"));
        EXPECT_EQ(slurp(ini), "[LANGUE]\r\nVALUE= 1\r\n[Corvistane]\r\nOutputPath=C:\\\xC3\x89t\xC3\xA9\r\nFormat=Mp3\r\n")
            << bigEndian;
    }
}

TEST(PrivateProfile, KeepsTheFileModeAndWritesThroughASymbolicLink) {
    pl::test::ScratchDir dir;
    fs::path real = dir / "real.ini";
    spit(real, "[S]\nK=1\n");
    ::chmod(real.c_str(), 0640);
    // The relative target is resolved from the link's own folder, so the working directory does
    // not matter.
    fs::create_symlink("real.ini", dir / "link.ini");
    ASSERT_TRUE(WriteIniString(dir / "link.ini", "S", "K", "2"));
    // Renaming a new file over the link's name would leave a plain file here and the old content
    // in real.ini.
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(slurp(real), "[S]\nK=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits. A replacement file created with default permissions would
    // commonly show 0644 instead.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
