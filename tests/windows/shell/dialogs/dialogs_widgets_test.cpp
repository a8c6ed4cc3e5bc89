// The settings dialogs' widgets offscreen: what they show, what their buttons store, and the
// messages they give.
#include "tests/engine/shell/dialog_fakes.h"
#include "windows/shell/dialogs/frm_aac.h"
#include "windows/shell/dialogs/frm_ogg.h"
#include "windows/shell/dialogs/frm_wav.h"
#include "windows/shell/dialogs/frm_wma.h"
#include "engine/shell/wma_profiles_info.h"
#include "test_support.h"
#include "qt_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

using namespace pl;
using namespace pl::dialogs;
namespace key = pl::settings::key;

namespace {

using pl::test::app;

// Closes the next message box and tells its title and text.
struct NextMessage {
    // Both stay empty if no message box was active when the timer fired, so a box that never came
    // shows up as a failed text comparison.
    QString title, text;
    NextMessage() {
        // The zero timer fires when an event loop next runs, which is the nested loop of the modal
        // box. Create the object just before the click that opens the box, and keep it alive until
        // then, because the lambda holds its address.
        QTimer::singleShot(0, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
    }
};

}  // namespace

TEST(FrmAAC, OpensOnClampedValuesOkStoresCancelDoesNot) {
    app();
    test::ScratchDir dir;
    settings::SettingsFile file(dir / "Quenmark.ini");
    settings::AacSettings a;
    a.quality = true;
    // 400 lies beyond the slider's end, so the dialog opens on 250, and the label follows the
    // slider.
    a.qualityRate = 400;
    a.bitRate = settings::kAacAutoBitRate;
    a.bandwidth = 18000;
    a.adts = "MPEG-4";
    {
        FrmAAC d(file);
        d.Fill(a);
        EXPECT_TRUE(d.Option4->isChecked());
        EXPECT_EQ(d.Slider1->value(), 250);
        EXPECT_EQ(d.Label4->text(), "250");
        EXPECT_EQ(d.Combo1->currentText(), "Auto");
        EXPECT_EQ(d.Combo3->currentText(), "18000");
        EXPECT_TRUE(d.Option2->isChecked());
        d.Slider1->setValue(50);
        EXPECT_EQ(d.Label4->text(), "50");
        d.Command2->click();  // Cancel
    }
    // A key that was never stored reads as an empty string, which shows that Cancel wrote nothing.
    EXPECT_EQ(file.Read(key::AacQualityRate), "");
    FrmAAC d(file);
    d.Fill(a);
    d.Slider1->setValue(50);
    // Checking Option3 turns quality mode off, yet the quality rate of 50 is stored along with it.
    d.Option3->setChecked(true);
    d.Command1->click();  // OK
    EXPECT_EQ(file.Read(key::AacQuality), "False");
    EXPECT_EQ(file.Read(key::AacQualityRate), "50");
    EXPECT_EQ(file.Read(key::AacBitRate), "Auto");
    EXPECT_EQ(file.Read(key::AacADTS), "MPEG-4");
}

TEST(FrmWav, ARefusedFormatWarnsAndTheCloseBoxFallsBackToTheCdFormat) {
    app();
    test::ScratchDir dir;
    test::FakeHost host(dir / "Quenmark.ini");
    // Refuses only calls whose last word is 2. The leading space matters: without it, a call
    // ending in 32 would be refused too.
    host.writer.accept = [](const std::string& call) { return !call.ends_with(" 2"); };
    // Must be written before Bind, which takes the starting choice from the settings: 4 checks
    // Option3[4].
    EXPECT_TRUE(host.Settings().Write(key::WavBits, "4"));
    FrmWav d;
    d.Bind(host);
    EXPECT_TRUE(d.Option3[4]->isChecked());
    EXPECT_TRUE(d.Option1[3]->isChecked());
    EXPECT_EQ(d.Option3[0]->styleSheet(), "color: #808080");  // grey but selectable
    d.Option3[0]->setChecked(true);
    d.show();
    NextMessage m;
    d.Command1->click();
    EXPECT_EQ(m.title, "Brandlow!");
    EXPECT_EQ(m.text, "Can't set this format to the encoder. Please modify format options.");
    EXPECT_TRUE(d.isVisible());
    // The choice is stored although the encoder refused it, so closing the dialog has something to
    // replace.
    EXPECT_EQ(host.Settings().Read(key::WavBits), "0");
    d.close();  // the close box
    EXPECT_EQ(host.text, "desc PCM 44100 2 16");
    EXPECT_EQ(host.Settings().Read(key::WavBits), "5");
}

TEST(FrmOgg, QualityModeGreysTheBitratesAndARefusalKeepsTheDialogOpen) {
    app();
    test::ScratchDir dir;
    test::FakeHost host(dir / "Quenmark.ini");
    FrmOgg d;
    d.Bind(host);
    EXPECT_EQ(d.cmbFrequency->currentText(), "44 100 Hz");
    EXPECT_EQ(d.cmbChMode->currentText(), "Stereo");
    EXPECT_EQ(d.lblBitrate->text(), "Current nominal bitrate: 128 kbit");
    EXPECT_FALSE(d.frmVbr->isEnabled());
    EXPECT_FALSE(d.sldrQuality->isEnabled());
    d.chVbr->setChecked(true);
    EXPECT_TRUE(d.frmVbr->isEnabled());
    // Quality mode takes over from the bitrate controls. It disables chVbr without unchecking it,
    // so the earlier choice returns when quality is switched off.
    d.chQuality->setChecked(true);
    EXPECT_FALSE(d.chVbr->isEnabled());
    EXPECT_TRUE(d.chVbr->isChecked());  // stays checked while greyed
    EXPECT_FALSE(d.sldrBitrate->isEnabled());
    EXPECT_TRUE(d.sldrQuality->isEnabled());
    d.chQuality->setChecked(false);

    host.writer.accept = [](const std::string& call) { return !call.ends_with(" -1"); };
    d.show();
    NextMessage m;
    d.cmdOk->click();
    EXPECT_EQ(m.text, "Incorrect format");
    EXPECT_TRUE(d.isVisible());
    // A refused OK leaves the host's text as it was and stores nothing, unlike FrmWav, which has
    // already stored the refused choice.
    EXPECT_EQ(host.text, "before");
    EXPECT_EQ(host.Settings().Read(key::Ogg(2)), "");
}

TEST(FrmWMA, WorksWithoutProfilesAndShowsOnlyProfilesWithInformation) {
    app();
    FrmWMA empty({});
    EXPECT_EQ(empty.Combo2->count(), 0);
    empty.Combo2_Click(0);  // nothing to show, no failure
    EXPECT_EQ(empty.Label10->text(), "");

    test::FakeWriter w;
    FrmWMA d(WmaProfileItems(w, true));
    // Rows count from 0 while profile names count from 1, so row 42 is "Profile 43" and the last
    // valid row is 50. The assertion stops the test here if row 42 might not exist.
    ASSERT_EQ(d.Combo2->count(), 51);
    d.Combo2_Click(42);
    EXPECT_EQ(d.Label11->text(), "Stéréo");
    EXPECT_EQ(d.Label12->text(), "44100");
    EXPECT_EQ(d.Label9->text(), "Profile 43");
    d.Combo2_Click(51);  // no such profile: the table keeps what it showed
    EXPECT_EQ(d.Label9->text(), "Profile 43");
}
