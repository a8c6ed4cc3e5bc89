/*
 * Drives the recorder window with no sound hardware or server: fake recording, playback and mixer
 * objects are handed to the dialog, and its own buttons, sliders and check boxes are then operated
 * as a user would. The tests play the device's part by pushing samples or failures into the fake
 * recorder, and read the outcome from the dialog's controls, its session, the fake mixer's fields
 * and the list of messages told. They process no event loop of their own, so what they check must
 * already have happened when a click or a fake's call returns. The loaded language is shared by
 * the whole program, so tests that change it load again afterwards.
 */
#include "windows/cutter/recorder_window.h"

#include "platform/sound/fake_sound.h"
#include "engine/cutter/cutter_language.h"
#include "engine/shell/language.h"
#include "engine/cutter/cutter_language.h"
#include "accessible_names.h"
#include "qt_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QPushButton>
#include <QToolButton>

namespace {

using namespace pl::cutter;
namespace fs = std::filesystem;

using pl::test::app;

// A mixer of two lines, the second the recording source.
struct TwoLines : pl::sound::MixerLines {
    // The line that the getters and setters below act on. It is separate from selected, the line
    // being recorded: setSource moves the first without touching the second, so each column can be
    // read or set in turn without changing the recording source.
    int32_t source = 0, volumes[2] = {1000, 40000};
    bool selected[2] = {false, true};
    void setGainChange(std::function<void(int32_t)>) override {}
    int32_t SourceCount() const override { return 2; }
    int32_t Source() const override { return source; }
    void setSource(int32_t l) override { source = l; }
    std::string SourceName() const override { return source == 0 ? "Line in" : "Monitor"; }
    bool SourceHasVolume() const override { return true; }
    int32_t SourceVolume() const override { return volumes[source]; }
    // Keeps whole thousands only, rounding down, so that the volume kept can differ from the one
    // asked for: 12345 becomes 12000. This lets a test tell a slider that reads the mixer back
    // from one that just stays where it was put.
    void setSourceVolume(int32_t v) override { volumes[source] = v / 1000 * 1000; }
    bool SourceHasBalance() const override { return false; }
    int32_t SourceBalance() const override { return 50; }
    void setSourceBalance(int32_t) override {}
    bool SourceSelectable() const override { return true; }
    bool SourceSelected() const override { return selected[source]; }
    void setSourceSelected(bool on) override {
        // Switching a line on clears both flags first, so exactly one line stays selected.
        // Switching one off is ignored, since that would leave no source at all.
        if (on) selected[0] = selected[1] = false, selected[source] = true;
    }
    int32_t SourceAdvanced() const override { return -1; }
};

// A loaded recorder dialog on fakes, made anew for each use. The dialog owns the fakes, and the
// fixture keeps plain pointers to steer them; files is declared before w, so it is destroyed after
// the dialog that was built with it.
struct Window {
    Window() {
        app();
        auto rec = std::make_unique<pl::sound::FakeAudioRecord>();
        auto player = std::make_unique<pl::sound::FakeAudioPlayer>();
        // Taken before the move into the dialog, after which rec is null. The same goes for mixer
        // below.
        recorder = rec.get();
        auto lines = std::make_unique<TwoLines>();
        mixer = lines.get();
        w = std::make_unique<Tollick>(nullptr, files, std::move(rec), std::move(player), std::move(lines));
        // Set before Load, so that a message told while loading is collected too.
        w->MessageBox = [this](const QString& t) { messages.push_back(t); };
        w->Load();
    }
    RecordingFiles files;
    // Not owned: valid only as long as w lives, as is mixer.
    pl::sound::FakeAudioRecord* recorder = nullptr;
    TwoLines* mixer = nullptr;
    std::unique_ptr<Tollick> w;
    std::vector<QString> messages;
};

// Load fills the device list and the mixer; during a recording the buttons that would cross
// modes, the hand-over buttons and the close box do nothing; after the stop the recording
// can be handed over, and the path handed over is the recording itself.
TEST(RecorderWindow, RecordStopAndHandOver) {
    Window t;
    Tollick& w = *t.w;
    ASSERT_EQ(w.DeviceCombo->count(), 1);
    EXPECT_EQ(w.DeviceCombo->currentText(), "Test input");
    EXPECT_EQ(w.Columns[1].Label->text(), "Monitor");
    EXPECT_TRUE(w.Columns[1].chSelect->isChecked());
    // The volume sliders run upside down, with full volume at value 0: the line's 1000 stands at
    // 64535.
    EXPECT_EQ(w.Columns[0].slVolume->value(), 65535 - 1000);
    // A keyboard step on a volume slider reaches the mixer; the slider shows what it kept.
    w.Columns[0].slVolume->setValue(65535 - 12345);
    // The slider was put at 53190, which asks for 12345. The mixer keeps 12000, so the slider has
    // to move on to 53535 to show it.
    EXPECT_EQ(t.mixer->volumes[0], 12000);
    EXPECT_EQ(w.Columns[0].slVolume->value(), 65535 - 12000);
    w.Columns[0].chSelect->click();  // the mixer's rule: one source
    EXPECT_FALSE(w.Columns[1].chSelect->isChecked());
    EXPECT_FALSE(w.Command1->isEnabled());
    EXPECT_FALSE(w.Transport[0]->isEnabled());  // nothing to play yet

    w.Transport[3]->click();  // record
    EXPECT_TRUE(w.Session().Recording());
    EXPECT_FALSE(w.Transport[0]->isEnabled());
    EXPECT_FALSE(w.Command1->isEnabled());
    EXPECT_FALSE(w.Command3->isEnabled());
    // A new event counts as accepted until a handler ignores it, so finding it not accepted proves
    // that the window refused to close.
    QCloseEvent close;
    QApplication::sendEvent(&w, &close);
    EXPECT_FALSE(close.isAccepted());
    // Left and right samples alternate, so these 8820 values are 4410 frames.
    t.recorder->arrive(std::vector<int16_t>(4410 * 2, 300));
    w.Transport[2]->click();  // stop
    EXPECT_FALSE(w.Session().Recording());
    EXPECT_TRUE(w.Command1->isEnabled());
    EXPECT_TRUE(w.Transport[0]->isEnabled());
    EXPECT_FALSE(w.Transport[3]->isEnabled() && w.Session().PlayingBack());

    const fs::path recording = w.Session().RecordPath();
    w.Command1->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.HandOverPath.toStdString(), recording.string());
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_GT(fs::file_size(recording), 44u);
    EXPECT_TRUE(t.messages.empty());
}

// However a line's "Select" box is ticked (mouse, keys, an assistive tool's toggle, the program),
// the line becomes the mixer's recording source and the boxes show the mixer's rule.
TEST(RecorderWindow, SelectBoxSelectsTheLineHoweverItIsTicked) {
    const std::pair<const char*, std::function<void(QCheckBox*)>> ways[] = {
        {"mouse", [](QCheckBox* b) {
             // A button is clicked only if the release also falls inside it, so both events use
             // the centre. The release names no held buttons, because the left one has just gone
             // up.
             const QPointF at = QPointF(b->rect().center());
             QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
             QMouseEvent release(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
             QApplication::sendEvent(b, &press);
             QApplication::sendEvent(b, &release);
         }},
        {"space key", [](QCheckBox* b) {
             // Qt clicks a check box when the space key is released, so the press alone would not
             // tick it.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, {}, QStringLiteral(" "));
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, {}, QStringLiteral(" "));
             QApplication::sendEvent(b, &press);
             QApplication::sendEvent(b, &release);
         }},
        {"assistive toggle", [](QCheckBox* b) {
             QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
             // A failure here leaves only this lambda; the checks after the tick still run and
             // report the way by name.
             ASSERT_TRUE(a && a->actionInterface());
             a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
        {"program", [](QCheckBox* b) { b->setChecked(true); }},
    };
    for (const auto& [how, tick] : ways) {
        // Each way needs a fresh window: after one tick the first line is already selected, and
        // the next way would pass without doing anything.
        Window t;
        Tollick& w = *t.w;
        w.show();
        ASSERT_TRUE(t.mixer->selected[1]) << how;
        tick(w.Columns[0].chSelect);
        EXPECT_TRUE(t.mixer->selected[0]) << how;
        EXPECT_FALSE(t.mixer->selected[1]) << how;
        EXPECT_TRUE(w.Columns[0].chSelect->isChecked()) << how;
        EXPECT_FALSE(w.Columns[1].chSelect->isChecked()) << how;
    }
}

// The input goes away while recording: the window says so in its language, the buttons are
// back, and what was captured can be handed over.
TEST(RecorderWindow, LostInputIsToldAndTheRecordingCanBeHandedOver) {
    Window t;
    Tollick& w = *t.w;
    w.Transport[3]->click();
    t.recorder->arrive(std::vector<int16_t>(4410 * 2, 300));
    // Samples still held when the input is lost belong to the recording as well: these 100 values
    // are 50 frames, so the length below is 4460 and not 4410.
    t.recorder->rest = std::vector<int16_t>(100, 5);
    t.recorder->lose();
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_EQ(t.messages[0], pl::cutter::Text(pl::cutter::kTextSoundInputGone));
    EXPECT_FALSE(w.Session().Recording());
    EXPECT_TRUE(w.Transport[3]->isEnabled());
    EXPECT_TRUE(w.Command1->isEnabled());
    EXPECT_EQ(w.Session().Length(), 4410 + 50);
}

// A start that fails is told once for each attempt and leaves the same window usable, so a later
// Record works. Cancel then closes the dialog as rejected, with no path to hand over and the
// recorded file deleted.
TEST(RecorderWindow, CancelDeletesTheRecordingAndStartFailureIsShown) {
    Window t;
    Tollick& w = *t.w;
    t.recorder->failToRecord = true;
    w.Transport[3]->click();
    ASSERT_EQ(t.messages.size(), 1u);
    // The problem's text is found by adding the enum value to the first text's number, so the
    // order of RecorderProblem and of those texts must match. Only the start is compared, which
    // leaves room for a reason after it.
    EXPECT_TRUE(t.messages[0].startsWith(Text(kCutterRecorderProblems + int(RecorderProblem::CannotStart))))
        << t.messages[0].toStdString();
    EXPECT_TRUE(w.Command3->isEnabled());
    // In French, the same failure says so in French.
    const fs::path french = fs::path(PL_SOURCE_DIR) / "lang" / "cutter" / "Francais.lng";
    // Loaded while the window is already open, so the French message shows that the text is looked
    // up when the failure happens and not when the window is built.
    ASSERT_EQ(pl::LoadLanguageFile(QString::fromStdString(french.string())), pl::LanguageLoad::Loaded);
    w.Transport[3]->click();
    ASSERT_EQ(t.messages.size(), 2u);
    EXPECT_TRUE(t.messages[1].startsWith(QString::fromUtf8("L'enregistrement n'a pas pu commencer")))
        << t.messages[1].toStdString();
    (void)pl::LoadLanguageFile(QString());
    t.recorder->failToRecord = false;
    w.Transport[3]->click();
    t.recorder->arrive(std::vector<int16_t>(100, 1));
    w.Transport[2]->click();
    const fs::path recording = w.Session().RecordPath();
    // The file must be there before Cancel, or its absence afterwards would prove nothing about
    // the deletion.
    ASSERT_TRUE(fs::exists(recording));
    w.Command3->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_TRUE(w.HandOverPath.isEmpty());
    EXPECT_FALSE(fs::exists(recording));
}

}  // namespace

namespace {

// Every control of the recorder, on both tabs, has a name for an assistive tool and no two
// share one, in every language (the transport's signs too); a mixer line's long name is shown
// whole in its column.
TEST(RecorderWindow, EveryControlHasAnAccessibleNameAndLineNamesShowWhole) {
    // The names stand in the order of the Transport buttons, where 0 is play, 2 is stop and 3 is
    // record. They are written out, not taken from the language files, so a changed translation
    // has to be changed here too.
    const std::pair<const char*, QStringList> languages[] = {
        {"English.lng", {"Play", "Pause", "Stop", "Record", "Loop"}},
        {"Francais.lng", {"Lire", "Pause", "Arrêt", "Enregistrer", "Boucle"}},
        {"Español.lng", {"Reproducir", "Pausa", "Detener", "Grabar", "Bucle"}},
        {"PortuguêsBR.lng", {"Tocar", "Pausa", "Parar", "Gravar", "Repetir"}},
    };
    for (const auto& [file, transport] : languages) {
        // The file names hold accented letters in UTF-8; u8path reads them as such whatever the
        // system's own narrow encoding is.
        const fs::path lang = fs::path(PL_SOURCE_DIR) / "lang" / "cutter" / fs::u8path(file);
        ASSERT_EQ(pl::LoadLanguageFile(QString::fromStdString(lang.string())), pl::LanguageLoad::Loaded) << file;
        // Made after the language is loaded, so that its controls are built with that language's
        // texts.
        Window t;
        t.w->show();
        for (int tab : {0, 1}) {
            t.w->SSTab1->setCurrentIndex(tab);
            EXPECT_EQ(pl::test::UnnamedControls(t.w.get()), QStringList()) << file << " tab " << tab;
            const QStringList tree = pl::test::AccessibleTreeProblems(t.w.get());
            EXPECT_TRUE(tree.isEmpty()) << file << " tab " << tab << ":\n  " << tree.join("\n  ").toStdString();
        }
        QStringList transportNames;
        for (QToolButton* b : t.w->Transport) transportNames << pl::test::AccessibleName(b);
        EXPECT_EQ(transportNames, transport) << file;
        // Each column's controls say which line they act on.
        EXPECT_EQ(pl::test::AccessibleName(t.w->Columns[1].slVolume), Text(kCutterReasonDetail).arg(Text(kTextVolume), QStringLiteral("Monitor"))) << file;
    }
    (void)pl::LoadLanguageFile(QString());

    // Changes the names only; volumes and selection work as in TwoLines. The window is put
    // together by hand below because Window always brings a plain TwoLines.
    struct LongName : TwoLines {
        std::string SourceName() const override { return source == 0 ? "Remapped Monitor of Null Output" : "Mic"; }
    };
    app();
    RecordingFiles files;
    Tollick w(nullptr, files, std::make_unique<pl::sound::FakeAudioRecord>(),
              std::make_unique<pl::sound::FakeAudioPlayer>(), std::make_unique<LongName>());
    w.Load();
    QLabel* name = w.Columns[0].Label;
    EXPECT_EQ(name->text(), "Remapped Monitor of Null Output");
    // Measures the room the name needs when wrapped to the label's inner width; 10000 is just a
    // height that cannot limit it. The height check catches too many wrapped lines, and the width
    // check catches a single word wider than the column, which wrapping at words cannot break.
    const QRect need = QFontMetrics(name->font()).boundingRect(QRect(0, 0, name->contentsRect().width(), 10000),
                                                               int(name->alignment()) | Qt::TextWordWrap, name->text());
    EXPECT_LE(need.height(), name->contentsRect().height());
    EXPECT_LE(need.width(), name->contentsRect().width());
}

}  // namespace

