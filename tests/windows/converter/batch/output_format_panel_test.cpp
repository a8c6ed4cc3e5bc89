// The batch window's format panel and settings dialogs, driven offscreen as a user would, with
// real conversions read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/windows/converter/batch/batch_window_access.h"
#include "windows/converter/batch/output_format_panel.h"
#include "platform/com/com.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/dialogs/frm_mp3.h"
#include "windows/shell/dialogs/frm_ogg.h"
#include "windows/shell/dialogs/frm_wav.h"
#include "tests/support/test_support.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;
namespace key = pl::settings::key;

namespace {

using pl::test::app;

// A file that cannot be opened gives an empty string, not an error, so callers check that it
// exists or test the size before they rely on the content.
std::string bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The Vorbis identification header's bitrates: maximum, nominal, minimum (bit/s, -1 unset).
struct VorbisBitrates {
    // The zeros are also the answer when no header is found. A test must therefore check the
    // nominal rate, since zero would pass a check for "no maximum" or "no minimum".
    int32_t max = 0, nominal = 0, min = 0;
};
VorbisBitrates vorbisBitrates(const fs::path& p) {
    const std::string b = bytes(p);
    // The header packet starts with the byte 1 and "vorbis", 7 bytes in all. Version, channel
    // count and sample rate fill offsets 7 to 15, so the three bitrates lie at 16, 20 and 24 and
    // end at 28, which is the length checked below.
    const auto at = b.find("\x01vorbis");
    VorbisBitrates v;
    if (at == std::string::npos || at + 28 > b.size()) return v;
    // Puts four little-endian bytes together. They are read as unsigned so that a byte above 127
    // is not sign-extended into the higher ones; FF FF FF FF becomes -1, the unset mark.
    auto le = [&](std::size_t o) {
        const auto* u = reinterpret_cast<const unsigned char*>(b.data() + at + o);
        return int32_t(uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24);
    };
    v.max = le(16);
    v.nominal = le(20);
    v.min = le(24);
    return v;
}

// Runs act on the modal dialog the next call opens (found by its object name), waiting for it
// while something else is in front.
template <typename Dialog>
void onDialog(const char* name, std::function<void(Dialog&)> act, bool* seen, int tries = 200) {
    // Call this before the click that opens the dialog, because the click does not return until
    // the dialog has closed. The first look comes as soon as events run, and up to 200 more follow
    // at 10 ms each, about two seconds. The lambda copies its values since it runs after this
    // function has returned; seen is a plain pointer and must outlive the wait.
    QTimer::singleShot(tries == 200 ? 0 : 10, [=] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!d || d->objectName() != QLatin1String(name)) {
            // Once the tries are used up nothing more is scheduled and seen stays false, which the
            // caller has to assert.
            if (tries > 0) onDialog<Dialog>(name, act, seen, tries - 1);
            return;
        }
        *seen = true;
        // The action must close the dialog itself, or the click that opened it never returns.
        act(*d);
    });
}

// The settings path and the COM registry path are global to the process. Each test points both at
// scratch folders of its own, so it starts without stored choices and leaves nothing to the next
// test.
class FormatPanel : public ::testing::Test {
protected:
    pl::test::ScratchDir work;
    pl::test::ScratchDir registry;
    std::string oldSettings;

    void SetUp() override {
        // Widgets need the application object, so it has to exist before a test creates its
        // window.
        app();
        // Saved before anything here can fail: TearDown runs even after a failed assertion in
        // SetUp and puts this value back.
        oldSettings = pl::SettingsPath;
        pl::SettingsPath = (work / "Quenmark.ini").string();
        EXPECT_TRUE(pl::settings::SettingsFile(pl::SettingsPath).Write(key::Language, " 0"));
        EXPECT_TRUE(pl::settings::SettingsFile(pl::SettingsPath).Write(key::Launch, "True"));
        // Must come before the registration, which would otherwise be written to the registry path
        // in force until then.
        pl::com::setRegistryPath(registry / "registry");
        const auto lib = pl::test::buildDir() / "lib" / "libWendsley_Encoder.so";
        ASSERT_EQ(pl::com::registerLibrary(lib), pl::com::kOk);
        fs::create_directories(work / "in");
        // Two seconds of a 440 Hz tone, stereo, 16 bits, 44100 Hz. This is the only input file, so
        // each conversion yields exactly one output. The path is quoted because the shell would
        // split it at a space.
        const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "\"sine=frequency=440:duration=2\" -ac 2 -ar 44100 -c:a pcm_s16le \"" +
                                (work / "in" / "tone.wav").string() + "\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // The scratch folders are deleted only after this, when the fixture is destroyed, so the
    // globals never point at a folder that is gone.
    void TearDown() override {
        pl::com::setRegistryPath({});
        pl::SettingsPath = oldSettings;
    }

    // Load takes its choices from the file at SettingsPath, so a second call within a test plays
    // the part of the next program start. The language folder has to be set before Load and ends
    // in a slash.
    std::unique_ptr<pl::BatchConverter> loaded() {
        auto w = std::make_unique<pl::BatchConverter>();
        w->LanguageDir = QString::fromStdString((pl::test::buildDir() / "bin" / "Lang").string() + "/");
        w->Load();
        return w;
    }
    // Converts the input folder into out/<name> and returns the output file.
    fs::path convert(pl::BatchConverter& w, const std::string& name, const char* ext) {
        // A separate folder for each name keeps a second conversion from meeting the output of the
        // first.
        const fs::path out = work / "out" / name;
        fs::create_directories(out);
        // Clears the records of an earlier call; without it they would be converted again along
        // with the new ones.
        w.NewList();
        w.AddFolder(QString::fromStdString((work / "in").string()));
        Child<QCheckBox>(w, "Check1")->setChecked(false);
        Child<QLineEdit>(w, "Text1")->setText(QString::fromStdString(out.string()));
        w.ConvertAllRecords();
        // The output mirrors the added folder under its own name, hence the "in" between the
        // output folder and the file. The path is returned whether or not the file was written.
        return out / "in" / (std::string("tone") + ext);
    }
};

}  // namespace

TEST_F(FormatPanel, OggQualitySevenChosenInTheDialogReachesTheFileAndTheNextStart) {
    auto w = loaded();
    w->SelectOutputFormat(QStringLiteral("Ogg"));
    bool seen = false;
    onDialog<pl::dialogs::FrmOgg>("frmOgg", [](pl::dialogs::FrmOgg& d) {
        // Quality mode replaces the bitrate, so checking the box has to disable the bitrate
        // slider.
        d.chQuality->setChecked(true);
        EXPECT_FALSE(d.sldrBitrate->isEnabled());
        // The slider counts in hundredths: 700 is quality 7.00.
        d.sldrQuality->setValue(700);
        d.cmdOk->click();
    }, &seen);
    Child<pl::batch::OutputFormatPanel>(*w)->Command2->click();
    ASSERT_TRUE(seen);
    EXPECT_EQ(Child<pl::batch::OutputFormatPanel>(*w)->Text2->text().toStdString(), "Ogg Vorbis, 44100 Hz, Stereo, quality 7.00");

    const fs::path ogg = convert(*w, "ogg", ".ogg");
    ASSERT_TRUE(fs::exists(ogg));
    const VorbisBitrates v = vorbisBitrates(ogg);
    // Quality mode: no bitrate management, and a nominal rate far above the 128 kbit/s default.
    EXPECT_GT(v.nominal, 180000);
    EXPECT_LE(v.max, 0);
    EXPECT_LE(v.min, 0);

    // The stored format makes the second window start with Ogg. Its text must then show quality
    // 7.00, which it can only do if the dialog's OK stored it.
    EXPECT_TRUE(pl::settings::SettingsFile(pl::SettingsPath).Write(key::Format, "Ogg"));
    auto again = loaded();
    EXPECT_EQ(Child<QComboBox>(*again, "Combo1")->currentText(), "Ogg");
    EXPECT_EQ(Child<pl::batch::OutputFormatPanel>(*again)->Text2->text().toStdString(), "Ogg Vorbis, 44100 Hz, Stereo, quality 7.00");
}

TEST_F(FormatPanel, Mp3VbrChosenInTheDialogWritesAVbrFileAndCancelUndoes) {
    auto w = loaded();
    // No format has been stored yet, so the window starts with Mp3.
    EXPECT_EQ(Child<QComboBox>(*w, "Combo1")->currentText(), "Mp3");
    bool seen = false;
    onDialog<pl::dialogs::FrmMP3>("frmMP3", [](pl::dialogs::FrmMP3& d) {
        d.tabMP3->setCurrentIndex(2);  // VBR
        d.cmbVBRCodingMethod->setCurrentIndex(3);  // "New"
        // Picking a VBR method must enable the VBR controls and leave the ABR bitrate disabled.
        EXPECT_TRUE(d.udVbrQuality->isEnabled());
        EXPECT_FALSE(d.udAbrBitrate->isEnabled());
        d.udVbrQuality->setValue(2);
        d.cmdOK->click();
    }, &seen);
    Child<pl::batch::OutputFormatPanel>(*w)->Command2->click();
    ASSERT_TRUE(seen);
    // Reads the file itself: the choice has to be on disk once OK has closed the dialog, not just
    // held by the panel.
    const pl::settings::SettingsFile s(pl::SettingsPath);
    EXPECT_EQ(s.Read(key::Mp3(20)), "2");
    EXPECT_EQ(s.Read(key::Mp3(21)), "2");
    EXPECT_EQ(Child<pl::batch::OutputFormatPanel>(*w)->Text2->text().toStdString(), Child<pl::batch::OutputFormatPanel>(*w)->Writer().FormatString());

    // Moving the quality slider and cancelling leaves the window's settings as they were.
    const pl::audio::LameSettings before = Child<pl::batch::OutputFormatPanel>(*w)->MP3LameEncoder2;
    // Still true from the first dialog. Without the reset the assertion below would pass even if
    // no second dialog had opened.
    seen = false;
    onDialog<pl::dialogs::FrmMP3>("frmMP3", [](pl::dialogs::FrmMP3& d) {
        d.sldrQuality->setValue(9);
        d.cmdCancel->click();
    }, &seen);
    Child<pl::batch::OutputFormatPanel>(*w)->Command2->click();
    ASSERT_TRUE(seen);
    EXPECT_EQ(Child<pl::batch::OutputFormatPanel>(*w)->MP3LameEncoder2, before);

    // Converted after the cancelled dialog, so the file also shows that the VBR choice made before
    // it is still in force.
    const fs::path mp3 = convert(*w, "mp3", ".mp3");
    ASSERT_TRUE(fs::exists(mp3));
    EXPECT_NE(bytes(mp3).find("Xing"), std::string::npos);  // a VBR header, not a CBR "Info" one
}

TEST_F(FormatPanel, FlacLevelAndWavFormatReachTheFilesAndAreKept) {
    auto w = loaded();
    w->SelectOutputFormat(QStringLiteral("FLAC (Free Lossless Audio Codec)"));
    pl::batch::OutputFormatPanel& p = *Child<pl::batch::OutputFormatPanel>(*w);
    // isVisibleTo tells whether the widget would appear along with the window, so it works even if
    // the window itself is not on screen.
    EXPECT_TRUE(p.Combo4->isVisibleTo(w.get()));
    EXPECT_FALSE(p.Command2->isVisibleTo(w.get()));
    EXPECT_EQ(p.Combo4->currentText(), "Compression level 5 (Recommanded)");
    // Setting the index from code does not emit the combo box's activated signal, which Qt keeps
    // for a user's pick, so the handler is called directly after it.
    p.Combo4->setCurrentIndex(0);
    p.Combo4_Click(0);
    const auto fast = fs::file_size(convert(*w, "flac0", ".flac"));
    p.Combo4->setCurrentIndex(8);
    p.Combo4_Click(8);
    const auto best = fs::file_size(convert(*w, "flac8", ".flac"));
    // FLAC is lossless and the input is the same, so a smaller file at level 8 than at level 0
    // shows that the level reached the encoder.
    EXPECT_LT(best, fast);

    // WAV: 8000 Hz mono 8 bits through the dialog.
    w->SelectOutputFormat(QStringLiteral("Wav"));
    bool seen = false;
    onDialog<pl::dialogs::FrmWav>("frmWav", [](pl::dialogs::FrmWav& d) {
        d.Option1[10]->setChecked(true);
        d.Option2[0]->setChecked(true);
        d.Option3[4]->setChecked(true);
        d.Command1->click();
    }, &seen);
    p.Command2->click();
    ASSERT_TRUE(seen);
    const fs::path wav = convert(*w, "wav", ".wav");
    const std::string b = bytes(wav);
    // Makes the fixed offsets below valid: 44 bytes is the length of a plain PCM WAV header. The
    // rate is little-endian, so 8000 is the bytes 64 and 31: 64 + 31 * 256.
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(uint8_t(b[22]), 1);                                                  // channels
    EXPECT_EQ(uint8_t(b[24]) | uint8_t(b[25]) << 8, 8000);                         // rate
    EXPECT_EQ(uint8_t(b[34]), 8);                                                  // bits

    // Starts again with FLAC, although Wav was in use last. Each format must keep its own
    // settings: level 8 from the last pick, and the 8000 Hz mono format once Wav is selected.
    EXPECT_TRUE(pl::settings::SettingsFile(pl::SettingsPath).Write(key::Format, "FLAC (Free Lossless Audio Codec)"));
    auto again = loaded();
    EXPECT_EQ(Child<pl::batch::OutputFormatPanel>(*again)->Combo4->currentText(), "Compression level 8 (Best)");
    again->SelectOutputFormat(QStringLiteral("Wav"));
    EXPECT_EQ(Child<pl::batch::OutputFormatPanel>(*again)->Text2->text().toStdString(), "PCM WAV, 8000 Hz, 8 bits, Mono");
}

TEST_F(FormatPanel, WmaShowsTheProfileTheWriterUses) {
    const pl::settings::SettingsFile s(pl::SettingsPath);
    // All three values must be in the file before the window loads. Without WMA support the stored
    // "Wma" would be replaced by Mp3, and the number "0" stands for the default profile, 43.
    EXPECT_TRUE(s.Write(key::WmaSupport, "True"));
    EXPECT_TRUE(s.Write(key::Format, "Wma"));
    EXPECT_TRUE(s.Write(key::WmaNum, "0"));
    auto w = loaded();
    pl::batch::OutputFormatPanel& p = *Child<pl::batch::OutputFormatPanel>(*w);
    // Fatal, since the positions 42 and 40 used below need a list that long.
    ASSERT_EQ(p.Combo2->count(), 51);
    EXPECT_EQ(Child<QComboBox>(*w, "Combo1")->currentText(), "Wma");
    EXPECT_EQ(p.Combo2->currentIndex(), 42);
    // The number in front of each entry is its position plus 1. Comparing the rest with the
    // writer's own description shows that list and writer mean the same profile.
    EXPECT_EQ(p.Combo2->currentText().toStdString(), "43 - " + p.Writer().FormatString());
    p.Combo2->setCurrentIndex(40);
    p.Combo2_Click(40);
    EXPECT_EQ(s.Read(key::WmaNum), "41");
    EXPECT_EQ(p.Combo2->currentText().toStdString(), "41 - " + p.Writer().FormatString());
}
