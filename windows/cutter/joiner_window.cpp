/*
 * Lets the user gather audio files in a list and join them, in row order, into one output file of
 * the chosen format. The tree widget's rows are the list itself: the move buttons copy them out,
 * reorder them and write them back, and the join reads the hidden path column. A join runs on the
 * window thread inside JoinInto(), whose progress callback pumps events; joining_ and cancel_ are
 * how button clicks and close attempts handled during that time reach the running join. Settings
 * are read when the dialog is built and written at a close attempt. ConnectJoiner() hooks the
 * dialog to the cutter window.
 */
#include "windows/cutter/joiner_window.h"

#include "windows/shell/widgets/accessible_combo.h"
#include "platform/file/regular_file.h"

#include "windows/cutter/caption_fit.h"
#include "engine/cutter/cutter_language.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/window_helpers.h"
#include "engine/cutter/join_files.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/text/rounding.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/dialogs/settings_dialogs.h"
#include "engine/shell/wma_profiles_info.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

namespace pl::cutter {

namespace {

constexpr char kTitle[] = "Brimwell";

int px(double twips) { return TwipsToPixels(twips); }

// A join's outcome in the user's language, then what it concerns.
QString JoinReason(const JoinResult& r) {
    // The caption number is the base plus the status's distance from SkippedMissing, so
    // SkippedMissing gives the base itself and the next status the base plus one. The captions and
    // JoinStatus must therefore keep the same order.
    QString text = Text(kCutterJoinReasons + int(r.status) - int(JoinStatus::SkippedMissing));
    // The two-argument arg() fills both places in one pass, so a percent sign inside the first
    // text is not taken for a place marker.
    if (!r.detail.empty()) text = Text(kCutterReasonDetail).arg(text, ReasonText(r.detail));
    return text;
}

// Positions and sizes are in twips. Without both a width and a height the widget is only moved and
// keeps the size it has. Returning the widget lets creation and placement stand in one expression.
template <class W>
W* place(W* w, double x, double y, double width = 0, double height = 0) {
    if (width > 0 && height > 0) w->setGeometry(px(x), px(y), px(width), px(height));
    else w->move(px(x), px(y));
    return w;
}

QLabel* label(QWidget* parent, const QString& text, double x, double y, bool bold = false, bool italic = false) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(bold);
    f.setItalic(italic);
    l->setFont(f);
    // Measured after the font is set, because bold text is wider. load() measures the captions
    // again once they are translated.
    l->adjustSize();
    return place(l, x, y);
}

QToolButton* imageButton(QWidget* parent, QStyle::StandardPixmap icon, double x, double y) {
    auto* b = new QToolButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    return place(b, x, y, 330, 330);
}

}  // namespace

// Builds the controls with English texts, connects them, and leaves the captions, the stored
// folder and the start format to load(). That call has to stay last, since it writes to controls
// made throughout this constructor.
JoinerWindow::JoinerWindow(std::filesystem::path settingsFile, QWidget* owner)
    : QDialog(owner), settings_(std::move(settingsFile)), formatWriter_(dialogs::WrapWriter(FileWenc2)) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setWindowTitle(kTitle);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(px(6915), px(6960));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Label8 = label(this, "Files to join :", 600, 225, true);
    Label10 = label(this, "0 files", 2160, 240, false, true);
    Image4 = imageButton(this, QStyle::SP_ArrowUp, 5160, 180);
    Image7 = imageButton(this, QStyle::SP_ArrowDown, 5520, 180);
    Image1 = imageButton(this, QStyle::SP_FileDialogNewFolder, 6000, 195);
    Image1->setToolTip("Add an audio file");
    Image5 = imageButton(this, QStyle::SP_TrashIcon, 6360, 195);
    Image5->setToolTip("Delete all items");

    ListView1 = place(new QTreeWidget(this), 150, 540, 6600, 2265);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({"Filename", "Duration", ""});
    ListView1->setColumnWidth(0, px(4920));
    ListView1->setColumnWidth(1, px(1000));
    ListView1->setColumnHidden(2, true);  // the full path, read by the join
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setToolTip("Add files here by drag & drop");
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->setDropIndicatorShown(false);
    // Both objects are watched because a scroll area's drag and drop events arrive at its
    // viewport, while key presses arrive at the view itself.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    // Shown over the empty list.
    Label9 = new QLabel("You can convert your Audio files by adding files into the list. Supported formats are WAV, "
                        "MP3, OGG, WMA",
                        ListView1->viewport());
    Label9->setWordWrap(true);
    Label9->setStyleSheet("color: gray;");
    Label9->setGeometry(px(120), px(300), px(6200), px(900));
    // The hint lies on top of the viewport; this lets mouse events through to the list beneath it.
    Label9->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label11 = label(this, "Output configuration :", 600, 3030, true);
    Label2 = label(this, "- Output path :", 240, 3630);
    Text1 = place(new QLineEdit(this), 2280, 3600, 3780, 315);
    Text1->setReadOnly(true);
    Command1 = place(new QPushButton("...", this), 6120, 3600, 495, 315);
    Check1 = place(new QCheckBox("Save in the file's directory", this), 1920, 3600);
    // Checked before the toggled handler below is connected, so the handler does not run here and
    // the folder box and its button stay enabled. The hidden box's state is still what
    // saveAndAllowClose() stores.
    Check1->setChecked(true);
    Check1->hide();
    Label1 = label(this, "- Output format :", 240, 4140);
    Combo1 = place(new QComboBox(this), 2280, 4080, 1600, 315);
    Combo1->setEditable(true);
    Label3 = label(this, "- Format parameter :", 240, 4620);
    Text2 = place(new QLineEdit(this), 2280, 4590, 3780, 315);
    Text2->setReadOnly(true);
    // Occupies the same spot as Text2. The JoinFormatView returned by ApplyJoinFormat() decides
    // which of the two is visible.
    Combo2 = place(new QComboBox(this), 2280, 4590, 3780, 315);
    Combo2->hide();
    Command2 = place(new QPushButton("...", this), 6120, 4590, 495, 315);

    Label12 = label(this, "Joiner information", 600, 5280, true);
    Label4 = label(this, "File : ", 240, 5640);
    Label4->setFixedWidth(px(5300));
    Label5 = label(this, "", 5640, 5640);
    Label5->setFixedWidth(px(1100));
    Progressconvert = place(new QProgressBar(this), 240, 6000, 6435, 300);
    Progressconvert->setRange(0, 1000);
    Progressconvert->setValue(0);  // else it reads below its range until a join starts
    Progressconvert->setTextVisible(false);
    Command5 = place(new QPushButton("Close", this), 120, 6480, 1935, 375);
    Command4 = place(new QPushButton("Cancel", this), 2760, 6480, 1935, 375);
    Command4->setEnabled(false);
    Command3 = place(new QPushButton("Join !", this), 4800, 6480, 1935, 375);

    connect(Image4, &QToolButton::clicked, this, [this] {
        // The move returns the row to select afterwards. setRows() takes the vector by const
        // reference and so reads it after the move has run; a by-value parameter could be copied
        // before the move and write the old order back.
        auto rows = Rows();
        setRows(rows, MoveJoinRowUp(rows, selectedRow()));
    });
    connect(Image7, &QToolButton::clicked, this, [this] {
        auto rows = Rows();
        setRows(rows, MoveJoinRowDown(rows, selectedRow()));
    });
    connect(Image1, &QToolButton::clicked, this, [this] { addClicked(); });
    // Any selected row is enough to empty the whole list, and with nothing selected the click does
    // nothing. The Delete key, handled in eventFilter(), removes just the selected rows.
    connect(Image5, &QToolButton::clicked, this, [this] {
        if (ListView1->selectedItems().isEmpty()) return;
        ListView1->clear();
        showFileCount();
    });
    connect(Command1, &QPushButton::clicked, this, [this] {
        const QString folder = BrowseForFolder(this, Text(106));
        // An empty answer means the folder dialog was cancelled, and the earlier folder stays.
        if (!folder.isEmpty()) Text1->setText(folder);
    });
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        Text1->setEnabled(!on);
        Command1->setEnabled(!on);
    });
    // The box is editable, so this also fires for each typed character; formatChosen() ignores
    // texts that name no known format.
    connect(Combo1, &QComboBox::currentTextChanged, this, [this](const QString& t) { formatChosen(t); });
    // activated comes from the user's choice alone, so the setCurrentIndex() calls in load() and
    // formatChosen() do not come back through here. Profiles count from 1 and rows from 0: the
    // third row sets profile 3.
    connect(Combo2, &QComboBox::activated, this, [this](int row) {
        (void)FileWenc2.SetFormatWMA(row + 1);
    });
    connect(Command2, &QPushButton::clicked, this, [this] { settingsClicked(); });
    connect(Command3, &QPushButton::clicked, this, [this] { joinClicked(); });
    connect(Command4, &QPushButton::clicked, this, [this] {
        // The click is delivered while JoinInto() is still on the stack, by the processEvents()
        // call in its progress callback. It just raises the flag that was handed to joinFiles().
        if (joining_) cancel_ = 1;
    });
    connect(Command5, &QPushButton::clicked, this, [this] {
        if (!joining_) close();
    });
    load();
}

JoinerWindow::~JoinerWindow() = default;

// Sets the captions first, because their translated widths decide where the boxes start, then
// reads the settings and applies the start format.
void JoinerWindow::load() {
    Label8->setText(Text(123));
    Label11->setText(Text(95));
    Label12->setText(Text(124));
    Label2->setText(Text(100));
    Label1->setText(Text(101));
    Label3->setText(Text(102));
    Image1->setToolTip(Text(104));
    Image5->setToolTip(Text(105));
    Label4->setText(Text(103));
    Command5->setText(Text(97));
    Command3->setText(Text(125));
    Command4->setText(Text(91));
    // The positions computed next read the labels' right edges, which are current only after this
    // resize.
    for (QLabel* l : {Label8, Label11, Label12, Label2, Label1, Label3}) l->adjustSize();
    // Longer captions push what stands right of them further right: the file count, and the
    // boxes (which keep their right ends).
    Label10->move(std::max(px(2160), Label8->geometry().right() + px(240)), Label10->y());
    // The boxes share one left edge: the design position, or just past the longest of the three
    // captions if that reaches further.
    const int boxesLeft = std::max({px(2280), Label2->geometry().right() + px(90), Label1->geometry().right() + px(90),
                                    Label3->geometry().right() + px(90)});
    // QRect::right() is the last pixel inside the box, hence the + 1. A box at x 152 and 252 wide
    // has right() 403; with a new left of 180 its width becomes 403 + 1 - 180 = 224, and it still
    // ends at 403.
    for (QWidget* box : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(Combo1), static_cast<QWidget*>(Text2),
                         static_cast<QWidget*>(Combo2)})
        box->setGeometry(boxesLeft, box->y(), box->geometry().right() + 1 - boxesLeft, box->height());
    showFileCount();
    // Names read aloud: the picture buttons by their tooltips, the boxes by their captions.
    Image4->setToolTip(Text(107));
    Image7->setToolTip(Text(108));
    Command1->setToolTip(Text(106));
    Command2->setToolTip(Text(29));
    ListView1->setAccessibleName(Text(123));
    Label2->setBuddy(Text1);
    Label1->setBuddy(Combo1);
    Label3->setBuddy(Text2);
    NameCombo(Combo1, Label1->text());
    NameCombo(Combo2, Label3->text());
    Progressconvert->setAccessibleName(Text(111));
    // Has to follow the setToolTip() calls above, since the tooltips supply the names.
    NamePictureButtons(this);

    const settings::SettingsFile file(settings_);
    wmaSupport_ = JoinWmaSupport(file);
    FileWenc2.WMASupport(wmaSupport_);
    if (wmaSupport_)
        for (const std::string& item : dialogs::WmaProfileItems(*formatWriter_, true)) Combo2->addItem(Q(item));
    (void)FileWenc2.SetFormatMP3(44100, 128, 2);
    Text2->setText(Q(FileWenc2.FormatString()));
    // The stored folder while it exists, else the desktop (the program's folder is no place for
    // a user's files here).
    Text1->setText(Q(settings::ReadOutputPath(file)));

    // Filling an empty combo box selects its first entry and would run formatChosen() for "Mp3"
    // before the stored format is known. The blocker lasts to the end of load(), so
    // setCurrentText() is silent too, and the format is applied by the explicit call below.
    const QSignalBlocker quiet(Combo1);
    Combo1->addItems({"Mp3", "Wav", "Ogg"});
    if (wmaSupport_) Combo1->addItem("Wma");
    const std::string start = JoinStartFormat(file, wmaSupport_);
    Combo1->setCurrentText(Q(start));
    const JoinFormatView v = ApplyJoinFormat(start, file, MP3LameEncoder2, *formatWriter_, /*atLoad=*/true);
    SetFormatText(v.formatText);
    Text2->setVisible(v.descriptionVisible);
    // OpenFormatSettings is still empty when the constructor runs this, so the button starts
    // hidden. Whoever sets the function must call RefreshFormatControls() afterwards, as
    // ConnectJoiner() does.
    Command2->setVisible(v.settingsButton && OpenFormatSettings);
    Combo2->setVisible(v.profileBox);
    if (v.profileBox) Combo2->setCurrentIndex(v.wmaProfile - 1);
}

// Brings only the settings button up to date, without applying the format to the encoder again.
void JoinerWindow::RefreshFormatControls() {
    const QString f = Combo1->currentText();
    Command2->setVisible((f == "Mp3" || f == "Ogg") && OpenFormatSettings);
}

// Applies the format to the encoder through ApplyJoinFormat() and shows the controls that go with
// it. A text it does not know, such as a half-typed name, leaves the controls as they were.
void JoinerWindow::formatChosen(const QString& text) {
    const JoinFormatView v = ApplyJoinFormat(text.toStdString(), Settings(), MP3LameEncoder2, *formatWriter_);
    if (!v.known) return;
    SetFormatText(v.formatText);
    Text2->setVisible(v.descriptionVisible);
    Command2->setVisible(v.settingsButton && OpenFormatSettings);
    Combo2->setVisible(v.profileBox);
    if (v.profileBox) Combo2->setCurrentIndex(v.wmaProfile - 1);
}

std::string JoinerWindow::FormatText() const { return Text2->text().toStdString(); }
void JoinerWindow::SetFormatText(const std::string& text) {
    Text2->setText(Q(text));
    Text2->setCursorPosition(0);  // the start of a long description, not its end
    Text2->setToolTip(Q(text));   // and the whole of it
}

// Takes a copy of the rows, so reordering the result changes nothing on screen until setRows()
// writes it back.
std::vector<JoinRow> JoinerWindow::Rows() const {
    std::vector<JoinRow> rows;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = ListView1->topLevelItem(i);
        rows.push_back({it->text(0).toStdString(), it->text(1).toStdString(), it->text(2).toStdString()});
    }
    return rows;
}

// Rewrites the existing items in place, so they keep their icons and their number; rows beyond the
// list's length are ignored. A selected value of -1 leaves no row selected.
void JoinerWindow::setRows(const std::vector<JoinRow>& rows, int selected) {
    for (int i = 0; i < int(rows.size()) && i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = ListView1->topLevelItem(i);
        it->setText(0, Q(rows[size_t(i)].name));
        it->setText(1, Q(rows[size_t(i)].duration));
        it->setText(2, Q(rows[size_t(i)].path));
        it->setSelected(i == selected);
    }
    // The current item follows the moved row, so keyboard navigation goes on from there.
    if (selected >= 0 && selected < ListView1->topLevelItemCount())
        ListView1->setCurrentItem(ListView1->topLevelItem(selected));
}

// With several rows selected the topmost counts, so the move buttons act on that one alone.
// Returns -1 when none is selected.
int JoinerWindow::selectedRow() const {
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->isSelected()) return i;
    return -1;
}

// Appends one row, with no check for a path already listed: adding a file twice gives two rows.
// The file is opened here just to read its duration, and one that cannot be opened shows the text
// for 0 ms.
void JoinerWindow::AddJoinFile(const QString& path) {
    const std::string p = path.toStdString();
    // A pipe, socket, device or folder is refused at once: a pipe would hold the window in open().
    if (const file::FileCheck check = file::checkRegularFile(p); file::presentButNotRegular(check)) {
        QMessageBox::warning(this, kTitle, path + QStringLiteral(": ") + ReasonText(file::fileCheckText(check)));
        return;
    }
    audio::AudioFileReader probe;
    // A file the reader cannot open is still listed (the join says why it cannot use it).
    const int64_t ms = probe.OpenRead(p, 0, 1) ? probe.DurationMs() : 0;
    // Giving the tree as parent both appends the item at the end and makes the tree its owner.
    auto* it = new QTreeWidgetItem(ListView1);
    it->setText(0, Q(JoinRowName(p)));
    it->setText(1, Q(JoinDurationText(ms)));
    it->setText(2, path);
    it->setIcon(0, style()->standardIcon(QStyle::SP_MediaVolume));
    showFileCount();
}

// Paths that JoinDropAccepted() turns down are skipped without a message; the add button's path
// does not go through that test.
void JoinerWindow::AddDroppedFiles(const QStringList& paths) {
    for (const QString& p : paths)
        if (JoinDropAccepted(p.toStdString())) AddJoinFile(p);
}

// Needs calling after rows are added or removed, because it also shows the hint over an empty list
// and hides it once there is a row.
void JoinerWindow::showFileCount() {
    Label10->setText(Q(JoinFileCountText(size_t(ListView1->topLevelItemCount()), Text(110).toStdString())));
    Label10->adjustSize();
    Label9->setVisible(ListView1->topLevelItemCount() == 0);
}

void JoinerWindow::addClicked() {
    // Qt takes the last bracket as the patterns; the first is just text for the user. Both letter
    // cases are listed for file systems that tell them apart.
    const QString filter = Text(70) + " (*.wav;*.mp3;*.ogg;*.wma) (*.wav *.WAV *.mp3 *.MP3 *.ogg *.OGG *.wma *.WMA)";
    const QString path = QFileDialog::getOpenFileName(this, Text(128), lastFolder_, filter);
    if (path.isEmpty()) return;
    lastFolder_ = QFileInfo(path).absolutePath();
    AddJoinFile(path);
}

void JoinerWindow::settingsClicked() {
    const QString f = Combo1->currentText();
    // The function is tested before the call because calling an empty std::function throws.
    if ((f == "Mp3" || f == "Ogg") && OpenFormatSettings) OpenFormatSettings(*this, f);
}

// Adding, clearing, closing and changing the format are held back during a join. The two move
// buttons stay usable, and the Delete key is stopped by joining_ in eventFilter().
void JoinerWindow::setJoiningControls(bool joining) {
    Command4->setEnabled(joining);
    for (QWidget* w : std::initializer_list<QWidget*>{Command3, Command5, Command2, Image1, Image5, Combo1})
        w->setEnabled(!joining);
}

void JoinerWindow::joinClicked() {
    if (ListView1->topLevelItemCount() < 2) return;
    // With an empty name JoinOutputName() leaves the dot and the extension; mid(1) drops the dot,
    // as the filter below writes its own.
    const QString ext = Q(JoinOutputName("", Combo1->currentText().toStdString())).mid(1);
    const QString proposed = Text1->text() + "/" + Q(JoinOutputName(Text(127).toStdString(), Combo1->currentText().toStdString()));
    const QString output = QFileDialog::getSaveFileName(this, Text(126), proposed,
                                                        Text(70) + " (*." + ext + ")");
    if (output.isEmpty()) return;
    // SkippedMissing is tested first, so it gets the milder message whatever ok() says of it. A
    // cancelled join ends without a message, since the user asked for it.
    const JoinResult r = JoinInto(output);
    // Rows whose file is gone are skipped rather than refusing the join; the user learns which.
    if (r.status == JoinStatus::SkippedMissing)
        QMessageBox::information(this, kTitle, JoinReason(r));
    else if (!r.ok() && r.status != JoinStatus::Cancelled)
        QMessageBox::warning(this, kTitle, JoinReason(r));
}

// Runs the whole join before returning, with the controls locked around it. The closing steps must
// undo the opening ones: a joining_ left true would make the dialog refuse to close.
JoinResult JoinerWindow::JoinInto(const QString& output) {
    // Counted once. A file dropped in during the run lengthens the list and the total shown, but
    // not the number of rows handed to joinFiles().
    const int rows = ListView1->topLevelItemCount();
    // Cleared on each start, or the flag from an earlier cancelled join would still be set.
    cancel_ = 0;
    joining_ = true;
    setJoiningControls(true);
    // The row's path is read when the join reaches it: moves made meanwhile count.
    auto rowPath = [this](int i) {
        const QTreeWidgetItem* it = ListView1->topLevelItem(i);
        // topLevelItem() gives null for a row out of range, which becomes an empty path.
        return it ? it->text(2).toStdString() : std::string();
    };
    const JoinResult r = joinFiles(rows, rowPath, output.toStdString(), FileWenc2, cancel_,
                                   [&](const JoinProgress& p) {
                                       const QTreeWidgetItem* it = ListView1->topLevelItem(p.file);
                                       Label4->setText(Text(103) + (it ? it->text(0) : QString()));
                                       // File numbers count from 0, so the first of three files
                                       // reads "1 / 3".
                                       Label5->setText(QString::number(p.file + 1) + " / " +
                                                       QString::number(ListView1->topLevelItemCount()));
                                       // The bar runs from 0 to 1000, in tenths of a percent: 37.5
                                       // percent sets 375.
                                       Progressconvert->setValue(int(p.percent * 10));
                                       // Lets the window repaint and handles clicks during the
                                       // join. Without it Cancel would not be noticed until the
                                       // join had ended.
                                       QCoreApplication::processEvents();
                                   });
    Progressconvert->setValue(0);
    Label4->setText(Text(103));
    Label5->setText("");
    setJoiningControls(false);
    joining_ = false;
    // The result carries the path really written. When that differs from the one asked for, the
    // user is told both; an empty path means there is nothing to report.
    if (!r.written.empty() && r.written != output.toStdString())
        QMessageBox::information(this, kTitle, FreeNamesText({{output.toStdString(), r.written}}));
    return r;
}

// The settings are stored at each close attempt, even one refused because a join is running. A
// failed save brings a warning but does not keep the dialog open; only joining_ does.
bool JoinerWindow::saveAndAllowClose() {
    if (!SaveJoinSettings(Settings(), Text1->text().toStdString(), Check1->isChecked(),
                          Combo1->currentText().toStdString()))  // once for the three keys
        QMessageBox::warning(this, kTitle, SettingsNotSavedText(Settings().path()));
    return !joining_;
}

// Answers the event itself instead of calling QDialog::closeEvent(), which would go through
// reject() and store the settings a second time.
void JoinerWindow::closeEvent(QCloseEvent* event) {
    if (saveAndAllowClose()) event->accept();
    else event->ignore();
}

void JoinerWindow::reject() {
    // Escape and the close box come here: the same rule as a close attempt.
    if (saveAndAllowClose()) QDialog::reject();
}

bool JoinerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Unless these
            // events are accepted, Qt delivers no Drop.
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                // Returning true keeps the event from the tree's own drag handling.
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            if (!e->mimeData()->hasUrls()) return false;
            QStringList paths;
            // Links to anything but local files are dropped here, as the join works on file paths.
            for (const QUrl& u : e->mimeData()->urls())
                if (u.isLocalFile()) paths << u.toLocalFile();
            e->acceptProposedAction();
            AddDroppedFiles(paths);
            return true;
        }
    } else if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // During a join these two keys fall through to the tree's normal handling, so rows cannot
        // be deleted under the running join.
        if (!joining_) {
            if (k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier)) {
                ListView1->selectAll();
                showFileCount();
                return true;
            }
            if (k->key() == Qt::Key_Delete) {
                // selectedItems() returns a list of its own, so deleting items does not disturb
                // the loop; each deleted item takes itself out of the tree.
                for (QTreeWidgetItem* it : ListView1->selectedItems()) delete it;
                showFileCount();
                return true;
            }
        }
        showFileCount();
    }
    return QDialog::eventFilter(watched, event);
}

// The command hides the cutter, runs the joiner until it is closed, then shows the cutter again.
// It holds the cutter by reference, so the cutter must outlive it.
void ConnectJoiner(CutterSelect& cutter) {
    auto open = [&cutter] {
        cutter.hide();
        {
            // The inner block destroys the dialog, a child of the cutter window, before the cutter
            // is shown again.
            JoinerWindow joiner(SettingsPath, &cutter);
            joiner.OpenFormatSettings = [](JoinerWindow& host, const QString& format) {
                (void)dialogs::ShowSettingsDialog(&host, host, format, settings::AacSettings{});
            };
            joiner.RefreshFormatControls();
            // exec() runs its own event loop and returns once the dialog has been closed or
            // hidden.
            joiner.exec();
        }
        cutter.show();
    };
    cutter.SetJoinerCommand(open);
}

}  // namespace pl::cutter
