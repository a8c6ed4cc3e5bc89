#include "windows/cutter/joiner_window.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/temp/leftovers.h"
#include "platform/wav/wav_header.h"
#include "engine/cutter/cutter_language.h"
#include "engine/shell/language.h"
#include "accessible_names.h"
#include "tests/support/test_support.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

using pl::test::app;

void writeWav(const fs::path& path, unsigned rate, unsigned channels, unsigned frames) {
    std::ofstream out(path, std::ios::binary);
    const auto h = pl::wav::makeHeader({uint16_t(channels), rate, 16}, uint64_t(frames) * channels * 2);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    for (unsigned i = 0; i < frames * channels; ++i) {
        const int16_t v = int16_t(5000 * std::sin(i * 0.05));
        out.write(reinterpret_cast<const char*>(&v), 2);
    }
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

class Joiner : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        writeWav(a, 44100, 2, 44100 * 2);  // 2 s
        writeWav(b, 22050, 1, 22050 * 3);  // 3 s
    }
    pl::test::ScratchDir dir;
    fs::path ini = dir / "Skarvel.ini", a = dir / "a.wav", b = dir / "b.WAV";
};

// Stored "Wav": the list is filled by a drop, joined into a PCM WAV of both files' length at the
// first file's format; the count label and durations follow the rows.
TEST_F(Joiner, DropThenJoinIntoWav) {
    std::ofstream(ini) << "[Brimwell]\nFormat=Wav\n";
    pl::cutter::JoinerWindow w(ini);
    EXPECT_EQ(w.Combo1->currentText(), "Wav");
    EXPECT_TRUE(w.Text2->text().isEmpty());
    EXPECT_TRUE(w.Command2->isHidden());
    w.AddDroppedFiles({QString::fromStdString(a.string()), QString::fromStdString((dir / "c.flac").string()),
                       QString::fromStdString(b.string())});
    ASSERT_EQ(w.ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(w.ListView1->topLevelItem(0)->text(1), "00:02:00");
    EXPECT_EQ(w.ListView1->topLevelItem(1)->text(0), "b.WAV");
    EXPECT_TRUE(w.Label10->text().startsWith("2 "));

    const fs::path out = dir / "joined.wav";
    const auto r = w.JoinInto(QString::fromStdString(out.string()));
    ASSERT_TRUE(r.ok()) << r.message();
    pl::audio::AudioFileReader check;
    ASSERT_TRUE(check.OpenRead(out.string(), 0, 1));
    EXPECT_EQ(check.PCMSampleRate(), 44100);
    EXPECT_EQ(check.ChannelCount(), 2);
    EXPECT_EQ(check.Length(), 44100 * 5);
    EXPECT_TRUE(w.Command3->isEnabled());
    EXPECT_FALSE(w.Command4->isEnabled());
}

// Ctrl+A then Delete empties the list; closing writes the three keys.
TEST_F(Joiner, SelectAllDeleteAndCloseKeys) {
    pl::cutter::JoinerWindow w(ini);
    EXPECT_EQ(w.Combo1->currentText(), "Mp3");
    EXPECT_FALSE(w.Text2->text().isEmpty());
    EXPECT_NE(slurp(ini).find("WMASUPPORT=False"), std::string::npos);
    w.AddJoinFile(QString::fromStdString(a.string()));
    w.AddJoinFile(QString::fromStdString(b.string()));
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(w.ListView1, &ctrlA);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w.ListView1, &del);
    EXPECT_EQ(w.ListView1->topLevelItemCount(), 0);
    EXPECT_TRUE(w.Label10->text().startsWith("0 "));
    w.Combo1->setCurrentText("Ogg");
    w.Text1->setText("/tmp/somewhere");
    w.close();
    const std::string s = slurp(ini);
    EXPECT_NE(s.find("Format=Ogg"), std::string::npos) << s;
    EXPECT_NE(s.find("OutputPath=/tmp/somewhere"), std::string::npos) << s;
    EXPECT_NE(s.find("Modepath=TRUE"), std::string::npos) << s;
}

// A close attempt during a join is refused, but the keys are written all the same; Cancel then
// stops the join, which keeps what it wrote.
TEST_F(Joiner, CloseDuringAJoinIsRefusedButKeepsTheKeys) {
    pl::cutter::JoinerWindow w(ini);
    w.show();
    w.AddJoinFile(QString::fromStdString(a.string()));
    w.AddJoinFile(QString::fromStdString(b.string()));
    w.Combo1->setCurrentText("Wav");
    bool refused = false;
    QTimer::singleShot(0, &w, [&] {
        w.close();
        refused = w.isVisible() && w.Joining();
        w.Command4->click();  // Cancel
    });
    const fs::path out = dir / "joined.wav";
    const auto r = w.JoinInto(QString::fromStdString(out.string()));
    EXPECT_TRUE(refused);
    EXPECT_EQ(r.status, pl::cutter::JoinStatus::Cancelled);
    pl::audio::AudioFileReader check;
    ASSERT_TRUE(check.OpenRead(out.string(), 0, 1));
    EXPECT_EQ(check.Length(), r.samples);
    EXPECT_TRUE(w.Command3->isEnabled());
    EXPECT_NE(slurp(ini).find("Format=Wav"), std::string::npos);
}

// An output whose name another file takes while the join runs goes under the next free name,
// and the joiner says which.
TEST_F(Joiner, SaysWhenTheOutputWentUnderTheNextFreeName) {
    std::ofstream(ini) << "[Brimwell]\nFormat=Wav\n";
    pl::cutter::JoinerWindow w(ini);
    w.AddJoinFile(QString::fromStdString(a.string()));
    w.AddJoinFile(QString::fromStdString(b.string()));
    const fs::path out = dir / "joined.wav", moved = dir / "joined(1).wav";
    // Once the join writes, someone else's file takes the name; the box that follows is read
    // and closed.
    QString told;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!fs::exists(out))
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (pl::temp::isPartialName(e.path().filename().string())) std::ofstream(out) << "someone else's";
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = box->text();
            box->accept();
        }
    });
    watch.start(0);
    const auto r = w.JoinInto(QString::fromStdString(out.string()));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.written, moved.string());
    EXPECT_EQ(told, pl::cutter::Text(pl::cutter::kCutterSavedUnderFreeName)
                        .arg(QString::fromStdString(out.string()), QString::fromStdString(moved.string())));
    EXPECT_EQ(slurp(out), "someone else's");
    pl::audio::AudioFileReader check;
    ASSERT_TRUE(check.OpenRead(moved.string(), 0, 1));
    EXPECT_EQ(check.Length(), 44100 * 5);
}

}  // namespace

// Every control of the joiner has a name for an assistive tool, in every language.
TEST_F(Joiner, EveryControlHasAnAccessibleName) {
    for (const char* file : {"English.lng", "Francais.lng", "Español.lng", "PortuguêsBR.lng"}) {
        const fs::path lang = fs::path(PL_SOURCE_DIR) / "lang" / "cutter" / fs::u8path(file);
        ASSERT_EQ(pl::LoadLanguageFile(QString::fromStdString(lang.string())), pl::LanguageLoad::Loaded) << file;
        pl::cutter::JoinerWindow w(ini);
        w.AddJoinFile(QString::fromStdString(a.string()));
        w.show();  // as a user meets it: what is shown is told apart
        EXPECT_EQ(pl::test::UnnamedControls(&w), QStringList()) << file;
        const QStringList tree = pl::test::AccessibleTreeProblems(&w);
        EXPECT_TRUE(tree.isEmpty()) << file << ":\n  " << tree.join("\n  ").toStdString();
    }
    (void)pl::LoadLanguageFile(QString());
}
