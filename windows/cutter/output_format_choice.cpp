/*
 * Keeps the chosen output format, the writer that savers use and the controls that show it in
 * step. A menu entry or option button leads to Choose, which passes the format to output_ with the
 * settings, lame_ and format_, and then Show puts the result on the controls. A picture click goes
 * on to Configure, which opens the format's dialog or, for WAV, only stores the format. A failed
 * write ends in notSaved, which warns and undoes nothing.
 */
#include "windows/cutter/output_format_choice.h"

#include "engine/cutter/cutter_language.h"
#include "engine/shell/settings_location.h"
#include "windows/cutter/output_panel.h"
#include "windows/cutter/window_helpers.h"
#include "windows/cutter/wma_profile_dialog.h"
#include "windows/shell/dialogs/settings_dialogs.h"

#include <QAction>
#include <QLabel>

namespace pl::cutter {

namespace {
settings::SettingsFile CutterSettings() { return settings::SettingsFile(SettingsPath); }
}  // namespace

OutputFormatChoice::OutputFormatChoice(Controls controls, std::function<void(const QString&)> warn, QObject* parent)
    : QObject(parent), c_(controls), warn_(std::move(warn)), format_(dialogs::WrapWriter(writer_)) {
    // The index of an entry doubles as its CutFormat value, so the order of entries must match the
    // enum.
    for (int i = 0; i < 4; ++i) {
        QAction* entry = c_.entries[std::size_t(i)];
        entry->setCheckable(true);
        connect(entry, &QAction::triggered, this, [this, i] { Choose(CutFormat(i)); });
    }
    connect(c_.configure, &QAction::triggered, this, [this] { Configure(); });
    connect(c_.page, &OutputPanel::FormatChosen, this, [this](CutFormat f) { Choose(f); });
    connect(c_.page, &OutputPanel::PictureClicked, this, [this](CutFormat f) { pictureClicked(f); });

    const bool wma = [&] {
        (void)output_.Load(CutterSettings(), lame_, *format_);
        return output_.WmaSupport();
    }();
    writer_.WMASupport(wma);
    // Load ran before the writer was told of WMA support, so with WMA the stored format is put on
    // it once more.
    if (wma) (void)output_.Reload(CutterSettings(), lame_, *format_);
    c_.entries[std::size_t(CutFormat::Wma)]->setVisible(wma);
    c_.page->SetWmaAvailable(wma);
    Show();
}

settings::SettingsFile OutputFormatChoice::Settings() const { return CutterSettings(); }

void OutputFormatChoice::notSaved() {
    warn_(SettingsNotSavedText(CutterSettings().path()));
}

// MP3 and Ogg Vorbis through the shared dialogs, WMA its profile box, WAV is fixed (44100 Hz
// stereo 16 bits).
void OutputFormatChoice::Configure() {
    const CutFormat f = output_.Current();
    if (f == CutFormat::Mp3 || f == CutFormat::Ogg) {
        (void)dialogs::ShowSettingsDialog(c_.dialogParent, *this, f == CutFormat::Mp3 ? QStringLiteral("Mp3") : QStringLiteral("Ogg"),
                                          settings::AacSettings{});
        Show();
        // The format is stored however the dialog closed, as for the other formats.
        if (!CutterSettings().Write(cutkey::Format, CutFormatName(f))) notSaved();
    } else if (f == CutFormat::Wma) {
        WmaProfileDialog box(c_.dialogParent, *format_, CutterSettings(), writer_.WMAProfileCount(), [this] { Show(); });
        box.exec();
        // Written into a variable first, because inside the || below the write would be skipped
        // whenever box.saved() is false.
        const bool formatSaved = CutterSettings().Write(cutkey::Format, "WMA");
        if (!box.saved() || !formatSaved) notSaved();  // once for the box and the format
    } else if (f == CutFormat::Wav) {
        (void)output_.Choose(CutFormat::Wav, CutterSettings(), lame_, *format_);
        c_.formatLine->setText(Text(71) + QStringLiteral("WAV, 44100 Khz, Stéréo, 16 bits"));
        if (!output_.Saved()) notSaved();
    }
}

// A format picture: that format becomes the output format, then its settings open.
void OutputFormatChoice::pictureClicked(CutFormat f) {
    if (f != output_.Current()) Choose(f);
    // Choose can leave another format in force, as for WMA without support; this test then keeps
    // that other format's settings from opening.
    if (output_.Current() == f) Configure();
}

void OutputFormatChoice::Reload() {
    (void)output_.Reload(CutterSettings(), lame_, *format_);
    Show();
}

void OutputFormatChoice::Choose(CutFormat f) {
    // Only WMA refused for lack of support stops here; after any other failure the controls are
    // still brought up to date.
    if (!output_.Choose(f, CutterSettings(), lame_, *format_) && f == CutFormat::Wma && !output_.WmaSupport()) return;
    Show();
    if (!output_.Saved()) notSaved();  // in force for this session all the same
}

void OutputFormatChoice::Show() {
    const CutFormat f = output_.Current();
    // A click toggles a checkable entry by itself, so each mark is set anew: with f equal to 1,
    // entry 1 is ticked and 0, 2 and 3 are cleared. setChecked does not emit triggered, so Choose
    // is not entered again.
    for (int i = 0; i < 4; ++i) c_.entries[std::size_t(i)]->setChecked(int(f) == i);
    c_.page->ShowFormat(f);
    c_.formatLine->setText(QString::fromStdString(CutFormatLine(Text(71).toStdString(), *format_)));
    c_.configure->setEnabled(true);
}

}  // namespace pl::cutter
