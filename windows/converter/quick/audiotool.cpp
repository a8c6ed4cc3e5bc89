/*
 * Drives the quick converter window: a list of audio files, one output format with its parameter,
 * and a walk that converts all rows or one. The constructor builds menus and controls with design
 * texts; Load then reads the settings file, applies a language and restores the last format, so
 * the window needs both steps. The nested View lets the conversion read rows and options and
 * report back, and the nested Host lets the settings dialogs change the same writer and MP3
 * settings. A conversion pumps events on the window's own thread, so handlers can run in the
 * middle of it; those that would disturb it test Converting() first. Settings are written as
 * choices are made, except path, save mode and format, which closeEvent stores.
 */
#include "windows/converter/quick/audiotool.h"

#include "windows/converter/quick/quick_settings.h"
#include "windows/converter/quick/quick_widgets.h"
#include "windows/converter/quick/row_bar_access.h"
#include "windows/converter/shared/percent_bar_access.h"
#include "engine/road/defaults.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/audio/lame_settings.h"
#include "engine/shell/dialog_host.h"
#include "engine/shell/encoder_loaders.h"
#include "windows/shell/dialogs/settings_dialogs.h"
#include "engine/shell/wma_profiles_info.h"
#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "engine/shell/process.h"
#include "engine/shell/product.h"
#include "engine/road/road_encoder_settings.h"
#include "engine/road/road_reason_text.h"
#include "platform/text/rounding.h"
#include "engine/shell/settings_location.h"
#include "engine/shell/web_pages.h"
#include "windows/shell/tageditor/tag_editorial.h"
#include "windows/shell/widgets/frm_splash.h"
#include "windows/shell/widgets/deb.h"
#include "windows/shell/widgets/language_menu.h"
#include "windows/shell/widgets/accessible_combo.h"
#include "windows/shell/widgets/control_text.h"
#include "windows/shell/widgets/shell_helpers.h"
#include "windows/shell/widgets/settings_report.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace pl {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString title() { return QString::fromLatin1(kProductName); }

// Places a control at a design position given in twips.
void place(QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(width), TwipsToPixels(height));
}

// A caption longer than its place (translations run longer than the design's English) is drawn
// a little smaller rather than cut off.
void fitCaption(QLabel* label) {
    // Starting from the parent's font, not the label's own, lets a repeated call undo an earlier
    // shrink: a short caption after a long one returns to full size. From the client's 8 points
    // the loop tries 7.5, 7, 6.5 and stops at 6, even if the text is still too wide.
    QFont f = label->parentWidget() ? label->parentWidget()->font() : label->font();
    while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(label->text()) > label->width()) f.setPointSizeF(f.pointSizeF() - 0.5);
    label->setFont(f);
}

// The design's message texts break lines with CR LF.
QString boxText(const std::string& s) { return q(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// One line of the file dialog's type list. The patterns are separated by spaces, the form Qt
// expects between the brackets that AddFilesFilter adds.
struct FilterEntry {
    const char* description;
    const char* patterns;
};
// The add-files dialog's entries; the file dialog matches endings without regard to case.
constexpr FilterEntry kAddFilesFilter[] = {
    {"Audio files", "*.wav *.mp3 *.ogg *.wma *.aac *.ape *.apl *.m4a *.flac *.ac3 *.mpc *.mp+"},
    {"AAC Files", "*.aac"},
    {"AC3 Files", "*.ac3"},
    {"APE Files", "*.ape *.apl"},
    {"Flac Files", "*.flac"},
    {"M4A Files", "*.m4a"},
    {"MP3 Files", "*.mp3"},
    {"MPC Files", "*.mpc *.mp+"},
    {"OGG Files", "*.ogg"},
    {"WAV Files", "*.wav"},
    {"WMA Files", "*.wma"},
};

}  // namespace

// What the conversion walk sees of the window.
class Audiotool::View : public quick::QuickView {
public:
    // Rows are counted from 1 on the conversion's side and from 0 in List and ListModel, so the
    // methods here that take a row subtract 1. Passing a List index through unchanged would hit
    // the row above the intended one.
    explicit View(Audiotool& w) : w_(w) {}
    int rowCount() const override { return w_.List.size(); }
    std::string rowKey(int row) const override { return w_.List.row(row - 1).key; }
    std::string rowFileName(int row) const override { return w_.List.row(row - 1).fileName; }
    void setFileLabel(const std::string& text) override { w_.Label4->setText(q(text)); }
    void setPositionLabel(const std::string& text) override { w_.Label5->setText(q(text)); }
    // The caption that stands before the file name, in the current language; ApplyLanguage builds
    // Label4 from the same line when the language changes.
    std::string fileLabelText() const override { return Lang(20).toStdString(); }
    void showCurrentRow(int row) override {
        const QModelIndex index = w_.ListModel->index(row - 1, 0);
        // Replaces the selection but does not move the view's current index. SelectedRow copes
        // with this by checking that the current row is selected before it trusts it.
        w_.ListView1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        w_.ListView1->scrollTo(index);
    }
    void setConverting(bool on) override { w_.SetConvertingControls(on); }
    void setRowBar(int row, double value) override { w_.List.setBar(row - 1, value); }
    void setRowOutput(int row, const std::string& path) override { w_.List.setConvertedPath(row - 1, path); }
    void rowEnded(int row, quick::RowEnd end, const road::RoadResult& why) override {
        // An empty result wipes a problem left by an earlier try of this row. The return also
        // keeps a success away from lastReason_, which goes on showing the last row that did not
        // convert.
        if (end == quick::RowEnd::Converted) {
            w_.List.setProblem(row - 1, road::RoadResult{});
            return;
        }
        // A row that did not convert never looks finished; a cancelled one keeps its bar where
        // the cancel found it.
        if (end == quick::RowEnd::Failed) w_.List.setBar(row - 1, quick::kEmptyBar);
        // A cancelled row is marked as stopped and other unconverted ends as a problem, so the
        // list can tell the user's own cancel from a failure.
        if (end == quick::RowEnd::Cancelled)
            w_.List.setStopped(row - 1, why);
        else
            w_.List.setProblem(row - 1, why);
        // Kept in an object rather than written as plain text, because ApplyCaptions asks it to
        // say the reason again after a language change.
        w_.lastReason_.show(q(w_.List.row(row - 1).fileName), why);
    }
    void setStrip(int percent) override { w_.Picture1->setPercent(percent); }
    // Read from the live control at each call. SetConvertingControls leaves this box and the
    // folder button usable, so a change made during a batch is seen the next time the conversion
    // asks.
    bool saveBesideSource() const override { return w_.Check1->isChecked(); }
    std::string outputFolder() const override { return w_.Text1->text().toStdString(); }
    void setOutputFolder(const std::string& folder) override { w_.Text1->setText(q(folder)); }
    std::string formatText() const override { return w_.Combo1->currentText().toStdString(); }
    // Delivers the Cancel click and repaints while a conversion holds the window's thread. It can
    // also run other handlers of this window before it returns, which is why they test
    // Converting().
    void pumpEvents() override { QCoreApplication::processEvents(); }

private:
    Audiotool& w_;
};

// What the shared MP3, Ogg Vorbis and WAV dialogs change through: the window's writer, its MP3
// settings and its format box.
class Audiotool::Host : public dialogs::DialogHost {
public:
    // Writer() and Lame() hand out references to the window's own objects, so a change made in a
    // dialog applies at once to what the next conversion writes with.
    explicit Host(Audiotool& w) : w_(w) {}
    dialogs::FormatWriter& Writer() override { return *w_.formatWriter_; }
    audio::LameSettings& Lame() override { return *w_.lame_; }
    std::string FormatText() const override { return w_.Text2->text().toStdString(); }
    void SetFormatText(const std::string& text) override { w_.Text2->setText(q(text)); }
    int Frequency() const override { return w_.Frequency; }
    int Channels() const override { return w_.Channels; }
    settings::SettingsFile Settings() const override { return w_.Settings(); }
    std::string WarningTitle() const override { return kProductName; }

private:
    Audiotool& w_;
};

// A non-null `components` is borrowed and must outlive the window; with null the window makes the
// default set and owns it. Nothing is read from the settings here: that is left to Load, so
// SettingsPath and the hooks below can be set in between.
Audiotool::Audiotool(QWidget* parent, road::Components* components)
    : QMainWindow(parent),
      LanguageDir(LanguageFolder()),
      fileWenc_(std::make_unique<audio::AudioFileWriter>()),
      fileRenc_(std::make_unique<audio::AudioFileReader>()),
      lame_(std::make_unique<audio::LameSettings>()),
      formatWriter_(dialogs::WrapWriter(*fileWenc_)),
      components_(components) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setObjectName(QStringLiteral("Audiotool"));
    if (!components_) {
        ownComponents_ = road::makeDefaultComponents();
        components_ = ownComponents_.get();
    }
    // The list's file checks and the conversion share this one reader link, and the format
    // controls and the conversion share the one writer. A format picked in the window is therefore
    // already in force when a conversion starts.
    readerLink_ = road::wrapReader(*fileRenc_);
    writerLink_ = road::wrapWriter(*fileWenc_);
    view_ = std::make_unique<View>(*this);
    host_ = std::make_unique<Host>(*this);
    // The four dialogs go through replaceable hooks. Their callers test them for being empty
    // first, so clearing one skips its dialog; for Ask that means the action goes ahead without a
    // question.
    AskFirstLaunch = [this](const QString& address) { AskToOpenPageLater(this, address); };
    Notice = [this](const QString& text) { QMessageBox::warning(this, title(), text); };
    Ask = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Yes | QMessageBox::No, this);
        return box.exec() == QMessageBox::Yes;
    };
    Inform = [this](const QString& text) { QMessageBox::information(this, title(), text); };
    BuildMenus();
    BuildControls();
}

Audiotool::~Audiotool() {
    // List is destroyed with the members, while ListModel, a child object built on it, is deleted
    // later by the base class. Clearing the listener first keeps any notification from crossing
    // that gap.
    List.setListener(nullptr);
}

// Built anew from SettingsPath at each call, so a changed path counts from the next read or write.
settings::SettingsFile Audiotool::Settings() const { return settings::SettingsFile(SettingsPath); }

// conversion_ is null until EnsureRoad has run once, so before the first conversion the answer is
// false.
bool Audiotool::Converting() const { return conversion_ && conversion_->converting(); }

// The texts given here last until ApplyCaptions replaces them with the language file's lines. The
// Helpus and FAQ items are not among those it sets and keep the texts from here.
void Audiotool::BuildMenus() {
    QMenuBar* bar = menuBar();
    Fichier = bar->addMenu(QStringLiteral("File"));
    addfile = Fichier->addAction(QStringLiteral("Add a file"));
    addfile->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    convertmenu = Fichier->addAction(QStringLiteral("Convert"));
    convertmenu->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    MenuDeletefiles = Fichier->addAction(QStringLiteral("Supprimer toute la liste"));
    MenuDeletefiles->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    Fichier->addSeparator();
    Exite = Fichier->addAction(QStringLiteral("Exit"));
    Exite->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    Options = bar->addMenu(QStringLiteral("Option"));
    Languer = AddLanguageMenu(Options, LangueName, [this](int index) { LangueName_Click(index); });
    Languer->addSeparator();  // the language items go before it
    Helpus = Languer->addAction(QStringLiteral("Help us translate Brandlow"));
    TagEditor = Options->addAction(QStringLiteral("Tag Editor"));
    TagEditor->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    Options->addSeparator();
    trackcolor = Options->addAction(QStringLiteral("Track title color"));
    Options->addSeparator();
    acceptWma = Options->addAction(QStringLiteral("Wma Support"));
    // Qt flips the tick of a checkable item before it sends `triggered`; acceptWma_Click then sets
    // it to what the settings file holds.
    acceptWma->setCheckable(true);

    Informations = bar->addMenu(QStringLiteral("Information"));
    Aide = Informations->addAction(QStringLiteral("Help"));
    FAQ = Informations->addAction(QStringLiteral("F.A.Q"));
    FAQ->setVisible(false);
    Informations->addSeparator();
    Homepage = Informations->addAction(QStringLiteral("Homepage"));
    About = Informations->addAction(QStringLiteral("About"));
    About->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));

    Popup = new QMenu(this);
    ConvertNow = Popup->addAction(QStringLiteral("Convert Now"));
    Popup->addSeparator();
    Deletefromlist = Popup->addAction(QStringLiteral("Delete"));

    // Menu items and buttons share their slots, so the Converting() guards sit in the slots.
    // Disabling a button alone would leave its menu item or shortcut able to start the same work.
    connect(addfile, &QAction::triggered, this, &Audiotool::Image1_Click);
    connect(convertmenu, &QAction::triggered, this, &Audiotool::Command3_Click);
    connect(MenuDeletefiles, &QAction::triggered, this, &Audiotool::ClearFileList);
    // Ends in closeEvent, which stores the settings and then refuses to close while a conversion
    // runs.
    connect(Exite, &QAction::triggered, this, [this] { close(); });
    connect(Helpus, &QAction::triggered, this, &Audiotool::Helpus_Click);
    connect(TagEditor, &QAction::triggered, this, &Audiotool::TagEditor_Click);
    connect(trackcolor, &QAction::triggered, this, &Audiotool::trackcolor_Click);
    connect(acceptWma, &QAction::triggered, this, &Audiotool::acceptWma_Click);
    connect(Aide, &QAction::triggered, this, &Audiotool::Aide_Click);
    connect(Homepage, &QAction::triggered, this, &Audiotool::Homepage_Click);
    connect(About, &QAction::triggered, this, &Audiotool::About_Click);
    connect(ConvertNow, &QAction::triggered, this, &Audiotool::ConvertNow_Click);
    connect(Deletefromlist, &QAction::triggered, this, &Audiotool::RemoveSelectedRows);
}

// Signals are connected here, before Load fills in the stored values. Load relies on this for
// Check1, whose change must run Check1_Click, and has to call Combo1_Click itself, since a combo
// box sends `activated` for user choices but not for changes from code.
void Audiotool::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setAutoFillBackground(true);
    QPalette white = client->palette();
    white.setColor(QPalette::Window, Qt::white);
    client->setPalette(white);
    // The design's small dialog font, so the texts fit their places.
    QFont small = client->font();
    // The controls inherit this size from the client, and fitCaption takes the client's font as
    // its starting point.
    small.setPointSize(8);
    client->setFont(small);
    setCentralWidget(client);
    QStyle* st = style();

    Picture2 = new quick::Banner(client);
    place(Picture2, -10, 0, 6975, 510);
    connect(Picture2, &quick::Banner::clicked, this, &Audiotool::Banner_Click);

    Label8 = new QLabel(QStringLiteral("Files to convert :"), client);
    place(Label8, 570, 710, 5400, 255);
    Image1 = new QToolButton(client);
    Image1->setIcon(st->standardIcon(QStyle::SP_FileDialogNewFolder));
    SetPictureButtonText(Image1, QStringLiteral("Add an audio file"));
    Image1->setAutoRaise(true);
    place(Image1, 6405, 675, 300, 300);
    Image5 = new QToolButton(client);
    Image5->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    SetPictureButtonText(Image5, QStringLiteral("Delete all items"));
    Image5->setAutoRaise(true);
    place(Image5, 6080, 675, 300, 300);
    connect(Image1, &QToolButton::clicked, this, &Audiotool::Image1_Click);
    connect(Image5, &QToolButton::clicked, this, &Audiotool::ClearFileList);

    ListModel = new quick::QuickListModel(List, this);
    ListModel->audioIcon = st->standardIcon(QStyle::SP_MediaVolume);
    ListView1 = new QTreeView(client);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(ListModel);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setIconSize(QSize(TwipsToPixels(180), TwipsToPixels(180)));
    ListView1->setItemsExpandable(false);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of a column delegate, so ListView1 is given as its parent to
    // have it deleted with the view.
    ListView1->setItemDelegateForColumn(quick::QuickListModel::kProgressColumn, new quick::RowBarDelegate(ListView1));
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->setDropIndicatorShown(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionsMovable(false);
    // The track column is a little wider than designed so that the row's icon and "001." fit
    // in the larger fonts of today's desktops; the file name gives the room.
    const int widths[] = {850, 3300, 850, 1200};
    // The four widths add up to 6200 of the list's 6600 twips; the 400 left over give room for the
    // frame and a vertical scroll bar.
    for (int c = 0; c < 4; ++c) ListView1->header()->resizeSection(c, TwipsToPixels(widths[c]));
    ListView1->setColumnHidden(4, true);
    place(ListView1, 150, 990, 6600, 2280);
    new quick::RowBarLayer(ListView1);  // the list's parent owns it
    ListView1->installEventFilter(this);
    // Qt calls the filter installed last first, so this one sees drags and drops before the tree
    // view's own viewport handling does.
    ListView1->viewport()->installEventFilter(this);
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The position of this signal is in viewport coordinates for a scrolling view, so it is
        // the viewport that maps it to the screen. Without a selected row the menu's two commands
        // would have nothing to act on.
        if (SelectedRow() > 0 && !Converting()) Popup->popup(ListView1->viewport()->mapToGlobal(pos));
    });

    // The hint over the empty list.
    Label9 = new QLabel(QStringLiteral("You can convert your Audio files by adding files into the list. Supported "
                                       "formats are WAV, MP3, OGG, WMA"),
                        ListView1->viewport());
    Label9->setWordWrap(true);
    Label9->setAlignment(Qt::AlignCenter);
    Label9->setStyleSheet(QStringLiteral("color: #909090"));
    // Lets clicks on the hint reach the list underneath it.
    Label9->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label9->setGeometry(TwipsToPixels(300), TwipsToPixels(570), TwipsToPixels(6000), TwipsToPixels(600));

    Label11 = new QLabel(QStringLiteral("Output configuration :"), client);
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSize(9);
    bold.setBold(true);
    Label11->setFont(bold);
    place(Label11, 570, 3510, 6000, 255);
    Check1 = new QCheckBox(QStringLiteral("Save in the file's directory"), client);
    Check1->setChecked(true);
    place(Check1, 1920, 3960, 4695, 255);
    // The state, however it changes (mouse, keys, an assistive tool, the load).
    connect(Check1, &QCheckBox::toggled, this, &Audiotool::Check1_Click);

    Label2 = new QLabel(QStringLiteral("- Output path :"), client);
    place(Label2, 240, 4350, 1680, 255);
    Text1 = new QLineEdit(client);
    Text1->setReadOnly(true);
    // Off to match Check1, which was ticked before its signal was connected, so Check1_Click has
    // not run yet.
    Text1->setEnabled(false);
    place(Text1, 1920, 4320, 4095, 285);
    Command1 = new QPushButton(QStringLiteral("..."), client);
    Command1->setEnabled(false);
    place(Command1, 6120, 4320, 495, 285);
    connect(Command1, &QPushButton::clicked, this, [this] {
        const QString folder = BrowseForFolder(this, Lang(18));
        // An empty answer means no folder was chosen, and the old path stays. The new path is
        // written to the settings when the window closes, not here.
        if (!folder.isEmpty()) Text1->setText(folder);
    });

    Label1 = new QLabel(QStringLiteral("- Output format :"), client);
    place(Label1, 240, 4740, 1680, 255);
    Combo1 = new QComboBox(client);
    place(Combo1, 1920, 4680, 4095, 315);
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });

    Label3 = new QLabel(QStringLiteral("- Format parameter :"), client);
    place(Label3, 240, 5100, 1680, 255);
    Text2 = new SummaryBox(client);
    Combo2 = new QComboBox(client);
    Combo3 = new QComboBox(client);
    for (auto e : quick::kApeEntries) Combo3->addItem(q(std::string(e)));
    Combo4 = new QComboBox(client);
    for (auto e : settings::kFlacLevels) Combo4->addItem(q(std::string(e)));
    Combo5 = new QComboBox(client);
    for (auto e : quick::kMpcEntries) Combo5->addItem(q(std::string(e)));
    // The five parameter controls lie on the same spot, and ShowParamControl shows the one that
    // fits the format. Text2 is the one on view until a format is picked.
    for (QWidget* w : std::initializer_list<QWidget*>{Text2, Combo2, Combo3, Combo4, Combo5}) {
        place(w, 1920, 5070, 4095, 315);
        w->hide();
    }
    Text2->show();
    // A list's choice is in force for this session even when the file cannot keep it.
    auto stored = [this](settings::Choice c) {
        // Only a failed write is reported. The choice has been made by then, so the message must
        // not undo it.
        if (c == settings::Choice::NotSaved) ReportSettingsNotSaved(this, Settings().path());
    };
    connect(Combo2, &QComboBox::activated, this, [this, stored](int i) {
        // WMA profiles count from 1 and list items from 0: item 0 is profile 1. The number is
        // stored after the writer has accepted it, so a refused profile does not reach the
        // settings file.
        if (fileWenc_->SetFormatWMA(i + 1))
            stored(quick::ChooseWmaProfile(Settings(), i + 1));
        else
            statusBar()->showMessage(q(fileWenc_->LastError()));
    });
    // The level goes into Levels as well as the settings file. EnsureRoad copies Levels to the
    // road at the start of a conversion; this list is disabled while one runs, so no direct update
    // is needed as for the quality list below.
    connect(Combo3, &QComboBox::activated, this, [this, stored](int i) { stored(quick::ChooseApeEntry(Settings(), Levels, i)); });
    connect(Combo4, &QComboBox::activated, this, [this, stored](int i) { stored(quick::ChooseFlacEntry(Settings(), Levels, i)); });
    connect(Combo5, &QComboBox::activated, this, [this, stored](int i) {
        stored(quick::ChooseMpcEntry(Settings(), Levels, i));
        // The quality list stays usable while converting: the next row takes the new quality.
        if (road_) road_->settings().mpcQuality = Levels.mpcQuality;
    });
    Command2 = new QPushButton(QStringLiteral("..."), client);
    place(Command2, 6120, 5070, 495, 285);
    connect(Command2, &QPushButton::clicked, this, &Audiotool::Command2_Click);

    Label12 = new QLabel(QStringLiteral("Conversion information :"), client);
    Label12->setFont(bold);
    place(Label12, 570, 5760, 6000, 255);
    Label4 = new QLabel(QStringLiteral("File : "), client);
    place(Label4, 240, 6150, 5350, 255);
    Label5 = new QLabel(client);
    place(Label5, 5640, 6150, 1100, 255);
    Picture1 = new quick::ProgressStrip(client);
    place(Picture1, 240, 6480, 6405, 240);

    Command5 = new QPushButton(QStringLiteral("Quit"), client);
    place(Command5, 120, 6920, 1815, 535);
    Command4 = new QPushButton(QStringLiteral("Cancel"), client);
    Command4->setEnabled(false);
    place(Command4, 2760, 6920, 1935, 535);
    Command3 = new QPushButton(QStringLiteral("Convert !"), client);
    place(Command3, 4800, 6920, 1935, 535);
    connect(Command5, &QPushButton::clicked, this, &Audiotool::Command5_Click);
    connect(Command4, &QPushButton::clicked, this, &Audiotool::Command4_Click);
    connect(Command3, &QPushButton::clicked, this, &Audiotool::Command3_Click);

    // The captions beside the output rows fit their place whether or not a language is applied.
    for (QLabel* l : {Label2, Label1, Label3}) fitCaption(l);
    NameControls();
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(TwipsToPixels(255));
    // Tab as drawn: the banner (it leads to the batch window), the clear and add buttons left to
    // right, the list, then the output rows and the buttons at the foot.
    ChainTabOrderAsDrawn(client);
}

// Order matters here. The language menu is filled before a language is chosen, the language is
// applied before later messages can appear, and the WMA setting is read before the profile and
// format lists that depend on it.
void Audiotool::Load() {
    FillLanguageMenu(Languer, LangueName, LanguageDir, [this](int index) { LangueName_Click(index); });
    // The design's client area (6870 x 7785 twips) below the menu bar; the frame is the window
    // manager's.
    FixWindowSize(this, 6870, 7785 + float(PixelsToTwips(menuBar()->sizeHint().height())));
    const QIcon conversion = style()->standardIcon(QStyle::SP_MediaPlay);
    ConvertNow->setIcon(conversion);
    convertmenu->setIcon(conversion);
    addfile->setIcon(Image1->icon());
    MenuDeletefiles->setIcon(Image5->icon());
    setWindowTitle(QStringLiteral("%1 V%2.%3").arg(title()).arg(kVersionMajor).arg(kVersionMinor));

    const settings::SettingsFile s = Settings();
    TrackColor = quick::LoadTrackColour(s);
    AddFileFolder = q(s.Read(settings::key::OpenFileInitDir));
    // The page is taken from the settings before the hook is tested, so it is taken even when no
    // hook is set.
    if (const auto page = quick::TakeFirstLaunchPage(s); page && AskFirstLaunch) AskFirstLaunch(q(*page));
    // Closed without a choice: the first language, written.
    ChooseLanguageAtLoad(s, LanguageDir, LangueName, {SignPlaceNumber(0), true}, this,
                         [this](const QString& path) { return ApplyLanguage(path); });

    // Read once here. acceptWma_Click changes the settings file and the tick but not this value,
    // so the reader, the writer and both lists keep it until Load runs again.
    wmaOn_ = settings::ReadWmaSupport(s);
    fileWenc_->WMASupport(wmaOn_);
    fileRenc_->WMASupport(wmaOn_);
    acceptWma->setChecked(wmaOn_);
    for (const std::string& item : dialogs::WmaProfileItems(*formatWriter_, wmaOn_)) Combo2->addItem(q(item));
    // A starting format, so that the writer and Text2 hold something sensible when no format is
    // stored. Combo1_Click below replaces it when there is one.
    if (!fileWenc_->SetFormatMP3(44100, 128, 2)) statusBar()->showMessage(q(fileWenc_->LastError()));
    Text2->setText(q(fileWenc_->FormatString()));
    Text1->setText(q(settings::ReadOutputPath(s)));
    const std::string mode = s.Read(settings::key::Modepath);
    // With nothing stored the box keeps its tick from BuildControls. Any stored text other than
    // exactly "TRUE" clears it.
    if (!mode.empty()) Check1->setChecked(mode == "TRUE");  // a change runs Check1_Click
    Combo1->clear();
    for (const auto& f : quick::FormatEntries(wmaOn_)) Combo1->addItem(q(f));
    // A combo box selects its first item as soon as it is filled. Clearing that leaves the box
    // blank when no stored format applies, instead of showing a choice nobody made.
    Combo1->setCurrentIndex(-1);
    if (const auto format = quick::FormatAtLoad(s.Read(settings::key::Format), wmaOn_)) {
        Combo1->setCurrentText(q(*format));
        // setCurrentText does not send `activated`, so the format's settings are loaded by this
        // explicit call.
        Combo1_Click();
    }
    CloseStartPicture();
}

// --- Language ------------------------------------------------------------------------------------

void Audiotool::LangueName_Click(int index) {
    ChooseLanguageItem(Settings(), LangueName, index, [this](const QString& path) { return ApplyLanguage(path); }, this);
}

bool Audiotool::ApplyLanguage(const QString& path) {
    bool refused = false;
    // Two outcomes share the value true: the captions were applied from an accepted file, or
    // loading returned false and the captions were left alone. False means that the captions were
    // applied but the file asked for was flagged as refused.
    if (!LoadLanguageFileOrEnd(path, this, &refused)) return true;
    ApplyCaptions();
    const int row = SelectedRow();
    // Outside a conversion the label holds the caption alone. During one the file name has to be
    // put back behind it, taken from the row that showCurrentRow selected.
    Label4->setText(Lang(20) + (Converting() && row > 0 ? q(List.row(row - 1).fileName) : QString()));
    // Label8 carries the number of files behind its caption, so it is rebuilt here rather than in
    // ApplyCaptions.
    UpdateFileCount();
    return !refused;
}

void Audiotool::ApplyCaptions() {
    Fichier->setTitle(Lang(0));
    addfile->setText(Lang(1));
    SetPictureButtonText(Image1, Lang(1));
    Exite->setText(Lang(2));
    Options->setTitle(Lang(3));
    Languer->setTitle(Lang(4));
    TagEditor->setText(Lang(kLineTagEditor));
    acceptWma->setText(Lang(6));
    Informations->setTitle(Lang(7));
    Homepage->setText(Lang(8));
    About->setText(Lang(9));
    MenuDeletefiles->setText(Lang(12));
    SetPictureButtonText(Image5, Lang(12));
    Label11->setText(Lang(13));
    Check1->setText(Lang(14));
    Label2->setText(Lang(15));
    Label1->setText(Lang(16));
    Label3->setText(Lang(17));
    Label12->setText(Lang(19));
    Command5->setText(Lang(21));
    Command4->setText(Lang(22));
    Command3->setText(Lang(23));
    convertmenu->setText(Lang(23));
    ConvertNow->setText(Lang(24));
    Deletefromlist->setText(Lang(25));
    trackcolor->setText(Lang(47));
    Aide->setText(Lang(49));
    Picture2->setText(Lang(82));
    // Must follow the new texts, since the font size depends on them. NameControls comes after
    // them too, because it copies these labels' texts.
    for (QLabel* l : {Label2, Label1, Label3}) fitCaption(l);
    NameControls();
    // What is already shown says it again in the new language.
    ListModel->retranslate();
    lastReason_.retranslate();
}

void Audiotool::NameControls() {
    // What assistive tools read for the controls whose own text says little: the caption of
    // their row.
    Text1->setAccessibleName(Label2->text());
    Command1->setAccessibleName(Lang(18));
    NameCombo(Combo1, Label1->text());
    Text2->setAccessibleName(Label3->text());
    for (QComboBox* c : {Combo2, Combo3, Combo4, Combo5}) NameCombo(c, Label3->text());
    Command2->setAccessibleName(Label3->text() + QStringLiteral(" ..."));
    ListView1->setAccessibleName(Lang(10));
    NamePercentBar(Picture1, Lang(74));  // "Progress": the whole conversion's strip
}

// --- The list ------------------------------------------------------------------------------------

int Audiotool::SelectedRow() const {
    // Returns a row counted from 1, or 0 when none is selected. The current row wins if it is
    // selected; otherwise the topmost selected row is taken. With the current row 5 deselected by
    // Ctrl+click and rows 3 and 7 still selected, the result is 3.
    const QItemSelectionModel* sel = ListView1->selectionModel();
    const QModelIndex current = ListView1->currentIndex();
    if (current.isValid() && sel->isRowSelected(current.row(), {})) return current.row() + 1;
    int best = 0;
    // selectedRows() promises no order, so the smallest number is searched for.
    for (const QModelIndex& i : sel->selectedRows())
        if (best == 0 || i.row() + 1 < best) best = i.row() + 1;
    return best;
}

void Audiotool::UpdateFileCount() {
    // The line already ends in a colon in the shipped files: it is not doubled.
    QString text = Lang(10).trimmed();
    // "Files to convert :" loses its colon and the space before it, and with three files the label
    // reads "Files to convert: 3".
    if (text.endsWith(QLatin1Char(':'))) text = text.chopped(1).trimmed();
    Label8->setText(text + QStringLiteral(": ") + QString::number(List.size()));
}

void Audiotool::AddFileToList(const QString& path) {
    // The colour is handed over with the new row, so a later change of TrackColor affects files
    // added after it. `added` and `message` are judged apart below: a file may be listed and still
    // have something to report.
    const quick::AddOutcome out = List.add(path.toStdString(), TrackColor, {components_, readerLink_.get()});
    Label9->setVisible(List.size() == 0);
    if (!out.message.empty() && Notice) {
        // A file check's outcome at its end ("not a regular file") in the user's language.
        QString text = boxText(road::DetailText(out.message).toStdString());
        // A negative languageLine means there is no translated line, and the detail stands alone;
        // otherwise the translated line goes above it, separated by a blank line.
        if (out.languageLine >= 0) text = Lang(out.languageLine) + QStringLiteral("\n\n") + text;
        Notice(text);
    }
    if (out.added) UpdateFileCount();
}

void Audiotool::AddFiles(const QStringList& paths) {
    // Both add commands are off while the paths go in, since a file's message box can interrupt
    // the loop. Afterwards the menu item comes back unconditionally, but the button only outside a
    // conversion, because SetConvertingControls governs the button and not the menu item.
    addfile->setEnabled(false);
    Image1->setEnabled(false);
    for (const QString& p : paths) AddFileToList(p);
    addfile->setEnabled(true);
    Image1->setEnabled(!Converting());
}

void Audiotool::DropFiles(const QStringList& paths) {
    // The drag is turned away during a conversion, but one may have begun by the time of the drop,
    // so the test is made again here. Files that AcceptedDrop turns down are skipped without a
    // message.
    if (Converting()) return;
    QStringList taken;
    for (const QString& p : paths)
        if (quick::AcceptedDrop(p.toStdString())) taken << p;
    AddFiles(taken);
}

QString Audiotool::AddFilesFilter() {
    // Gives the form QFileDialog reads, such as "AAC Files (*.aac);;AC3 Files (*.ac3)". The first
    // entry, with all the endings, is the one in force when the dialog opens.
    QStringList entries;
    for (const auto& e : kAddFilesFilter)
        entries << QStringLiteral("%1 (%2)").arg(QLatin1String(e.description), QLatin1String(e.patterns));
    return entries.join(QStringLiteral(";;"));
}

void Audiotool::Image1_Click() {
    if (Converting()) return;
    // A stored folder that is gone opens the home folder rather than wherever the program runs.
    const QString start = !AddFileFolder.isEmpty() && QFileInfo(AddFileFolder).isDir() ? AddFileFolder : QDir::homePath();
    const QStringList chosen = QFileDialog::getOpenFileNames(this, Lang(1), start, AddFilesFilter());
    if (chosen.isEmpty()) return;
    if (chosen.size() == 1) {
        AddFileToList(chosen.front());
        // One file stores its folder with the slash: "/music/a.mp3" gives "/music/".
        AddFileFolder = chosen.front().left(chosen.front().lastIndexOf(QLatin1Char('/')) + 1);
    } else {
        AddFiles(chosen);
        // Several files store it without one: "/music/a.mp3" gives "/music". Files directly under
        // the root leave an empty string, which is turned back into "/" below.
        QString folder = chosen.front().left(chosen.front().lastIndexOf(QLatin1Char('/')));
        AddFileFolder = folder.isEmpty() ? QStringLiteral("/") : folder;
    }
    // AddFileFolder is already changed, so the next dialog of this session opens there even if the
    // write fails.
    if (!Settings().Write(settings::key::OpenFileInitDir, AddFileFolder.toStdString()))
        ReportSettingsNotSaved(this, Settings().path());
}

void Audiotool::RemoveSelectedRows() {
    if (Converting()) return;
    for (;;) {
        int first = -1;
        // The selection is read again on each pass because a removal shifts the rows below: with
        // rows 1 and 3 selected, removing 1 turns 3 into 2. The loop ends when nothing is
        // selected, which needs the model to announce each removal to the view.
        for (const QModelIndex& i : ListView1->selectionModel()->selectedRows())
            if (first < 0 || i.row() < first) first = i.row();
        if (first < 0) break;
        List.remove(first);
        UpdateFileCount();
        QCoreApplication::processEvents();
        // Pumping events just above may have let a conversion start, and its rows must not be
        // removed. Leaving the loop instead of returning still updates the hint.
        if (Converting()) break;
    }
    Label9->setVisible(List.size() == 0);
}

void Audiotool::ClearFileList() {
    // An empty list is left without asking the question.
    if (Converting() || List.size() == 0) return;
    if (Ask && !Ask(Lang(51))) return;
    // The question box runs its own event loop, so the state is tested again once it has been
    // answered.
    if (Converting()) return;
    List.clear();
    UpdateFileCount();
    Label9->setVisible(true);
}

void Audiotool::SelectAllRows() {
    if (Converting()) return;
    ListView1->selectAll();
}

bool Audiotool::eventFilter(QObject* watched, QEvent* event) {
    // Keys are watched on the list itself, while drags and drops arrive at its viewport. Returning
    // true keeps the tree view from handling the same event a second time.
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool handled = false;
        if ((key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_A) {
            SelectAllRows();
            handled = true;
        } else if (key->key() == Qt::Key_Delete) {
            RemoveSelectedRows();
            handled = true;
        }
        if (handled) {
            UpdateFileCount();
            return true;
        }
    } else if (watched == ListView1->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Qt's drag-enter and drag-move events both derive from QDropEvent, so one cast serves
            // the two. A drag without URLs, or one during a conversion, is passed on unaccepted.
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls() && !Converting()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) paths << url.toLocalFile();
            // Accepted before the files are added, because adding can stop at a message box. URLs
            // that are not local files have been left out above.
            drop->acceptProposedAction();
            DropFiles(paths);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Conversion ------------------------------------------------------------------------------------

void Audiotool::EnsureRoad() {
    // The road and the conversion are made at the first use and kept. Both hold the same cancel_,
    // which is how one cancel reaches the walk and the file in work; the road is made first
    // because the conversion refers to it.
    if (!road_) {
        road::RoadSettings s;
        s.reader = readerLink_.get();
        s.writer = writerLink_.get();
        s.components = components_;
        road_ = std::make_unique<road::ConversionRoad>(road::RoadPolicy::quick(), cancel_, s);
        conversion_ = std::make_unique<quick::QuickConversion>(*view_, *road_, cancel_);
    }
    // A reference to the road's own settings, refreshed before each conversion so that choices
    // made since the last one count. Call this only while nothing is converting.
    road::RoadSettings& s = road_->settings();
    s.frequency = Frequency;
    s.channels = Channels;
    settings::CopyEncoderSettings(Aac, Levels, s);
}

void Audiotool::SetConvertingControls(bool on) {
    // Cancel is the reverse of the other controls: it is usable only during a conversion. Combo5
    // is absent from the list below because its choice may change between rows.
    Command4->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{Command3, Command5, Command2, Image1, Image5, Combo1, Combo3,
                                                      Combo4, Combo2})
        w->setEnabled(!on);
    convertmenu->setEnabled(!on);
}

void Audiotool::Command3_Click() {
    if (Converting()) return;
    EnsureRoad();
    statusBar()->clearMessage();
    conversion_->convertAll();
}

void Audiotool::ConvertNow_Click() {
    if (Converting()) return;
    const int row = SelectedRow();
    // Row 0 means that nothing is selected.
    if (row <= 0) return;
    EnsureRoad();
    statusBar()->clearMessage();
    conversion_->convertOneRow(row);
}

void Audiotool::Command4_Click() {
    if (conversion_) conversion_->cancel();
}

void Audiotool::Command5_Click() {
    if (!Converting()) close();
}

void Audiotool::closeEvent(QCloseEvent* event) {
    // Stored before the test for a running conversion, so a refused close has still saved the
    // path, the mode and the format.
    if (!quick::SaveOnClose(Settings(), Text1->text().toStdString(), Check1->isChecked(),
                            Combo1->currentText().toStdString()))
        ReportSettingsNotSaved(this, Settings().path());  // once for the three keys
    if (Converting()) {
        // The reader, the writer and the road are members of this window and in use by the
        // conversion, so closing is refused until it has ended or been cancelled.
        event->ignore();
        return;
    }
    event->accept();
    QuitIfOwnProgramNamed(QString::fromLatin1(kConverterExeName));
}

// --- Output format ---------------------------------------------------------------------------------

void Audiotool::ShowParamControl(int which) {
    // `which` is a quick::ParamControl passed as an int. At most one of the five stacked controls
    // matches it; the "..." button is decided separately, by whether the format has a settings
    // dialog.
    const auto c = static_cast<quick::ParamControl>(which);
    Text2->setVisible(c == quick::ParamControl::Description);
    Command2->setVisible(quick::HasSettingsDialog(c));
    Combo2->setVisible(c == quick::ParamControl::WmaProfiles);
    Combo3->setVisible(c == quick::ParamControl::ApeLevels);
    Combo4->setVisible(c == quick::ParamControl::FlacLevels);
    Combo5->setVisible(c == quick::ParamControl::MpcQualities);
}

void Audiotool::Combo1_Click() {
    const std::string f = Combo1->currentText().toStdString();
    const settings::SettingsFile s = Settings();
    const quick::ParamControl control = quick::ParamControlFor(f);
    // A text that belongs to no known format leaves the controls and the writer as they are.
    if (control == quick::ParamControl::None) return;
    // The level lists are set from code as a user's choice would set them: the choice is stored
    // (the value just read, so a failure to write it back loses nothing).
    auto choose = [](QComboBox* box, int entry, auto&& store) {
        // setCurrentIndex does not send `activated`, so the store step, which also brings Levels
        // up to date, is called by hand.
        box->setCurrentIndex(entry);
        store(entry);
    };
    // The texts compared here are the items of Combo1 and must match them to the letter; they are
    // not captions to be translated.
    if (f == "AAC") {
        Aac = settings::ReadAac(s);
        Text2->setText(q(Aac.Summary()));
    } else if (f == "Mpc (Musepack)") {
        // Without a usable stored entry the quality list and Levels keep their present values.
        if (const auto entry = quick::LoadMpcEntry(s))
            choose(Combo5, *entry, [&](int e) { (void)quick::ChooseMpcEntry(s, Levels, e); });
    } else if (f == "APE (MonKey's audio)") {
        choose(Combo3, quick::LoadApeEntry(s), [&](int e) { (void)quick::ChooseApeEntry(s, Levels, e); });
    } else if (f == "FLAC (Free Lossless Audio Codec)") {
        choose(Combo4, quick::LoadFlacEntry(s), [&](int e) { (void)quick::ChooseFlacEntry(s, Levels, e); });
    } else if (f == "Mp3") {
        // A failure goes to the status bar, and Text2 then shows the format the writer really
        // holds, not the one that was asked for.
        if (!dialogs::LoadMp3Settings(s, *lame_, *formatWriter_))
            statusBar()->showMessage(q(formatWriter_->LastError()));
        Text2->setText(q(formatWriter_->FormatString()));
    } else if (f == "Wav") {
        Text2->setText(q(dialogs::LoadWavSettings(s, *formatWriter_)));
    } else if (f == "Ogg") {
        const dialogs::OggLoad load = dialogs::LoadOggSettings(s, *formatWriter_);
        // Only these two outcomes are worth a message; any other result passes silently, and the
        // writer's own description is shown either way.
        if (load == dialogs::OggLoad::BadValue || load == dialogs::OggLoad::Refused)
            statusBar()->showMessage(QString::fromUtf8(dialogs::ToText(load)));
        Text2->setText(q(formatWriter_->FormatString()));
    } else if (f == "Wma") {
        const int profile = quick::WmaProfileFor(s.Read(settings::key::WmaNum), fileWenc_->WMAProfileCount());
        if (!fileWenc_->SetFormatWMA(profile)) statusBar()->showMessage(q(fileWenc_->LastError()));
        Text2->setText(q(fileWenc_->FormatString()));
        // Back from the profile number to the list's count from 0 and forth again: profile 3
        // selects item 2, and storing item 2 writes 3.
        choose(Combo2, profile - 1, [&](int e) { (void)quick::ChooseWmaProfile(s, e + 1); });
    }
    // Comes last, so the control is filled before it appears.
    ShowParamControl(int(control));
}

void Audiotool::Command2_Click() {
    // The settings dialogs are the batch window's too; they write through the window's host.
    const QString format = Combo1->currentText();
    // The MP3, Ogg and WAV dialogs update Text2 through Host. AAC settings live in Aac instead, so
    // they are handled below.
    if (!dialogs::ShowSettingsDialog(this, *host_, format, Aac)) return;
    if (format == QLatin1String("AAC")) {
        // Read back whether the dialog ended with OK or Cancel.
        Aac = settings::ReadAac(Settings());
        Text2->setText(q(Aac.Summary()));
    }
}

void Audiotool::Check1_Click() {
    // With the box ticked the output goes beside each source file and the folder is not used, so
    // its field and button are turned off.
    Text1->setEnabled(!Check1->isChecked());
    Command1->setEnabled(!Check1->isChecked());
}

// --- Small commands --------------------------------------------------------------------------------

void Audiotool::acceptWma_Click() {
    bool saved = false;
    const bool on = quick::ToggleWmaSupport(Settings(), saved);
    // setChecked does not send `triggered`, so this does not run the handler again.
    acceptWma->setChecked(on);  // what the file holds, also when the write failed
    if (!saved) {
        ReportSettingsNotSaved(this, Settings().path());
        return;
    }
    if (Inform) Inform(Lang(48));
}

void Audiotool::trackcolor_Click() {
    // TrackColor keeps red in the lowest byte, then green, then blue. Orange (255, 128, 0) is
    // 0x0080FF; reading it as the usual RRGGBB would swap red and blue.
    const QColor initial(int(TrackColor & 0xFF), int((TrackColor >> 8) & 0xFF), int((TrackColor >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(initial, this);
    // A cancelled colour dialog returns an invalid colour, and the old one stays.
    if (!chosen.isValid()) return;
    TrackColor = uint32_t(chosen.red()) | (uint32_t(chosen.green()) << 8) | (uint32_t(chosen.blue()) << 16);
    if (!quick::StoreTrackColour(Settings(), TrackColor)) ReportSettingsNotSaved(this, Settings().path());
}

void Audiotool::Banner_Click() {
    if (Converting() || !OpenBatchWindow) return;
    // Hidden, not closed: closeEvent does not run, and the list and the choices are kept for when
    // the window is shown again. Without an OpenBatchWindow hook the click does nothing, since no
    // other window would appear.
    hide();
    OpenBatchWindow();
}

void Audiotool::TagEditor_Click() {
    TagEditorial editor;  // modal, without an owner
    editor.exec();
}

void Audiotool::About_Click() { ShowAboutBox(this, 2565, false); }

// Opens a page from the program's own folder, so the help does not depend on a network.
void Audiotool::Aide_Click() { (void)ShellOpen(QString::fromStdString((ProgramFolder() / "Quenmark.html").string())); }

void Audiotool::Homepage_Click() { (void)ShellOpen(HomePageAddress()); }

void Audiotool::Helpus_Click() {
    if (Inform)
        Inform(QStringLiteral("If you want to translate Brandlow in your natural language, take the english file in "
                              "the Lang directory of Brandlow and translate it contents. Send your translated file "
                              "at %1\nThanks.")
                   .arg(QLatin1String(kMailAddress)));
}

}  // namespace pl
