/*
 * Shows one parameter control at a time for the chosen output format and passes the user's choices
 * on to the encoder state. A choice in Combo1 goes through ChooseFormat, and show() turns the
 * result into visible controls, a list position and a description. The parameter lists hand their
 * value to their own Choose functions, and Stored() reports a value that could not be kept. The
 * constructor does not fill Combo1 or Combo2, so Init() has to follow it. The description is held
 * by the text box alone, from which FormatText() reads it back.
 */
#include "windows/converter/batch/output_format_panel.h"

#include "engine/shell/product.h"
#include "windows/shell/dialogs/settings_dialogs.h"
#include "engine/shell/wma_profiles_info.h"
#include "windows/shell/widgets/accessible_combo.h"
#include "windows/shell/widgets/control_text.h"
#include "windows/shell/widgets/settings_report.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace pl::batch {

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

// The panel is a child of `area` and is deleted with it. It keeps references to the window's aac
// and levels, so both must outlive it. The settings function is stored rather than its result, so
// each use asks for the file again.
OutputFormatPanel::OutputFormatPanel(QComboBox* combo1, QWidget* area, audio::AudioFileWriter& writer,
                                     settings::AacSettings& aac, settings::EncoderLevels& levels,
                                     std::function<settings::SettingsFile()> settings,
                                     QWidget* owner)
    : QObject(area),
      Combo1(combo1),
      writer_(dialogs::WrapWriter(writer)),
      aac_(aac),
      levels_(levels),
      settings_(std::move(settings)),
      owner_(owner) {
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    Text2 = new SummaryBox(area);  // a summary too long for the box shows whole in its tip
    Text2->setObjectName(QStringLiteral("Text2"));
    Combo2 = new QComboBox(area);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo3 = new QComboBox(area);
    Combo3->setObjectName(QStringLiteral("Combo3"));
    // The fixed lists are filled here, before any signal is connected; the WMA list depends on WMA
    // support and waits for Init().
    for (auto t : kApeItems) Combo3->addItem(q(t));
    Combo4 = new QComboBox(area);
    Combo4->setObjectName(QStringLiteral("Combo4"));
    for (auto t : settings::kFlacLevels) Combo4->addItem(q(t));
    Combo5 = new QComboBox(area);
    Combo5->setObjectName(QStringLiteral("Combo5"));
    for (auto t : kMpcItems) Combo5->addItem(q(t));
    Command2 = new QPushButton(QStringLiteral("..."), area);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setFixedWidth(Command2->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    for (QWidget* w : {static_cast<QWidget*>(Text2), static_cast<QWidget*>(Combo2), static_cast<QWidget*>(Combo3),
                       static_cast<QWidget*>(Combo4), static_cast<QWidget*>(Combo5)})
        row->addWidget(w, 1);
    row->addWidget(Command2);
    // As designed, until a format is chosen.
    Combo4->hide();
    Combo5->hide();
    Text2->hide();

    // currentIndexChanged also fires when code changes the index, which SelectFormat() relies on.
    // The parameter lists use activated, which only a user's choice emits, so setting their
    // position from show() does not store the value again.
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this] { Combo1_Click(); });
    connect(Combo2, &QComboBox::activated, this, &OutputFormatPanel::Combo2_Click);
    connect(Combo3, &QComboBox::activated, this, &OutputFormatPanel::Combo3_Click);
    connect(Combo4, &QComboBox::activated, this, &OutputFormatPanel::Combo4_Click);
    connect(Combo5, &QComboBox::activated, this, &OutputFormatPanel::Combo5_Click);
    connect(Command2, &QPushButton::clicked, this, &OutputFormatPanel::Command2_Click);
}

OutputFormatPanel::~OutputFormatPanel() = default;

// The order matters: the WMA profiles and an MP3 starting format come first, then the format list,
// and the stored format is selected last, since that selection runs Combo1_Click() and may replace
// the text set before it.
void OutputFormatPanel::Init(bool wmaSupport, const std::string& storedFormat) {
    {
        const QSignalBlocker quiet(Combo2);
        Combo2->clear();
        for (const std::string& item : dialogs::WmaProfileItems(*writer_, wmaSupport)) Combo2->addItem(q(item));
    }
    (void)writer_->SetFormatMP3(44100, 128, 2);
    SetFormatText(writer_->FormatString());
    {
        // Adding the first item to an empty combo box makes it current and would run
        // Combo1_Click() too early. The index then goes back to -1, so that restoring even the
        // format at position 0 counts as a change and runs the choice once.
        const QSignalBlocker quiet(Combo1);
        Combo1->clear();
        for (const std::string& item : FormatListItems(wmaSupport)) Combo1->addItem(q(item));
        Combo1->setCurrentIndex(-1);
    }
    SelectFormat(q(FormatToRestore(storedFormat, wmaSupport)));
}

// A text that is not in the list leaves the current format alone. Setting the index a combo box
// already has emits no signal, so in that case the handler is called directly and the choice runs
// either way.
void OutputFormatPanel::SelectFormat(const QString& text) {
    const int index = Combo1->findText(text);
    if (index < 0) return;
    if (Combo1->currentIndex() == index)
        Combo1_Click();
    else
        Combo1->setCurrentIndex(index);  // runs the choice
}

// The row tests compare against the same c.row, so at most one of the five controls is visible
// afterwards. The description is set even while its box is hidden, because FormatText() reads it
// from there for any format.
void OutputFormatPanel::show(const FormatChoice& c) {
    Text2->setVisible(c.row == ParameterRow::Description);
    Combo2->setVisible(c.row == ParameterRow::WmaProfile);
    Combo3->setVisible(c.row == ParameterRow::ApeLevel);
    Combo4->setVisible(c.row == ParameterRow::FlacLevel);
    Combo5->setVisible(c.row == ParameterRow::MpcQuality);
    Command2->setVisible(c.settingsButton);
    SetFormatText(c.description);
    QComboBox* list = c.row == ParameterRow::WmaProfile ? Combo2
                      : c.row == ParameterRow::ApeLevel ? Combo3
                      : c.row == ParameterRow::FlacLevel ? Combo4
                      : c.row == ParameterRow::MpcQuality ? Combo5
                                                          : nullptr;
    // A missing or out-of-range position leaves the list where it was: with five items, 0 to 4 are
    // taken, and -1 or 5 are ignored.
    if (list && c.listPosition && *c.listPosition >= 0 && *c.listPosition < list->count()) {
        const QSignalBlocker quiet(list);  // the loader has stored the value already
        list->setCurrentIndex(*c.listPosition);
    }
    if (!c.problem.empty()) emit problem(q(c.problem));
}

// The state is gathered anew for each choice, with freshly fetched settings. When ChooseFormat
// returns nothing, the row stays as it was.
void OutputFormatPanel::Combo1_Click() {
    EncoderState s{*writer_, MP3LameEncoder2, aac_, levels_, settings_()};
    if (auto c = ChooseFormat(Combo1->currentText().toStdString(), s)) show(*c);
}

// A list's choice is in force for this session even when the file cannot keep it; the user
// learns that it will not be there at the next start.
void OutputFormatPanel::Stored(settings::Choice c) {
    if (c == settings::Choice::NotSaved) ReportSettingsNotSaved(owner_, settings_().path());
}

void OutputFormatPanel::Combo2_Click(int position) {
    const settings::Choice c = ChooseWmaProfile(position, *writer_, settings_());
    // Only a refused profile keeps the old description. One that could not be saved is still in
    // force in the writer, so the text follows it and Stored() then warns.
    if (c != settings::Choice::Refused) SetFormatText(writer_->FormatString());
    Stored(c);
}

void OutputFormatPanel::Combo3_Click(int position) {
    Stored(ChooseApeLevel(Combo3->itemText(position).toStdString(), levels_, settings_()));
}

void OutputFormatPanel::Combo4_Click(int position) {
    // The FLAC and APE handlers pass the item's text, while the WMA and Musepack handlers pass its
    // position, so reordering those two lists would change what a position selects.
    Stored(ChooseFlacLevel(Combo4->itemText(position).toStdString(), levels_, settings_()));
}

void OutputFormatPanel::Combo5_Click(int position) { Stored(ChooseMpcQuality(position, levels_, settings_())); }

void OutputFormatPanel::Command2_Click() {
    // The format name is copied before the dialog opens, so the test after it concerns the format
    // the dialog was opened for, whatever Combo1 shows by then. For AAC the stored settings are
    // read back into the window's aac, and the description follows from them.
    const QString format = Combo1->currentText();
    if (!dialogs::ShowSettingsDialog(owner_, *this, format, aac_)) return;
    if (format == q(kFormatAac)) {
        aac_ = settings::ReadAac(settings_());
        SetFormatText(aac_.Summary());
    }
}

void OutputFormatPanel::NameControls(const QString& caption) {
    Text2->setAccessibleName(caption);
    for (QComboBox* c : {Combo2, Combo3, Combo4, Combo5}) NameCombo(c, caption);
    Command2->setAccessibleName(caption + QStringLiteral(" ..."));
}

void OutputFormatPanel::EnableControls(bool enabled) {
    // Combo1 belongs to the window but is switched here too. Combo5 is not in the list, so its
    // handler can still store a quality during a batch.
    for (QWidget* w : {static_cast<QWidget*>(Combo1), static_cast<QWidget*>(Combo2), static_cast<QWidget*>(Combo3),
                       static_cast<QWidget*>(Combo4), static_cast<QWidget*>(Command2)})
        w->setEnabled(enabled);
}

std::string OutputFormatPanel::FormatText() const { return Text2->text().toStdString(); }

void OutputFormatPanel::SetFormatText(const std::string& text) {
    Text2->setText(QString::fromStdString(text));
    // setText() leaves the cursor at the end, which would scroll a long description to its tail;
    // position 0 shows its beginning.
    Text2->setCursorPosition(0);
}

std::string OutputFormatPanel::WarningTitle() const { return std::string(kProductName) + "!"; }

}  // namespace pl::batch
