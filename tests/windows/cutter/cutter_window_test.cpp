#include "tests/windows/cutter/cutter_window_access.h"
#include "windows/cutter/cutter_play_save.h"
#include "windows/cutter/about_box.h"
#include "windows/cutter/caption_fit.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/tags/audio_tag.h"

#include "engine/cutter/cutter_language.h"
#include "windows/cutter/progress_dialog.h"
#include "engine/cutter/time_text.h"
#include "platform/profile/private_profile.h"
#include "platform/wav/wav_header.h"
#include "platform/sound/audio_player.h"
#include "engine/shell/language.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/widgets/shell_helpers.h"
#include "test_support.h"
#include "qt_app.h"
#include "accessible_names.h"

#include <QElapsedTimer>
#include <sys/resource.h>

#include <csignal>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QKeyEvent>
#include <QFrame>
#include <QApplication>
#include <QHelpEvent>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolBar>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <iterator>

namespace pl::cutter {
namespace {

namespace fs = std::filesystem;

using pl::test::app;

void WriteWav(const fs::path& path, int rate, int channels, int64_t frames) {
    wav::PcmFormat fmt{static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), 16};
    std::vector<int16_t> data;
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data.push_back(static_cast<int16_t>(9000 * std::sin(0.02 * static_cast<double>(i)) * ((i / 22050) % 2 ? 1 : 0.2)));
    const auto header = wav::makeHeader(fmt, data.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
}

struct Box {
    int icon;
    QString text;
};

int endedWith = -1;
void RecordEnd(int status) { endedWith = status; }

class CutterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        SetProgramEnder(&RecordEnd);
        endedWith = -1;
        w = std::make_unique<CutterSelect>();
        w->LanguageDir = QString::fromStdString((fs::path(PL_SOURCE_DIR) / "lang" / "cutter").string());
        w->MessageBox = [this](int icon, const QString& text, int) {
            boxes.push_back({icon, text});
            return int(answer);
        };
    }
    void TearDown() override { SetProgramEnder(nullptr); }

    fs::path OpenTen() {
        const fs::path f = media / "ten.wav";
        WriteWav(f, 44100, 2, 441000);
        w->Ouvre(QString::fromStdString(f.string()));
        return f;
    }
    double X(int64_t sample) const {
        return CutPointTable::XOfSample(sample, Access(*w).Geometry.Width(), Access(*w).Document.TotalSamples());
    }
    // The output page's option buttons and format pictures, WAV, MP3, Ogg Vorbis, WMA.
    QRadioButton* Option(int i) const { return Access(*w).PicOutput->findChildren<QRadioButton*>().value(i); }
    QToolButton* Picture(int i) const { return Access(*w).PicOutput->findChildren<QToolButton*>().value(i); }
    // The part's nudge arrows: start fine, start coarse, end fine, end coarse.
    UpDown* Nudger(int i) const { return w->findChildren<UpDown*>().value(i); }
    // A box of the window by the name an assistive tool reads for it.
    QLineEdit* BoxNamed(const QString& name) const {
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (test::AccessibleName(e) == name) return e;
        return nullptr;
    }
    QLineEdit* TitleBox() const { return BoxNamed(Text(56) + QStringLiteral(" :")); }
    // A mouse event on the waveform picture, as the window gets it from a user.
    void PictureMouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), Access(*w).Picture1->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(Access(*w).Picture1, &e);
    }

    test::ScratchDir config, media;
    std::unique_ptr<CutterSelect> w;
    std::vector<Box> boxes;
    int answer = 0x4000;  // Yes
};

TEST_F(CutterWindowTest, LoadWritesEnglishAndKeepsGenreNumbersInTheSortedList) {
    ASSERT_TRUE(w->Load());
    EXPECT_EQ(ReadIniString(SettingsPath, "Lang", "Val"), "English");
    EXPECT_EQ(fs::path(SettingsPath).filename(), "Skarvel.ini");
    EXPECT_EQ(Access(*w).Fichier->title(), "File");
    EXPECT_EQ(Access(*w).Label3->text(), "Duration : 00:00.00");
    const auto* genres = Access(*w).PicTag->findChild<QComboBox*>();  // the tags page's one list
    ASSERT_NE(genres, nullptr);
    ASSERT_EQ(genres->count(), 148);
    for (int i = 1; i < genres->count(); ++i)
        EXPECT_LT(QString::compare(genres->itemText(i - 1), genres->itemText(i), Qt::CaseInsensitive), 0);
    EXPECT_EQ(Access(*w).PicTag->Fields().genre, 255);  // none chosen
    const int rock = genres->findText("Rock");
    ASSERT_GE(rock, 0);
    EXPECT_NE(rock, 17);  // sorted, so the position is not the number...
    EXPECT_EQ(genres->itemData(rock).toInt(), 17);  // ...which the item keeps
    // As the program starts: the transport, saving and the AVI entry are offered; what needs a
    // part waits for one, and Help has no action.
    AttachPlayAndSave(*w);
    EXPECT_TRUE(Access(*w).PlayPiste->isEnabled());
    EXPECT_TRUE(Access(*w).SaveAllParts->isEnabled());
    EXPECT_TRUE(Access(*w).ExtractAudioFromAvi->isEnabled());
    EXPECT_FALSE(Access(*w).PlaythisPart->isEnabled());
    EXPECT_FALSE(Access(*w).Help->isEnabled());
}

TEST_F(CutterWindowTest, LanguageMenuLoadsAndRemembersEachLanguage) {
    ASSERT_TRUE(w->Load());
    const struct {
        int row;
        const char* value;
        const char* fileMenu;
        const char* yesNo;  // Qt's own standard buttons of a question
    } cases[] = {{1, "French", "Fichier", "&Oui &Non"},
                 {2, "Español", "Archivo", "&Sí &No"},
                 {3, "Portugais", "Arquivo", "&Sim &Não"},
                 {0, "English", "File", "&Yes &No"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(w->LanguageEntry_Click(c.row)) << c.value;
        EXPECT_EQ(ReadIniString(SettingsPath, "Lang", "Val"), c.value);
        EXPECT_EQ(Access(*w).Fichier->title(), QString::fromUtf8(c.fileMenu));
        QMessageBox question(QMessageBox::NoIcon, "Skarvel", "?", QMessageBox::Yes | QMessageBox::No, w.get());
        EXPECT_EQ(question.button(QMessageBox::Yes)->text() + " " + question.button(QMessageBox::No)->text(),
                  QString::fromUtf8(c.yesNo));
        // The menu entries keep their own captions.
        EXPECT_EQ(Access(*w).LanguageEntries[3]->text(), QString::fromUtf8("Português"));
    }
    // A later start maps the stored value back to its file.
    ASSERT_TRUE(WriteIniString(SettingsPath, "Lang", "Val", "Portugais"));
    CutterSelect again;
    again.LanguageDir = w->LanguageDir;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(Access(again).Fichier->title(), "Arquivo");
}

TEST_F(CutterWindowTest, MissingLanguageFileEndsTheProgramWithItsMessage) {
    w->LanguageDir = QString::fromStdString(media.path().string());
    EXPECT_FALSE(w->Load());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't find the Language file");
    EXPECT_EQ(endedWith, 1);
    // The failed load leaves [Lang] Val as it was: still empty, so the next start tries again.
    EXPECT_EQ(ReadIniString(SettingsPath, "Lang", "Val"), "");
    // A language chosen from the menu whose file is gone is not stored either.
    ASSERT_TRUE(WriteIniString(SettingsPath, "Lang", "Val", "French"));
    EXPECT_FALSE(w->LanguageEntry_Click(2));
    EXPECT_EQ(ReadIniString(SettingsPath, "Lang", "Val"), "French");
}

// A French file with its line 10 lost would put every later caption one line too high: the
// window names the file in English and shows the English captions instead.
TEST_F(CutterWindowTest, ALanguageFileWithALineMissingOrAddedIsNamedAndEnglishIsUsed) {
    const fs::path dir = media / "Lang";
    fs::create_directories(dir);
    std::ifstream in(fs::path(PL_SOURCE_DIR) / "lang" / "cutter" / "Francais.lng", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), std::size_t(kCutterLanguageIds));
    ASSERT_TRUE(w->Load());
    w->LanguageDir = QString::fromStdString(dir.string());
    // What the settings hold while the user reads why: never the refused choice.
    std::vector<std::string> storedWhileTold;
    w->MessageBox = [&](int icon, const QString& text, int) {
        boxes.push_back({icon, text});
        storedWhileTold.push_back(ReadIniString(SettingsPath, "Lang", "Val"));
        return int(answer);
    };
    for (const int change : {-1, +1}) {
        ASSERT_TRUE(WriteIniString(SettingsPath, "Lang", "Val", "French"));
        std::vector<std::string> damaged = lines;
        if (change < 0)
            damaged.erase(damaged.begin() + 10);
        else
            damaged.insert(damaged.begin() + 10, "Extra");
        std::ofstream out(dir / "Francais.lng", std::ios::binary);
        for (const std::string& l : damaged) out << l << "\r\n";
        out << "\r\n";  // an empty line at the end is no line of the file
        out.close();
        boxes.clear();
        ASSERT_TRUE(w->Load());
        ASSERT_EQ(boxes.size(), 1u) << change;
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(kCutterEnglishTexts[kCutterLineCountWrong])
                                     .arg("Francais.lng")
                                     .arg(kCutterLanguageIds + change)
                                     .arg(kCutterLanguageIds));
        EXPECT_EQ(Access(*w).Fichier->title(), "File");
        EXPECT_EQ(Access(*w).OpenAudioFile->text(), "Open Audio file");
        // The settings keep the language in use, at the start and from the menu alike.
        EXPECT_EQ(ReadIniString(SettingsPath, "Lang", "Val"), "English") << change;
        ASSERT_TRUE(WriteIniString(SettingsPath, "Lang", "Val", "Español"));
        storedWhileTold.clear();
        ASSERT_TRUE(w->LanguageEntry_Click(1));
        EXPECT_EQ(storedWhileTold, std::vector<std::string>{"Español"}) << change;
        EXPECT_EQ(ReadIniString(SettingsPath, "Lang", "Val"), "English") << change;
    }
    // The whole file, with CR LF ends, loads as French without a word.
    std::ofstream out(dir / "Francais.lng", std::ios::binary);
    for (const std::string& l : lines) out << l << "\r\n";
    out.close();
    boxes.clear();
    ASSERT_TRUE(WriteIniString(SettingsPath, "Lang", "Val", "French"));
    ASSERT_TRUE(w->Load());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Access(*w).Fichier->title(), "Fichier");
    EXPECT_EQ(ReadIniString(SettingsPath, "Lang", "Val"), "French");
}

// A file where the settings folder belongs: the settings go beside the program, and the user
// is told where they are kept.
TEST_F(CutterWindowTest, SettingsKeptElsewhereAreNamed) {
    const fs::path home = media / "home";
    fs::create_directories(home);
    std::ofstream(home / "Pellandry") << "x";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const fs::path besideProgram = ProgramFolder() / "Skarvel.ini";
    const bool existed = fs::exists(besideProgram);
    ASSERT_TRUE(w->Load());
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(SettingsUnusableFolder, (home / "Pellandry").string());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(kCutterSettingsElsewhere)
                                 .arg(QString::fromStdString((home / "Pellandry").string()),
                                      QString::fromStdString(ProgramFolder().string() + "/")));
    if (!existed) fs::remove(besideProgram);
}

TEST_F(CutterWindowTest, CutSelectTitleNudgeAndDelete) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    OpenTen();
    ASSERT_TRUE(Access(*w).FileOpen);
    EXPECT_EQ(Access(*w).Label1->text(), "ten.wav");
    EXPECT_EQ(Access(*w).Label3->text(), "Duration : 00:10.00");
    EXPECT_EQ(Access(*w).ListView1->topLevelItemCount(), 0);

    // With the arrow tool a press in the edit band only moves the cursor.
    w->PicturePressed(Qt::LeftButton, X(44100), 1500);
    EXPECT_EQ(Access(*w).Cuts.Count(), 0);
    EXPECT_EQ(Access(*w).Label2->text(), "00:01.00");
    Access(*w).Image13_Click();
    ASSERT_EQ(Access(*w).ToolMode, 2);
    w->PicturePressed(Qt::LeftButton, X(132300), 1500);  // 3 s
    w->PicturePressed(Qt::LeftButton, X(44100), 1500);   // 1 s
    w->PicturePressed(Qt::LeftButton, X(44100), 100);    // the ruler band only moves the cursor
    ASSERT_EQ(Access(*w).Cuts.Count(), 2);
    ASSERT_EQ(Access(*w).ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(Access(*w).ListView1->topLevelItem(2)->text(0), "Part.03");

    // A press in the part band selects the part under it everywhere.
    w->PicturePressed(Qt::LeftButton, X(88200), 2800);
    EXPECT_TRUE(Access(*w).PartSelected);
    EXPECT_EQ(Access(*w).SelectedPart, 1);
    EXPECT_TRUE(Access(*w).Geometry.OverlayVisible());
    EXPECT_EQ(Access(*w).ListView1->currentItem(), Access(*w).ListView1->topLevelItem(1));
    EXPECT_EQ(Access(*w).Details->Shown().name, "Part.02");
    ASSERT_NE(TitleBox(), nullptr);
    EXPECT_TRUE(Nudger(0)->isEnabled());
    EXPECT_TRUE(Nudger(2)->isEnabled());
    EXPECT_TRUE(TitleBox()->isEnabled());
    EXPECT_TRUE(Access(*w).DeleteEntryCutPoint->isEnabled());
    EXPECT_TRUE(Access(*w).PlaythisPart->isEnabled());

    // The title as an assistive tool sets it, without a key: the list and the table follow.
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(TitleBox());
    ASSERT_NE(title, nullptr);
    title->setText(QAccessible::Value, QStringLiteral("Intro"));
    EXPECT_EQ(TitleBox()->text(), "Intro");
    EXPECT_EQ(Access(*w).ListView1->topLevelItem(1)->text(4), "Intro");
    EXPECT_EQ(Access(*w).Cuts.TitleOf(44100), "Intro");
    // Showing another part's details is no edit of this title.
    w->PicturePressed(Qt::LeftButton, X(10), 2800);
    w->PicturePressed(Qt::LeftButton, X(88200), 2800);
    EXPECT_EQ(TitleBox()->text(), "Intro");
    EXPECT_EQ(Access(*w).Cuts.TitleOf(44100), "Intro");

    // Start later by 0.10 s: the boxes, the rows and the title follow.
    Nudger(1)->up->click();
    EXPECT_EQ(Access(*w).Cuts.At(1), 44100 + 4410);
    ASSERT_NE(BoxNamed(Text(53) + QStringLiteral(" :")), nullptr);
    EXPECT_EQ(BoxNamed(Text(53) + QStringLiteral(" :"))->text(), "00:01.10");
    EXPECT_EQ(Access(*w).Details->Shown().start, "00:01.10");
    EXPECT_EQ(Access(*w).ListView1->topLevelItem(0)->text(2), "00:01.10");
    EXPECT_EQ(Access(*w).ListView1->topLevelItem(1)->text(5), "48510");
    EXPECT_EQ(Access(*w).Cuts.TitleOf(48510), "Intro");

    // Arrow keys wrap: part 1 -> last -> first.
    w->ArrowKey(Qt::Key_Right);
    EXPECT_EQ(Access(*w).SelectedPart, -1);
    EXPECT_FALSE(Nudger(2)->isEnabled());
    w->ArrowKey(Qt::Key_Right);
    EXPECT_EQ(Access(*w).SelectedPart, 0);
    EXPECT_FALSE(Nudger(0)->isEnabled());

    // The first part has no entry cut point.
    Access(*w).DeleteEntryCutPoint_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(66));
    EXPECT_EQ(Access(*w).Cuts.Count(), 2);

    // Deleting the last part's entry merges it into the part before, again the last part.
    w->ArrowKey(Qt::Key_Left);
    ASSERT_EQ(Access(*w).SelectedPart, -1);
    Access(*w).DeleteEntryCutPoint_Click();
    EXPECT_EQ(Access(*w).Cuts.Count(), 1);
    EXPECT_EQ(Access(*w).SelectedPart, -1);
    EXPECT_EQ(Access(*w).ListView1->topLevelItemCount(), 2);

    // Delete-all asks first; No keeps everything.
    answer = 0x10000;  // No
    Access(*w).Image21_Click();
    EXPECT_EQ(Access(*w).Cuts.Count(), 1);
    answer = 0x4000;
    Access(*w).Image21_Click();
    EXPECT_EQ(Access(*w).Cuts.Count(), 0);
    EXPECT_EQ(Access(*w).ListView1->topLevelItemCount(), 0);
    EXPECT_FALSE(Access(*w).Geometry.OverlayVisible());

    w->CloseAudioFile_Click();
    EXPECT_FALSE(Access(*w).FileOpen);
    EXPECT_EQ(Access(*w).ToolMode, 1);
    EXPECT_TRUE(Access(*w).Label1->text().isEmpty());
}

TEST_F(CutterWindowTest, HundredCutsThenTheWarning) {
    ASSERT_TRUE(w->Load());
    OpenTen();
    Access(*w).Image13_Click();
    for (int i = 1; i <= 100; ++i) w->PicturePressed(Qt::LeftButton, X(i * 4000), 1500);
    ASSERT_EQ(Access(*w).Cuts.Count(), 100);
    EXPECT_TRUE(boxes.empty());
    w->PicturePressed(Qt::LeftButton, X(430000), 1500);
    EXPECT_EQ(Access(*w).Cuts.Count(), 100);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You cannot set more than 100 cut points.");
    EXPECT_EQ(Access(*w).ListView1->topLevelItemCount(), 101);
    EXPECT_EQ(Access(*w).ListView1->topLevelItem(100)->text(0), "Part.101");
    // Its name is not cut: the column holds the text beside the icon.
    EXPECT_GE(Access(*w).ListView1->columnWidth(0), QFontMetrics(Access(*w).ListView1->font()).horizontalAdvance("Part.101") +
                                                Access(*w).ListView1->iconSize().width() + 6);
}

TEST_F(CutterWindowTest, ZoomKeepsTheCursorSampleAndStopsAtSevenSteps) {
    ASSERT_TRUE(w->Load());
    // Zoom does nothing without a document.
    w->ToolbarCommand(4);
    EXPECT_EQ(Access(*w).Geometry.ZoomLevel(), 0);
    OpenTen();
    w->PicturePressed(Qt::LeftButton, X(123456), 1500);
    const int64_t sample = Access(*w).Geometry.CursorSample(Access(*w).Document.TotalSamples());
    for (int i = 1; i <= 7; ++i) {
        w->ToolbarCommand(4);
        EXPECT_EQ(Access(*w).MonScroll->maximum(), 100 * i);
        EXPECT_EQ(Access(*w).Geometry.CursorSample(Access(*w).Document.TotalSamples()), sample);
    }
    EXPECT_TRUE(Access(*w).Buttons[4]->isEnabled());
    w->ToolbarCommand(4);
    EXPECT_FALSE(Access(*w).Buttons[4]->isEnabled());
    EXPECT_EQ(Access(*w).Geometry.ZoomLevel(), 7);
    Access(*w).MonScroll->setValue(2);
    EXPECT_EQ(Access(*w).Geometry.Left(), -600);
    w->ToolbarCommand(6);
    EXPECT_EQ(Access(*w).Geometry.ZoomLevel(), 0);
    EXPECT_EQ(Access(*w).Geometry.Left(), 0);
    EXPECT_TRUE(Access(*w).Buttons[4]->isEnabled());
    EXPECT_FALSE(Access(*w).Buttons[5]->isEnabled());
    EXPECT_FALSE(Access(*w).Buttons[6]->isEnabled());
    EXPECT_EQ(Access(*w).Geometry.CursorSample(Access(*w).Document.TotalSamples()), sample);
}

TEST_F(CutterWindowTest, CancelInTheProgressWindowKeepsTheDecodedBeginning) {
    ASSERT_TRUE(w->Load());
    // Cancel is clicked from the event loop that the open pumps, once 40 % shows.
    QTimer clicker;
    int cancelledAt = -1;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (Access(*w).Form2 && Access(*w).Form2->Percent() >= 40 && cancelledAt < 0) {
            cancelledAt = Access(*w).Form2->Percent();
            EXPECT_TRUE(Access(*w).Form2->Text().startsWith(Text(74)));
            Access(*w).Form2->Command1->click();
        }
    });
    clicker.start(0);
    OpenTen();
    clicker.stop();
    EXPECT_EQ(cancelledAt, 40);
    EXPECT_FALSE(Access(*w).Loading);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(w->centralWidget()->isEnabled());
    EXPECT_TRUE(Access(*w).Form2.isNull() || !Access(*w).Form2->isVisible());
    // The four decoded seconds are the document, and the duration says so.
    EXPECT_TRUE(Access(*w).FileOpen);
    EXPECT_EQ(Access(*w).Label1->text(), "ten.wav");
    EXPECT_EQ(Access(*w).Document.TotalSamples(), 176400);
    EXPECT_EQ(Access(*w).Label3->text(), Text(46) + " : 00:04.00");
    // Its peaks fill the whole picture, not the first 40 % of it.
    const QImage img = Access(*w).Picture1->grab().toImage();
    int green = 0;
    for (int x = img.width() * 3 / 4; x < img.width() - 20; ++x)
        if (img.pixelColor(x, 95) == QColor(120, 200, 160)) ++green;
    EXPECT_GT(green, 100);
}

TEST_F(CutterWindowTest, UnreadableFileShowsWhyAndStaysClosed) {
    ASSERT_TRUE(w->Load());
    OpenTen();
    { std::ofstream(media / "song.mp3") << "plain text, not audio"; }
    w->Ouvre(QString::fromStdString((media / "song.mp3").string()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, 3);
    EXPECT_TRUE(boxes[0].text.startsWith(Text(73)));
    EXPECT_TRUE(boxes[0].text.contains("song.mp3"));
    EXPECT_FALSE(Access(*w).FileOpen);
    EXPECT_TRUE(Access(*w).Label1->text().isEmpty());
    EXPECT_EQ(Access(*w).Document.TotalSamples(), 0);
}

// The tag panel shows a comment where other tools put it: FFmpeg's user text frame "comment",
// or an ID3v1 tag when the ID3v2 tag has none.
TEST_F(CutterWindowTest, TagPanelShowsCommentsOtherToolsWrote) {
    ASSERT_TRUE(w->Load());
    const fs::path foreign = media / "foreign.mp3", v1only = media / "v1only.mp3";
    const std::string cmd = "ffmpeg -v error -f lavfi -i sine=f=440:d=0.5 -ac 2 -metadata artist=Someone "
                            "-metadata comment='From another tool' -y '" + foreign.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::copy_file(foreign, v1only);
    {
        tags::AudioTag v2;
        v2.TagVersion = 2;
        v2.Artist = "Someone";
        ASSERT_TRUE(v2.WriteTag(v1only.string()));
        tags::AudioTag v1 = v2;
        v1.TagVersion = 1;
        v1.Comment = "Only in ID3v1";
        ASSERT_TRUE(v1.WriteTag(v1only.string()));
    }
    for (const auto& [file, comment] : {std::pair{foreign, "From another tool"}, std::pair{v1only, "Only in ID3v1"}}) {
        w->Ouvre(QString::fromStdString(file.string()));
        ASSERT_TRUE(Access(*w).FileOpen);
        const PartTagFields shown = Access(*w).PicTag->Fields();
        EXPECT_EQ(shown.artist, "Someone");
        EXPECT_EQ(shown.comment, comment);
    }
}

TEST_F(CutterWindowTest, PointerShapesByBand) {
    ASSERT_TRUE(w->Load());
    w->PictureMoved(1500);
    EXPECT_EQ(Access(*w).Picture1->PicturePointer(), Pointer::Arrow);  // no document: unchanged
    OpenTen();
    w->PictureMoved(2701);
    EXPECT_EQ(Access(*w).Picture1->PicturePointer(), Pointer::Selection);
    Access(*w).Image13_Click();
    const struct {
        double y;
        Pointer picture;
    } cases[] = {{479, Pointer::RulerCutter}, {480, Pointer::Arrow}, {1500, Pointer::WaveCutter},
                 {2700, Pointer::Arrow},      {2701, Pointer::Selection}};
    for (const auto& c : cases) {
        w->PictureMoved(c.y);
        EXPECT_EQ(Access(*w).Picture1->PicturePointer(), c.picture) << c.y;
    }
    // The overlay keeps the last cutter pointer until the arrow tool is chosen again.
    EXPECT_EQ(Access(*w).Picture1->OverlayPointer(), Pointer::WaveCutter);
    Access(*w).Image20_Click();
    EXPECT_EQ(Access(*w).Picture1->OverlayPointer(), Pointer::Arrow);
}

TEST_F(CutterWindowTest, HandleDragEndsOnReleaseOfAnyButton) {
    ASSERT_TRUE(w->Load());
    OpenTen();
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, X(220500), 1500);
    w->resize(w->size());
    Access(*w).Picture1->resize(Access(*w).Picture1->size());
    const int32_t cut = Access(*w).Cuts.At(1);
    const int px = Access(*w).Picture1->PixelX(X(cut)) + 1;
    const QPoint handle(px, 30);
    int32_t found = 0;
    bool overlay = true;
    ASSERT_TRUE(Access(*w).Picture1->HandleAt(handle, &found, &overlay));
    EXPECT_EQ(found, cut);
    PictureMouse(QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(Access(*w).Dragging);
    PictureMouse(QEvent::MouseMove, handle + QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_GT(Access(*w).Cuts.At(1), cut);
    // A right press meanwhile does not keep the drag alive past its release.
    PictureMouse(QEvent::MouseButtonRelease, handle + QPoint(60, 0), Qt::RightButton, Qt::LeftButton);
    EXPECT_FALSE(Access(*w).Dragging);
    EXPECT_EQ(Access(*w).ListView1->topLevelItem(1)->text(5).toLongLong(), Access(*w).Cuts.At(1));
}

TEST_F(CutterWindowTest, RulerAndStripRenderedOffscreen) {
    ASSERT_TRUE(w->Load());
    const QImage empty = Access(*w).Picture1->grab().toImage();
    // Ruler tiles start at pixels 1 and 107 with their tick line.
    EXPECT_EQ(empty.pixelColor(1, 20), QColor(150, 150, 160));  // below the cursor handle
    EXPECT_EQ(empty.pixelColor(107, 10), QColor(150, 150, 160));
    OpenTen();
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, 4500, 1500);
    const QImage img = Access(*w).Picture1->grab().toImage();
    // The separator at the cut, on the strip row.
    const int sep = 4500 / 15 - 3;
    EXPECT_EQ(img.pixelColor(sep + 2, 185), QColor(230, 200, 90));
    EXPECT_NE(empty.pixelColor(sep + 2, 185), QColor(230, 200, 90));
    // Part numbers "01" and "02" print light text on the strip; nothing where no part starts.
    auto lightIn = [&](int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 180; y < 196; ++y)
                if (img.pixelColor(x, y).lightness() > 200) ++n;
        return n;
    };
    EXPECT_GT(lightIn(4, 18), 5);      // "01" at 50 twips
    EXPECT_GT(lightIn(302, 318), 5);   // "02" at the cut + 25 twips
    EXPECT_EQ(lightIn(150, 250), 0);
    // The waveform shows green peak lines around the axis.
    int green = 0;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, 95) == QColor(120, 200, 160)) ++green;
    EXPECT_GT(green, 600);
}

// A loud waveform reaches into the ruler band; the ruler is painted over it, so every tile
// shows its label, and no tick mark runs into a label, for a short and a long document.
TEST_F(CutterWindowTest, RulerLabelsShowAboveLoudPeaksClearOfTheTicks) {
    ASSERT_TRUE(w->Load());
    const struct {
        int seconds, rate;
    } docs[] = {{30, 44100}, {360, 8000}};
    const QColor bg(28, 28, 36), tick(150, 150, 160), green(120, 200, 160);
    for (const auto& d : docs) {
        SCOPED_TRACE(d.seconds);
        const fs::path f = media / ("loud" + std::to_string(d.seconds) + ".wav");
        {
            std::vector<int16_t> data(std::size_t(d.seconds) * std::size_t(d.rate));
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % 2 ? 32000 : -32000;
            const auto header = wav::makeHeader({1, uint32_t(d.rate), 16}, data.size() * 2);
            std::ofstream out(f, std::ios::binary);
            out.write(reinterpret_cast<const char*>(header.data()), header.size());
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 2));
        }
        w->Ouvre(QString::fromStdString(f.string()));
        ASSERT_TRUE(Access(*w).FileOpen);
        const QImage img = Access(*w).Picture1->grab().toImage();
        // The peaks do fill the band below the ruler.
        EXPECT_EQ(img.pixelColor(300, 40), green);
        int tiles = 0;
        for (int x0 = 1 + 106; x0 + 106 <= img.width(); x0 += 106, ++tiles) {  // the cursor sits on tile 0
            int text = 0, textInTickRows = 0, peaks = 0, strayTicks = 0;
            for (int y = 0; y < 29; ++y)
                for (int x = x0 + 1; x < x0 + 106; ++x) {
                    const QColor c = img.pixelColor(x, y);
                    const bool minorTick = x == x0 + 26 || x == x0 + 53 || x == x0 + 79;
                    if (c == green) ++peaks;
                    else if (c == tick) strayTicks += !(minorTick && y <= 6);
                    else if (c != bg) {
                        ++text;
                        if (y <= 7) ++textInTickRows;
                    }
                }
            EXPECT_EQ(peaks, 0) << "peaks over the tile at " << x0;
            EXPECT_GT(text, 40) << "no label in the tile at " << x0;
            EXPECT_EQ(strayTicks, 0) << x0;
            EXPECT_EQ(textInTickRows, 0) << x0;
        }
        EXPECT_GE(tiles, 5);
    }
}

// The recorder and the joiner, windows of their own, put their commands on the toolbar and the
// File menu as the program connects them; the part buttons wait for a part and leave with it.
TEST_F(CutterWindowTest, OtherWindowsCommandsPlugIntoTheToolbar) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    int recorded = 0, joined = 0;
    EXPECT_FALSE(Access(*w).Buttons[17]->isEnabled());  // no recorder connected
    w->SetToolbarCommand(17, [&] { ++recorded; });
    w->SetJoinerCommand([&] { ++joined; });
    EXPECT_TRUE(Access(*w).Buttons[17]->isEnabled());
    EXPECT_TRUE(Access(*w).Buttons[18]->isEnabled());
    EXPECT_FALSE(Access(*w).Buttons[14]->isEnabled());  // waits for a part
    Access(*w).Buttons[17]->trigger();
    EXPECT_EQ(recorded, 1);
    Access(*w).Buttons[18]->trigger();
    Access(*w).JoinerF->trigger();
    EXPECT_EQ(joined, 2);
    OpenTen();
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, X(100000), 1500);
    w->PicturePressed(Qt::LeftButton, X(200000), 2800);
    EXPECT_TRUE(Access(*w).Buttons[14]->isEnabled());
    EXPECT_TRUE(Access(*w).PlaythisPart->isEnabled());
    EXPECT_TRUE(Access(*w).SavePartMP3->isEnabled());
    w->PicturePressed(Qt::LeftButton, X(300000), 100);  // a press in the ruler clears the part
    EXPECT_FALSE(Access(*w).Buttons[14]->isEnabled());
    EXPECT_FALSE(Access(*w).PlaythisPart->isEnabled());
    EXPECT_FALSE(Access(*w).SavePartMP3->isEnabled());
}

// A settings file that cannot be written (its folder is a regular file, which stops root too):
// a choice is in force for the session and the user is told, in the cutter's language, that it
// was not saved.
TEST_F(CutterWindowTest, SettingsThatCannotBeWrittenAreReported) {
    ASSERT_TRUE(w->Load());
    PlayAndSaveDialogs dialogs;
    AttachPlayAndSave(*w, dialogs);
    const std::string oldPath = SettingsPath;
    std::ofstream(config / "blocked") << "x";
    SettingsPath = (config / "blocked" / "Skarvel.ini").string();
    const QString path = QString::fromStdString(SettingsPath);
    const QString told = Text(kCutterSettingsNotSaved).arg(path) + "\n" + path + ": Not a directory";
    boxes.clear();

    Access(*w).selecOgg->trigger();
    EXPECT_TRUE(Access(*w).selecOgg->isChecked());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, told);

    ASSERT_TRUE(w->LanguageEntry_Click(1));  // told in French, the language just chosen
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, Text(kCutterSettingsNotSaved).arg(path) + "\n" + path + ": Not a directory");
    EXPECT_NE(boxes[1].text, told);

    // A settings file too large to be one: the reason in French too.
    SettingsPath = (config / "huge.ini").string();
    std::ofstream(SettingsPath) << "[Lang]\n" << std::string(2 << 20, ';') << "\n";
    const QString huge = QString::fromStdString(SettingsPath);
    Access(*w).SelecWav->trigger();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, Text(kCutterSettingsNotSaved).arg(huge) + "\n" + huge + ": " + Text(kCutterFileTooLarge));
    EXPECT_TRUE(boxes[2].text.endsWith(QString::fromUtf8("le fichier est trop volumineux")));
    SettingsPath = oldPath;
}

// Saving through the window: every part into a folder under its title or the document's name, a
// WAV save from the part's menu with the stored format back afterwards, the document itself
// refused, and the Output menu's choice stored and shown.
TEST_F(CutterWindowTest, SavesPartsAndKeepsTheOutputFormat) {
    ASSERT_TRUE(w->Load());
    test::ScratchDir out;
    QString savePath;
    PlayAndSaveDialogs dialogs;
    dialogs.folder = [&](const QString&) { return QString::fromStdString(out.path().string()); };
    dialogs.saveFile = [&](const QString&, const QString&, const QString&) { return savePath; };
    AttachPlayAndSave(*w, dialogs);
    EXPECT_FALSE(Access(*w).SavePartWMA->isVisible());  // no WMA support stored

    Access(*w).selecOgg->trigger();
    EXPECT_TRUE(Access(*w).selecOgg->isChecked());
    EXPECT_FALSE(Access(*w).SelecMP3->isChecked());
    EXPECT_EQ(ReadIniString(SettingsPath, "OutPutCut", "Format"), "OGG");
    const QString oggLine = Access(*w).StatusPanel2->text();
    EXPECT_TRUE(oggLine.contains(QStringLiteral("Ogg Vorbis"))) << oggLine.toStdString();

    const fs::path doc = OpenTen();
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, X(100000), 1500);
    w->PicturePressed(Qt::LeftButton, X(200000), 1500);
    ASSERT_EQ(Access(*w).Cuts.Count(), 2);
    const int64_t a = Access(*w).Cuts.At(1), b = Access(*w).Cuts.At(2);
    ASSERT_EQ(Access(*w).Cuts.SetTitle(a, "Intro/2"), CutStatus::Ok);

    Access(*w).SaveAllParts->trigger();
    const struct {
        const char* name;
        int64_t length;
    } parts[] = {{"ten-Part 1.ogg", a}, {"Intro_2.OGG", b - a}, {"ten-Part 3.ogg", 441000 - b}};
    for (const auto& p : parts) {
        audio::AudioFileReader r;
        ASSERT_TRUE(r.OpenRead((out / p.name).string())) << p.name;
        EXPECT_EQ(r.Length(), p.length) << p.name;
    }

    w->PicturePressed(Qt::LeftButton, X((a + b) / 2), 2800);  // selects the middle part
    ASSERT_TRUE(Access(*w).PartSelected);
    savePath = QString::fromStdString((out / "middle.wav").string());
    Access(*w).SavePartWav->trigger();
    audio::AudioFileReader wav;
    ASSERT_TRUE(wav.OpenRead((out / "middle.wav").string()));
    EXPECT_EQ(wav.Length(), b - a);
    EXPECT_EQ(Access(*w).StatusPanel2->text(), oggLine);

    const auto before = fs::file_size(doc);
    savePath = QString::fromStdString(doc.string());
    boxes.clear();
    Access(*w).SavePartWav->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, 3);
    EXPECT_EQ(fs::file_size(doc), before);
    EXPECT_TRUE(w->centralWidget()->isEnabled());
}

// A part that cannot be written (here a file past the size the process may write) is told in the
// user's language through to its end: the writer's reason is one the cutter translates, not a
// guess in English.
TEST_F(CutterWindowTest, AFailedWriteIsToldInTheUsersLanguage) {
    ASSERT_TRUE(w->Load());
    ASSERT_TRUE(w->LanguageEntry_Click(1));  // Francais
    test::ScratchDir out;
    const QString savePath = QString::fromStdString((out / "part.mp3").string());
    PlayAndSaveDialogs dialogs;
    dialogs.saveFile = [&](const QString&, const QString&, const QString&) { return savePath; };
    AttachPlayAndSave(*w, dialogs);
    OpenTen();
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, X(400000), 1500);
    w->PicturePressed(Qt::LeftButton, X(200000), 2800);  // selects the first part
    ASSERT_TRUE(Access(*w).PartSelected);

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    boxes.clear();
    Access(*w).SavePartMP3->trigger();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(boxes.size(), 1u);
    const QString told = boxes[0].text;
    EXPECT_TRUE(told.endsWith(savePath + QStringLiteral(": le fichier est trop volumineux"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QLatin1String("cannot")) || told.contains(QLatin1String("disk"))) << told.toStdString();
    EXPECT_FALSE(fs::exists(out / "part.mp3"));
}

// The output panel: the third tab shows it; an option button, a format picture and the Output
// menu all make one choice, shown in all three places and stored at once.
TEST_F(CutterWindowTest, OutputPanelButtonsPicturesAndMenuAgree) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    Access(*w).Label7->click();
    EXPECT_EQ(Access(*w).Panels->currentWidget(), Access(*w).PicOutput);
    EXPECT_EQ(Access(*w).Label7->text(), QStringLiteral("Output format"));
    EXPECT_TRUE(Option(1)->isChecked());  // nothing stored: MP3
    EXPECT_FALSE(Option(3)->isEnabled());  // no WMA support stored
    EXPECT_FALSE(Picture(3)->isEnabled());

    Option(2)->click();
    EXPECT_TRUE(Access(*w).selecOgg->isChecked());
    EXPECT_FALSE(Access(*w).SelecMP3->isChecked());
    EXPECT_EQ(ReadIniString(SettingsPath, "OutPutCut", "Format"), "OGG");
    EXPECT_TRUE(Access(*w).StatusPanel2->text().contains(QStringLiteral("Ogg Vorbis")));

    // The WAV picture: WAV chosen everywhere, its fixed line, stored again when already chosen.
    for (int twice = 0; twice < 2; ++twice) {
        Picture(0)->click();
        EXPECT_TRUE(Option(0)->isChecked());
        EXPECT_FALSE(Option(2)->isChecked());
        EXPECT_TRUE(Access(*w).SelecWav->isChecked());
        EXPECT_EQ(Access(*w).StatusPanel2->text(), Text(71) + QStringLiteral("WAV, 44100 Khz, Stéréo, 16 bits"));
        EXPECT_EQ(ReadIniString(SettingsPath, "OutPutCut", "Format"), "WAV");
        (void)WriteIniString(SettingsPath, "OutPutCut", "Format", "");
    }

    Access(*w).SelecMP3->trigger();
    EXPECT_TRUE(Option(1)->isChecked());
    EXPECT_FALSE(Option(0)->isChecked());
    EXPECT_EQ(ReadIniString(SettingsPath, "OutPutCut", "Format"), "MP3");

    // Output > Selected format Configuration stores the format however its dialog closes: MP3
    // with a new coding method and Ok, Ogg Vorbis with Cancel.
    const struct {
        QAction* choice;
        const char* format;
        bool ok;
    } configs[] = {{Access(*w).SelecMP3, "MP3", true}, {Access(*w).selecOgg, "OGG", false}};
    for (const auto& c : configs) {
        c.choice->trigger();
        (void)WriteIniString(SettingsPath, "OutPutCut", "Format", "");
        bool answered = false;
        QTimer::singleShot(0, [&] {
            QWidget* d = QApplication::activeModalWidget();
            ASSERT_NE(d, nullptr);
            if (c.ok) {
                const QList<QComboBox*> lists = d->findChildren<QComboBox*>();
                for (QComboBox* list : lists)
                    if (list->findText(QStringLiteral("ABR")) >= 0) list->setCurrentIndex(list->findText(QStringLiteral("ABR")));
            }
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == (c.ok ? QStringLiteral("Ok") : QStringLiteral("Cancel"))) {
                    answered = true;
                    b->click();
                    break;
                }
        });
        Access(*w).SelecFormatConfig->trigger();
        EXPECT_TRUE(answered) << c.format;
        EXPECT_EQ(ReadIniString(SettingsPath, "OutPutCut", "Format"), c.format);
    }
    EXPECT_EQ(ReadIniString(SettingsPath, "Mp3", "20"), "4");  // ABR, as the dialog stored it
}

// A part whose name another file takes while Save All writes it goes under the next free name,
// and the window says which, in the user's language; so does a Save All into a folder that
// already holds the parts' names, one line per part. The folder was just chosen: the names alone
// are told.
TEST_F(CutterWindowTest, SaveAllSaysWhichPartWentUnderTheNextFreeName) {
    ASSERT_TRUE(w->Load());
    ASSERT_TRUE(w->LanguageEntry_Click(1));  // French
    test::ScratchDir out;
    PlayAndSaveDialogs dialogs;
    dialogs.folder = [&](const QString&) { return QString::fromStdString(out.path().string()); };
    AttachPlayAndSave(*w, dialogs);
    Access(*w).SelecWav->trigger();
    OpenTen();
    Access(*w).Image13_Click();  // cut points are set by a click
    w->PicturePressed(Qt::LeftButton, X(200000), 1500);
    ASSERT_EQ(Access(*w).Cuts.Count(), 1);
    const int64_t cut = Access(*w).Cuts.At(1);
    const fs::path first = out / "ten-Part 1.wav", moved = out / "ten-Part 1(1).wav";
    // Once the first part is being written, someone else's file takes its name.
    QTimer meddler;
    QObject::connect(&meddler, &QTimer::timeout, [&] {
        for (const auto& e : fs::directory_iterator(out.path()))
            if (temp::isPartialName(e.path().filename().string()) && !fs::exists(first)) {
                std::ofstream(first) << "someone else's";
                meddler.stop();
            }
    });
    meddler.start(0);
    boxes.clear();
    Access(*w).SaveAllParts->trigger();
    ASSERT_FALSE(meddler.isActive()) << "the part was never seen being written";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, 1 /* information */);
    EXPECT_EQ(boxes[0].text, Text(kCutterSavedUnderFreeName).arg("ten-Part 1.wav", "ten-Part 1(1).wav"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("entre-temps"))) << boxes[0].text.toStdString();
    audio::AudioFileReader r;
    ASSERT_TRUE(r.OpenRead(moved.string()));
    EXPECT_EQ(r.Length(), cut);
    EXPECT_TRUE(fs::exists(out / "ten-Part 2.wav"));

    // Again into the same folder: both names are taken before the save begins.
    boxes.clear();
    Access(*w).SaveAllParts->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, 1 /* information */);
    auto line = [&](const char* own, const char* written) { return Text(kCutterSavedBesideTakenName).arg(own, written); };
    EXPECT_EQ(boxes[0].text, line("ten-Part 1.wav", "ten-Part 1(2).wav") + "\n" + line("ten-Part 2.wav", "ten-Part 2(1).wav"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("existait déjà"))) << boxes[0].text.toStdString();
    ASSERT_TRUE(r.OpenRead((out / "ten-Part 2(1).wav").string()));
    EXPECT_EQ(r.Length(), 441000 - cut);
}

// Dragging the play cursor's handle: the cursor and its time follow the handle's centre, which
// stops at both ends; playback hears of every move and of the hold and the release.
TEST_F(CutterWindowTest, PlayCursorHandleDragsTheCursor) {
    ASSERT_TRUE(w->Load());
    OpenTen();
    std::vector<double> moved;
    std::vector<bool> held;
    Access(*w).CursorMoved = [&](double x) { moved.push_back(x); };
    Access(*w).CursorDragChanged = [&](bool h) { held.push_back(h); };
    const QPoint handle(Access(*w).Picture1->PixelX(0) + 1, 4);
    ASSERT_TRUE(Access(*w).Picture1->CursorHandleAt(handle));
    ASSERT_FALSE(Access(*w).Picture1->CursorHandleAt(handle + QPoint(40, 0)));
    PictureMouse(QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(Access(*w).CursorDragging);
    PictureMouse(QEvent::MouseMove, handle + QPoint(200, 0), Qt::NoButton, Qt::LeftButton);
    const double x = Access(*w).Geometry.CursorX();
    EXPECT_NEAR(x, 200 * 15, 15);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved.back(), x);
    const int64_t sample = CutPointTable::SampleAtX(x, Access(*w).Geometry.Width(), Access(*w).Document.TotalSamples());
    EXPECT_EQ(Access(*w).Label2->text(), QString::fromStdString(SampleToTimeText(sample, 44100)));
    PictureMouse(QEvent::MouseMove, handle + QPoint(5000, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Access(*w).Geometry.CursorX(), Access(*w).Geometry.Width());  // and at the end
    PictureMouse(QEvent::MouseMove, handle - QPoint(500, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Access(*w).Geometry.CursorX(), 0);  // the centre stops at the start
    EXPECT_EQ(Access(*w).Label2->text(), QStringLiteral("00:00.00"));
    PictureMouse(QEvent::MouseButtonRelease, handle, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(Access(*w).CursorDragging);
    EXPECT_EQ(held, (std::vector<bool>{true, false}));
    PictureMouse(QEvent::MouseMove, handle + QPoint(100, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Access(*w).Geometry.CursorX(), 0);  // let go: moving no longer drags
}

// The web link opens only web addresses (the language file is outside input); the mail link is a
// new mail to the shown address with the language's subject, without a blank after "mailto:".
TEST(AboutBoxTest, LinksOpenOnlyWebPagesAndANewMail) {
    app();
    const struct {
        const char *line, *target;
    } web[] = {{"https://example.org/", "https://example.org/"},
               {" http://example.org/x ", "http://example.org/x"},
               {"file:///etc/passwd", ""},
               {"rm -rf /", ""},
               {"", ""}};
    for (const auto& c : web) EXPECT_EQ(AboutWebTarget(QString::fromUtf8(c.line)), QString::fromUtf8(c.target)) << c.line;
    EXPECT_EQ(AboutMailTarget(QStringLiteral("me@example.org"), QStringLiteral("About Drumlane & co")),
              QStringLiteral("mailto:me@example.org?subject=About%20Drumlane%20%26%20co"));

    AboutBox box(nullptr);
    EXPECT_EQ(box.Label5->text(), QStringLiteral("V 1.9"));
    QStringList opened;
    box.Open = [&](const QString& t) { opened << t; };
    emit box.Label8->linkActivated(QStringLiteral("#"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("mailto:") + QString::fromLatin1(AboutBox::kMailAddress) + "?subject="));
}

TEST(AviDialogs, ProposedOutputName) {
    const struct {
        const char* avi;
        const char* format;
        const char* proposal;
    } cases[] = {{"/home/me/films/holiday.avi", "OGG", "holiday.ogg"},
                 {"/home/me/clip.divx", "MP3", "clip.dmp3"},  // the last three characters go, whatever they are
                 {"plain.AVI", "WAV", "plain.wav"}};
    for (const auto& c : cases) EXPECT_EQ(ProposedAviOutputName(c.avi, c.format), c.proposal) << c.avi;
}

TEST_F(CutterWindowTest, AviEntryProposesTheStoredFormat) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    EXPECT_TRUE(Access(*w).ExtractAudioFromAvi->isEnabled());
    EXPECT_TRUE(Access(*w).ExtractAviAudio);  // the entry runs the extraction
    EXPECT_EQ(w->OutputFormat(), "MP3");  // nothing stored
    ASSERT_TRUE(WriteIniString(SettingsPath, "OutPutCut", "Format", "ogg"));
    EXPECT_EQ(w->OutputFormat(), "OGG");
    ASSERT_TRUE(WriteIniString(SettingsPath, "OutPutCut", "Format", "FLAC"));
    EXPECT_EQ(w->OutputFormat(), "MP3");
}

// The picture button of the cutter window whose tooltip is `tip`, if any.
QToolButton* ButtonWithTip(CutterSelect& w, const QString& tip) {
    for (QToolButton* b : w.centralWidget()->findChildren<QToolButton*>())
        if (b->toolTip() == tip) return b;
    return nullptr;
}

// The part commands of the menus and the toolbar are off until a part is selected; they go off
// again when a press elsewhere clears the part, and no row of the list stays highlighted then.
// The other commands are on from the start, except Help, which has no action.
TEST_F(CutterWindowTest, PartCommandsWaitForAPartAndLeaveWithIt) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    QAction* const partCommands[] = {Access(*w).PlaythisPart, Access(*w).DeleteEntryCutPoint, Access(*w).SavePartMP3, Access(*w).SavePartOgg,
                                     Access(*w).SavePartWav, Access(*w).Saveselec, Access(*w).Buttons[14], Access(*w).Buttons[15]};
    auto expectParts = [&](bool on, const char* when) {
        for (QAction* a : partCommands) EXPECT_EQ(a->isEnabled(), on) << a->text().toStdString() << " " << when;
    };
    expectParts(false, "at start");
    EXPECT_TRUE(Access(*w).PlayPiste->isEnabled());
    EXPECT_TRUE(Access(*w).SaveAllParts->isEnabled());
    EXPECT_TRUE(Access(*w).SelecMP3->isEnabled());
    EXPECT_FALSE(Access(*w).Help->isEnabled());
    // The window's own part picture button is there, with its tooltip.
    EXPECT_NE(ButtonWithTip(*w, QStringLiteral("Extract the selected part")), nullptr);

    OpenTen();
    expectParts(false, "after open");
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, X(100000), 1500);
    w->PicturePressed(Qt::LeftButton, X(200000), 1500);
    expectParts(false, "after cutting");
    Access(*w).Image20_Click();
    w->PicturePressed(Qt::LeftButton, X(150000), 2800);
    expectParts(true, "with a part");

    // The same through the list; then a press in the edit band and one in the ruler.
    for (double y : {1500.0, 100.0}) {
        Access(*w).ListView1->setCurrentItem(Access(*w).ListView1->topLevelItem(2));
        QKeyEvent end(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);  // the keyboard's choice of the row
        QCoreApplication::sendEvent(Access(*w).ListView1, &end);
        ASSERT_EQ(Access(*w).SelectedPart, -1);
        expectParts(true, "with a row");
        EXPECT_TRUE(TitleBox()->isEnabled());
        w->PicturePressed(Qt::LeftButton, X(300000), y);
        expectParts(false, "after a press on the waveform");
        EXPECT_FALSE(TitleBox()->isEnabled());
        EXPECT_TRUE(Access(*w).ListView1->selectedItems().isEmpty()) << y;
    }
}

// The lower tabs show the page of the tab that is on, however it was switched on: a click, the
// keyboard's toggle or an assistive tool's action.
TEST_F(CutterWindowTest, PanelTabsFollowTheirState) {
    ASSERT_TRUE(w->Load());
    Access(*w).Label6->toggle();
    EXPECT_EQ(Access(*w).Panels->currentIndex(), 1);
    EXPECT_FALSE(Access(*w).Label5->isChecked());
    Access(*w).Label7->setChecked(true);
    EXPECT_EQ(Access(*w).Panels->currentIndex(), 2);
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(Access(*w).Label5);
    ASSERT_TRUE(tab && tab->actionInterface());
    const QStringList actions = tab->actionInterface()->actionNames();
    ASSERT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction())) << actions.join(',').toStdString();
    tab->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(Access(*w).Label5->isChecked());
    EXPECT_EQ(Access(*w).Panels->currentWidget(), Access(*w).ListView1);
    Access(*w).Label6->click();
    EXPECT_EQ(Access(*w).Panels->currentWidget(), Access(*w).PicTag);
}

// A language switch gives everything shown its new text at once: the status bar's format line,
// the transport's tooltips, the cut point handles' tooltips and the names read aloud.
TEST_F(CutterWindowTest, LanguageSwitchRetranslatesWhatIsShown) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    const struct {
        int row;
        const char* formatLine;
        const char* extract;
        const char* mute;
        const char* move;
        const char* waveform;
    } cases[] = {
        {1, "Format de sortie : ", "Extraire la partie choisie", "Muet", "Déplacer ce point de coupe", "Forme d'onde"},
        {2, "Formato de salida: ", "Extraer la parte elegida", "Silencio", "Mover este punto de corte", "Forma de onda"},
        {3, "Formato de saída: ", "Extrair a parte escolhida", "Mudo", "Mover este ponto de corte", "Forma de onda"},
        {0, "Output format : ", "Extract the selected part", "Mute", "Move this Cut Point", "Waveform"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(w->LanguageEntry_Click(c.row)) << c.row;
        EXPECT_TRUE(Access(*w).StatusPanel2->text().startsWith(QString::fromUtf8(c.formatLine)))
            << Access(*w).StatusPanel2->text().toStdString();
        QToolButton* extract = ButtonWithTip(*w, QString::fromUtf8(c.extract));
        ASSERT_NE(extract, nullptr) << c.extract;
        EXPECT_EQ(extract->accessibleName(), QString::fromUtf8(c.extract));
        EXPECT_NE(ButtonWithTip(*w, QString::fromUtf8(c.mute)), nullptr) << c.mute;
        EXPECT_EQ(Access(*w).Scene.moveTip, QString::fromUtf8(c.move));
        EXPECT_EQ(Access(*w).Picture1->accessibleName(), QString::fromUtf8(c.waveform));
        // A toolbar button reads its tooltip in the new language.
        QAccessibleInterface* open = QAccessible::queryAccessibleInterface(Access(*w).Toolbar1->widgetForAction(Access(*w).Buttons[1]));
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->text(QAccessible::Name), Text(1));
    }
}

// In French nothing the user reads stays English: the status line that tells that sound is
// unavailable (said again on a switch), the second line of a refused save and of an open that
// failed, each in the language's own words, with a path or a component's words after them.
TEST_F(CutterWindowTest, ReasonsAndTheStatusLineFollowTheLanguage) {
    ASSERT_TRUE(w->Load());
    test::ScratchDir out;
    QString savePath;
    PlayAndSaveDialogs dialogs;
    dialogs.saveFile = [&](const QString&, const QString&, const QString&) { return savePath; };
    const bool noSound = !sound::playbackAvailable().ok();
    AttachPlayAndSave(*w, dialogs);
    if (noSound) {
        // Said once the sound layer has heard nothing from a server; nothing waits for it.
        QElapsedTimer t;
        t.start();
        while (Access(*w).StatusPanel1->text().isEmpty() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(Access(*w).StatusPanel1->text(), "Playback is unavailable: no sound output is available");
    }
    ASSERT_TRUE(w->LanguageEntry_Click(1));
    if (noSound) {
        EXPECT_EQ(Access(*w).StatusPanel1->text(), QString::fromUtf8("La lecture n'est pas disponible : aucune sortie son n'est disponible"));
        ASSERT_TRUE(w->LanguageEntry_Click(0));
        EXPECT_EQ(Access(*w).StatusPanel1->text(), "Playback is unavailable: no sound output is available");
        ASSERT_TRUE(w->LanguageEntry_Click(1));
    }

    // A part saved onto its own document is refused, in French on both lines.
    const fs::path doc = OpenTen();
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, X(100000), 1500);
    w->PicturePressed(Qt::LeftButton, X(50000), 2800);
    ASSERT_TRUE(Access(*w).PartSelected);
    savePath = QString::fromStdString(doc.string());
    boxes.clear();
    Access(*w).SavePartWav->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    const QStringList lines = boxes[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << boxes[0].text.toStdString();
    EXPECT_EQ(lines[0], Text(85));
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("Une partie ne peut pas être enregistrée sur le document dont elle provient")))
        << lines[1].toStdString();

    // A file that holds no audio: the open's reason in French, the reader's words after it.
    const fs::path junk = media / "junk.wav";
    std::ofstream(junk) << std::string(3000, 'x');
    boxes.clear();
    w->Ouvre(QString::fromStdString(junk.string()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(Text(73))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8("le fichier ne contient aucun son lisible"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.contains("the file holds no audio")) << boxes[0].text.toStdString();
}

// A cut point's handle on the picture tells that it moves the cut point; its copy on the
// selection overlay, that it deletes it, which a click there does.
TEST_F(CutterWindowTest, CutPointHandlesTellAndDoWhatTheirTooltipsSay) {
    ASSERT_TRUE(w->Load());
    OpenTen();
    Access(*w).Image13_Click();
    w->PicturePressed(Qt::LeftButton, X(100000), 1500);
    w->PicturePressed(Qt::LeftButton, X(300000), 1500);
    Access(*w).Image20_Click();
    const int64_t a = Access(*w).Cuts.At(1);
    auto handleAt = [&](int64_t sample, bool overlay) {
        for (int px = 0; px < Access(*w).Picture1->width(); ++px)
            for (int py = 0; py < Access(*w).Picture1->height(); ++py) {
                int32_t s = 0;
                bool ov = false;
                if (Access(*w).Picture1->HandleAt(QPoint(px, py), &s, &ov) && s == sample && ov == overlay) return QPoint(px, py);
            }
        return QPoint(-1, -1);
    };
    auto tipAt = [&](QPoint p) {
        QHelpEvent e(QEvent::ToolTip, p, Access(*w).Picture1->mapToGlobal(p));
        QCoreApplication::sendEvent(Access(*w).Picture1, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    w->show();
    const QPoint onPicture = handleAt(a, false);
    ASSERT_GE(onPicture.x(), 0);
    EXPECT_EQ(tipAt(onPicture), QStringLiteral("Move this Cut Point"));

    w->PicturePressed(Qt::LeftButton, X(200000), 2800);  // the middle part: the overlay starts at a
    ASSERT_TRUE(Access(*w).Geometry.OverlayVisible());
    const QPoint onOverlay = handleAt(a, true);
    ASSERT_GE(onOverlay.x(), 0);
    EXPECT_EQ(tipAt(onOverlay), QStringLiteral("Delete this Cut Point"));
    // A click there asks first; No keeps the cut point, its title and the part's selection.
    ASSERT_EQ(Access(*w).Cuts.SetTitle(a, "Verse"), CutStatus::Ok);
    boxes.clear();
    answer = 0x10000;  // No
    PictureMouse(QEvent::MouseButtonPress, onOverlay, Qt::LeftButton, Qt::LeftButton);
    PictureMouse(QEvent::MouseButtonRelease, onOverlay, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(kTextDeleteCutPointAsk).arg(QString::fromStdString(SecondeToTimeText(SampleToSecondeD(a, 44100)))));
    EXPECT_EQ(Access(*w).Cuts.Count(), 2);
    EXPECT_EQ(Access(*w).Cuts.TitleOf(a), "Verse");
    EXPECT_TRUE(Access(*w).PartSelected);
    EXPECT_TRUE(Access(*w).Geometry.OverlayVisible());
    answer = 0x4000;  // Yes
    PictureMouse(QEvent::MouseButtonPress, onOverlay, Qt::LeftButton, Qt::LeftButton);
    PictureMouse(QEvent::MouseButtonRelease, onOverlay, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(boxes.size(), 2u);
    ASSERT_EQ(Access(*w).Cuts.Count(), 1);
    EXPECT_NE(Access(*w).Cuts.At(1), a);
    EXPECT_EQ(Access(*w).ListView1->topLevelItemCount(), 2);
    EXPECT_FALSE(Access(*w).PartSelected);

    // A press on the picture's handle and a release without a move deletes nothing.
    const QPoint other = handleAt(Access(*w).Cuts.At(1), false);
    PictureMouse(QEvent::MouseButtonPress, other, Qt::LeftButton, Qt::LeftButton);
    PictureMouse(QEvent::MouseButtonRelease, other, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Access(*w).Cuts.Count(), 1);
    w->hide();
}

// Every control of the cutter window has a name for an assistive tool, in every language.
TEST_F(CutterWindowTest, EveryControlHasAnAccessibleName) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    OpenTen();
    w->show();  // the toolbar lays out its buttons once shown
    for (int row : {0, 1, 2, 3}) {
        ASSERT_TRUE(w->LanguageEntry_Click(row));
        for (int page = 0; page < 3; ++page) {
            Access(*w).Panels->setCurrentIndex(page);
            EXPECT_EQ(test::UnnamedControls(w.get()), QStringList()) << row << " " << page;
            const QStringList tree = test::AccessibleTreeProblems(w.get());
            EXPECT_TRUE(tree.isEmpty()) << row << " " << page << ":\n  " << tree.join("\n  ").toStdString();
        }
    }
    // The walk does see a picture button without a tooltip.
    auto* bare = new QToolButton(w->centralWidget());
    bare->show();
    EXPECT_EQ(test::UnnamedControls(w.get()).size(), 1);
    delete bare;
    // The nudge arrows say which boundary, how far and which way, also once the play and save
    // code has named the window's picture buttons again.
    ASSERT_TRUE(w->LanguageEntry_Click(0));
    AttachPlayAndSave(*w);
    EXPECT_EQ(test::AccessibleName(Nudger(0)->down), QStringLiteral("Start : Move 0.01 second earlier"));
    EXPECT_EQ(test::AccessibleName(Nudger(3)->up), QStringLiteral("End : Move 0.10 second later"));
    EXPECT_EQ(test::AccessibleName(Picture(1)), QStringLiteral("MP3 : Selected format Configuration"));
}

// The window shown while a long job runs names its bar, in the language in force.
TEST_F(CutterWindowTest, ProgressDialogNamesItsBar) {
    ASSERT_TRUE(w->Load());
    for (int row : {1, 0}) {
        ASSERT_TRUE(w->LanguageEntry_Click(row));
        KeepRunningFlag keep{true};
        ProgressDialog d(keep, w.get());
        d.show();
        EXPECT_EQ(test::AccessibleName(d.ProgressBar1), Text(114));
        EXPECT_EQ(test::AccessibleTreeProblems(&d), QStringList());
    }
}

// The volume knob's bar is a slider to assistive tools and to the keyboard: its name, its value
// in percent, set, stepped by its actions and by the arrow keys; the knob follows.
TEST_F(CutterWindowTest, VolumeBarIsASliderForAssistiveTools) {
    ASSERT_TRUE(w->Load());
    AttachPlayAndSave(*w);
    QWidget* bar = nullptr;
    for (QWidget* c : w->findChildren<QWidget*>())
        if (c->inherits("pl::cutter::VolumeBar")) bar = c;
    ASSERT_NE(bar, nullptr);
    QWidget* knob = bar->findChild<QFrame*>();
    ASSERT_NE(knob, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), Text(115));
    QAccessibleValueInterface* value = a->valueInterface();
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_NE(value, nullptr);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->currentValue().toInt(), 90);  // the knob's first place, 1800 of 2000 twips
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(value->currentValue().toInt(), 85);
    EXPECT_EQ(knob->x(), 1700 / 15);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(value->currentValue().toInt(), 100);  // against the right end: full volume
    EXPECT_EQ(knob->x(), 1850 / 15);
    value->setCurrentValue(0);
    EXPECT_EQ(value->currentValue().toInt(), 0);
    EXPECT_EQ(knob->x(), 0);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(bar, &right);
    EXPECT_EQ(value->currentValue().toInt(), 5);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("5 %"));
}

// A caption too long for its place keeps its whole text: a smaller face when that is enough,
// else an elided text with the whole one as tooltip.
TEST(FitLabelText, ShrinksThenElidesWithTheWholeTextAsTooltip) {
    app();
    QLabel label;
    QFont f = label.font();
    f.setPointSizeF(9);
    label.setFont(f);
    QFont small = f;
    small.setPointSizeF(7.5);
    label.setGeometry(0, 0, QFontMetrics(small).horizontalAdvance(QStringLiteral("Détails de la partie :")), 20);
    FitLabelText(&label, QStringLiteral("Parts details :"));
    EXPECT_EQ(label.text(), QStringLiteral("Parts details :"));
    EXPECT_EQ(label.font().pointSizeF(), 9);
    EXPECT_TRUE(label.toolTip().isEmpty());

    FitLabelText(&label, QStringLiteral("Détails de la partie :"));
    EXPECT_EQ(label.text(), QStringLiteral("Détails de la partie :"));
    EXPECT_LT(label.font().pointSizeF(), 9);
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.width());

    const QString format = QStringLiteral("MP3 (MPEG audio layer 3), 44100 Hz, 128 kbit/s, Stereo, VBR quality 2");
    FitLabelText(&label, format);
    EXPECT_NE(label.text(), format);
    EXPECT_EQ(label.font().pointSizeF(), 9);  // shortened, not shrunk as well
    EXPECT_EQ(label.toolTip(), format);
    EXPECT_EQ(label.accessibleName(), format);

    // A short text again: the face and the tooltip are back.
    FitLabelText(&label, QStringLiteral("Time :"));
    EXPECT_EQ(label.font().pointSizeF(), 9);
    EXPECT_TRUE(label.toolTip().isEmpty());
}

// The cutter ended while recording: at the next start the recording is moved where the user
// finds it, and the window says where, in the user's language; one that cannot be moved stays
// where it is, and the window says that too.
TEST_F(CutterWindowTest, RecordingsOfARunThatEndedAreKeptAndAnnouncedInTheUsersLanguage) {
    ASSERT_TRUE(w->Load());
    ASSERT_TRUE(w->LanguageEntry_Click(1));  // French
    test::ScratchDir tmp, home;
    const fs::path dir = tmp / (std::string(temp::kRecordingFolderPrefix) + "-dead01");
    fs::create_directory(dir);
    std::ofstream(dir / temp::kOwnerMarker) << ::getpid() << " 1\n";  // this id, another start: gone
    std::ofstream(dir / "Recorded File-1.wav") << "the take";

    // Nowhere to put it: a file stands where the music folder should be.
    std::ofstream(home / "Music") << "not a folder";
    const temp::KeptRecordings stuck = temp::keepRecordings(tmp.path(), home / "Music", "Recordings");
    w->TellKeptRecordings(stuck);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, 2 /* warning */);
    EXPECT_TRUE(boxes[0].text.startsWith(Text(kCutterRecordingsStayed).arg(QString::fromStdString((home / "Music" / "Recordings").string()),
                                                                          QString::fromStdString(dir.string()))))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("restent dans"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(fs::exists(dir / "Recorded File-1.wav"));

    boxes.clear();
    const temp::KeptRecordings kept = temp::keepRecordings(tmp.path(), home.path(), "Recordings");
    ASSERT_EQ(kept.files.size(), 1u);
    std::ifstream take(kept.files[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(take), {}), "the take");
    w->TellKeptRecordings(kept);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, 1 /* information */);
    EXPECT_EQ(boxes[0].text, Text(kCutterRecordingsKept).arg(QString::fromStdString((home / "Recordings").string())));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("conservés"))) << boxes[0].text.toStdString();

    // Nothing left behind: nothing said.
    boxes.clear();
    w->TellKeptRecordings(temp::keepRecordings(tmp.path(), home.path(), "Recordings"));
    EXPECT_TRUE(boxes.empty());
}

// A tag save of a run that ended that the start could not finish is told in the user's
// language, with the file, why, and where its copy is kept; none, nothing said.
TEST_F(CutterWindowTest, UnfinishedTagSavesAreToldWithWhereTheirCopyIs) {
    ASSERT_TRUE(w->Load());
    ASSERT_TRUE(w->LanguageEntry_Click(1));  // French
    w->TellUnfinishedTagSaves({});
    EXPECT_TRUE(boxes.empty());
    w->TellUnfinishedTagSaves({{"/music/song.mp3", "/tmp/pellandry-tag-x/copy-1.mp3", "why"}});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, 2 /* warning */);
    EXPECT_EQ(boxes[0].text, Text(kCutterUnfinishedTagSave)
                                 .arg(QStringLiteral("/music/song.mp3"), QStringLiteral("why"),
                                      QStringLiteral("/tmp/pellandry-tag-x/copy-1.mp3")));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("conservé dans"))) << boxes[0].text.toStdString();
}

}  // namespace
}  // namespace pl::cutter
