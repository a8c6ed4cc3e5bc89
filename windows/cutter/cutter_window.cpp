/*
 * Runs the cutter's main window: it builds the menus, toolbar and pages, opens and closes the
 * document, and keeps the picture, parts list and details in step with it. User actions arrive as
 * menu triggers, toolbar numbers or pointer events; cut-point work goes to Editor, which acts back
 * on the window through EditorHost. Playing, saving and joining are plugged in from outside as
 * numbered commands and hooks. FileOpen, Loading and KeepRunning steer the whole: decoding runs on
 * the window thread and pumps events, so handlers test Loading, and clearing KeepRunning ends a
 * decode. Load must follow construction before the window is used.
 */
#include "windows/cutter/cutter_window.h"

#include "windows/shell/widgets/accessible_combo.h"

#include "windows/cutter/caption_fit.h"
#include "windows/cutter/cutter_play_save.h"
#include "engine/cutter/cutter_language.h"
#include "windows/cutter/output_panel.h"
#include "windows/cutter/part_details.h"
#include "windows/cutter/parts_list.h"
#include "windows/cutter/progress_dialog.h"
#include "windows/cutter/tag_panel.h"
#include "windows/cutter/window_helpers.h"
#include "windows/shell/widgets/qt_texts.h"
#include "engine/cutter/time_text.h"
#include "platform/profile/private_profile.h"
#include "platform/tags/audio_tag.h"
#include "engine/shell/language.h"
#include "platform/text/rounding.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/widgets/settings_report.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <map>

namespace pl::cutter {

using namespace layout;

namespace {

// Why an open failed, in the user's language, then the reader's or writer's own words when it
// gave any.
QString OpenReason(OpenStatus status, const std::string& error) {
    // Yields an empty text for a successful open, so callers can build the reason before they look
    // at the status.
    if (status == OpenStatus::Opened) return {};
    // The reason texts stand in the order of OpenStatus, starting at Unreadable: that status takes
    // the first text, the next status the one after it. Inserting a status in the middle therefore
    // means inserting a language line at the same place.
    QString text = Text(kCutterOpenReasons + int(status) - int(OpenStatus::Unreadable));
    // The detail is added only when it says something other than the status's own standard
    // wording, which would tell the user the same thing twice.
    if (!error.empty() && error != OpenStatusText(status))
        text = Text(kCutterReasonDetail).arg(text, ReasonText(error));
    return text;
}

constexpr char kTitle[] = "Skarvel";

// These numbers also reach the MessageBox hook, and the play-and-save part passes the same 1, 2
// and 3 through it, so the values have to stay equal in both places.
enum Icon { IconNone = 0, IconInformation = 1, IconWarning = 2, IconCritical = 3 };
// Inside CutterSelect's methods the name Buttons means the toolbar's array of actions, which hides
// this enum; its two enumerators stay reachable by their own names.
enum Buttons { ButtonsOk = 0, ButtonsYesNo = 1 };

// Small toolbar pictures drawn here, so the program needs no image files.
QIcon TextIcon(const QString& text, QColor colour = QColor(30, 30, 90)) {
    QPixmap pm(22, 22);
    // A new QPixmap has undefined content, so it is cleared before anything is drawn on it.
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    QFont f = g.font();
    // One or two characters are drawn at 15 pixels; a longer text such as "1:1" drops to 10 so
    // that it fits the 22-pixel picture.
    f.setPixelSize(text.size() > 2 ? 10 : 15);
    f.setBold(true);
    g.setFont(f);
    g.setPen(colour);
    g.drawText(pm.rect(), Qt::AlignCenter, text);
    return QIcon(pm);
}

QIcon ToolIcon(bool cutter, bool selected) {
    QPixmap pm(18, 18);
    // The chosen tool gets a filled yellow ground and the other a transparent one; that ground is
    // the only difference between the two states.
    pm.fill(selected ? QColor(255, 236, 160) : QColor(0, 0, 0, 0));
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1.2));
    if (cutter) {
        g.drawLine(3, 3, 13, 13);
        g.drawLine(3, 13, 13, 3);
        g.drawEllipse(QPointF(14.5, 14.5), 2.5, 2.5);
        g.drawEllipse(QPointF(14.5, 2.5), 2.5, 2.5);
    } else {
        QPolygonF arrow;
        arrow << QPointF(4, 2) << QPointF(4, 15) << QPointF(7.5, 11.5) << QPointF(10, 16) << QPointF(12, 15)
              << QPointF(9.5, 10.5) << QPointF(14, 10.5);
        g.setBrush(Qt::white);
        g.drawPolygon(arrow);
    }
    return QIcon(pm);
}

// Turns the decoder's progress calls into calls of a function, so that Ouvre can report through a
// lambda that reaches the window.
class OpenProgress : public OpenObserver {
public:
    explicit OpenProgress(std::function<void(int)> show) : show_(std::move(show)) {}
    void Progress(int percent) override { show_(percent); }

private:
    std::function<void(int)> show_;
};

}  // namespace

// Replaces the last three characters with the format in lower case and drops the folder, whichever
// slash separates it. "/a/film.avi" with "MP3" becomes "/a/film.mp3", then "film.mp3". The dot is
// kept from the input, so the path needs a three-letter extension; one shorter than three
// characters leaves just the format.
QString ProposedAviOutputName(const QString& aviPath, const QString& format) {
    QString base = aviPath.left(std::max<qsizetype>(0, aviPath.size() - 3)) + format.toLower();
    const qsizetype slash = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    return slash >= 0 ? base.mid(slash + 1) : base;
}

// What cut-point editing asks of the window.
class CutterSelect::EditorHost final : public CutPointEditor::Host {
public:
    explicit EditorHost(CutterSelect& w) : w_(w) {}
    bool FileOpen() const override { return w_.FileOpen; }
    bool Loading() const override { return w_.Loading; }
    void ShowPart(int part) override { w_.showPart(part); }
    bool PartRowSelected() const override { return w_.ListView1->SelectedRow() != nullptr; }
    void ClearPartDetails() override { w_.ClearPartDetails(); }
    void PartsChanged() override { w_.RebuildPartsList(); }
    void HideSelectionOverlay() override { w_.HideSelectionOverlay(); }
    void MovePlayCursor(double x) override { w_.MovePlayCursor(x); }
    void ShowCursorAt(double x, bool copyVisible) override { w_.showCursorAt(x, copyVisible); }
    void CursorHeld(bool held) override {
        // The hook is empty until playing is attached to the window, hence the test.
        if (w_.CursorDragChanged) w_.CursorDragChanged(held);
    }
    void ShowPartMenu() override { w_.popup1->popup(QCursor::pos()); }
    void PlayPart() override { w_.PlaythisPart->trigger(); }
    void ShowTool(int mode) override { w_.setTool(mode); }
    void SetPointers(Pointer picture, Pointer overlay) override {
        w_.Picture1->SetPicturePointer(picture);
        w_.Picture1->SetOverlayPointer(overlay);
    }
    void Redraw() override { w_.Picture1->update(); }
    void DrawWaveform() override { w_.DrawWaveform(); }
    void SetScrollRange(int max) override { w_.MonScroll->setRange(1, max); }
    // Changing the bar's value emits valueChanged, which comes back to the editor as Scrolled. The
    // editor must expect that call while it is still inside this one.
    void SetScrollValue(int value) override { w_.MonScroll->setValue(value); }
    void Tell(int icon, const QString& text) override { (void)w_.message(icon, text); }
    bool AskYes(const QString& text) override {
        // Any answer but Yes counts as a refusal. A MessageBox hook has to return QMessageBox::Yes
        // itself to agree.
        return w_.message(IconNone, text, ButtonsYesNo) == QMessageBox::Yes;
    }

private:
    CutterSelect& w_;
};

// Document is given KeepRunning, so the progress window and closeEvent can end a running decode
// just by clearing that flag.
CutterSelect::CutterSelect(QWidget* parent) : QMainWindow(parent), Document(KeepRunning) {
    editorHost_ = std::make_unique<EditorHost>(*this);
    Editor = std::make_unique<CutPointEditor>(*editorHost_, Cuts, Geometry, Document, Scene);
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    // The shared settings dialogs tell a failed write in the cutter's language.
    SetSettingsNotSavedText([](const QString& path) { return Text(kCutterSettingsNotSaved).arg(path); }, &ReasonText);
    // The scene holds pointers to the window's own members and copies none of them. syncScene sets
    // the peaks pointer again whenever the document changes.
    Scene.peaks = &Document.Peaks();
    Scene.cuts = &Cuts;
    Scene.geometry = &Geometry;
    // The order matters. buildControls ends with ClearPartDetails, which disables menu entries, so
    // the menus must exist by then; buildToolbar puts its bar on the central widget that
    // buildControls makes; applyCaptions touches what all three have built.
    buildMenus();
    buildControls();
    buildToolbar();
    applyCaptions();
    syncScene();
    ChainTabOrderAsDrawn(centralWidget());
}

// The document removes its temporary copy itself.
CutterSelect::~CutterSelect() = default;

// The English captions given here are replaced by applyCaptions, which sets them by text number.
// The entries of the Language menu are in no such table and keep the caption of their own
// language.
void CutterSelect::buildMenus() {
    QMenuBar* bar = menuBar();
    auto add = [](QMenu* m, const QString& text, const QKeySequence& key = QKeySequence()) {
        QAction* a = m->addAction(text);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    Fichier = bar->addMenu(QStringLiteral("File"));
    OpenAudioFile = add(Fichier, QStringLiteral("Open Audio file"), QKeySequence(Qt::CTRL | Qt::Key_O));
    CloseAudioFile = add(Fichier, QStringLiteral("Close Audio File"), QKeySequence(Qt::CTRL | Qt::Key_N));
    SaveAllParts = add(Fichier, QStringLiteral("Save All parts"), QKeySequence(Qt::CTRL | Qt::Key_S));
    JoinerF = add(Fichier, QStringLiteral("Join Mp3 Ogg Wma Wav"));
    ExtractAudioFromAvi = add(Fichier, QStringLiteral("Extract Audio from AVI file"));
    Fichier->addSeparator();
    Quitter = add(Fichier, QStringLiteral("Quit"));

    ControlAudio = bar->addMenu(QStringLiteral("Control Audio"));
    PlayPiste = add(ControlAudio, QStringLiteral("Play"), QKeySequence(Qt::CTRL | Qt::Key_L));
    EnPause = add(ControlAudio, QStringLiteral("Pause"), QKeySequence(Qt::CTRL | Qt::Key_P));
    Stoplecture = add(ControlAudio, QStringLiteral("Stop"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    Rew1Sec = add(ControlAudio, QStringLiteral("Rew 1 Sec"), QKeySequence(Qt::CTRL | Qt::Key_R));
    Fwd1Sec = add(ControlAudio, QStringLiteral("Fwd 1 Sec"), QKeySequence(Qt::CTRL | Qt::Key_F));

    MenuCutPoint = bar->addMenu(QStringLiteral("Cut Points"));
    SetCutPoint = add(MenuCutPoint, QStringLiteral("Set Cut Point"), QKeySequence(Qt::CTRL | Qt::Key_X));

    popup1 = bar->addMenu(QStringLiteral("Selected Part"));
    PlaythisPart = add(popup1, QStringLiteral("Play part"), QKeySequence(Qt::CTRL | Qt::Key_D));
    popup1->addSeparator();
    DeleteEntryCutPoint = add(popup1, QStringLiteral("Delete Entry Cut Point"));
    popup1->addSeparator();
    SavePartMP3 = add(popup1, QStringLiteral("Save part in MP3"));
    SavePartOgg = add(popup1, QStringLiteral("Save Part in Ogg"));
    SavePartWMA = add(popup1, QStringLiteral("Save part in Wma"));
    SavePartWav = add(popup1, QStringLiteral("Save part in Wav"));
    popup1->addSeparator();
    Saveselec = add(popup1, QStringLiteral("Save Selected part with Default output settings"),
                    QKeySequence(Qt::CTRL | Qt::Key_E));

    OutputMenu = bar->addMenu(QStringLiteral("Output"));
    SelecMP3 = add(OutputMenu, QStringLiteral("Select Mp3 for Output"));
    SelecMP3->setCheckable(true);
    SelecMP3->setChecked(true);
    selecOgg = add(OutputMenu, QStringLiteral("Select Ogg Vorbis for Output"));
    SelecWma = add(OutputMenu, QStringLiteral("Select Wma for Output"));
    SelecWav = add(OutputMenu, QStringLiteral("Select Wav for Output"));
    SelecFormatConfig = add(OutputMenu, QStringLiteral("Selected format Configuration"));

    Language = bar->addMenu(QStringLiteral("Language"));
    for (std::size_t i = 0; i < kCutterLanguages.size(); ++i) {
        LanguageEntries[i] = add(Language, QString::fromUtf8(kCutterLanguages[i].caption));
        // The entry's index doubles as its row in kCutterLanguages, which is how
        // LanguageEntry_Click finds the language.
        connect(LanguageEntries[i], &QAction::triggered, this, [this, i] { LanguageEntry_Click(int(i)); });
    }

    infos = bar->addMenu(QStringLiteral("Information"));
    Help = add(infos, QStringLiteral("Help"));
    Homepage = add(infos, QStringLiteral("Homepage"));
    about = add(infos, QStringLiteral("About"));

    // Only the entries this class answers itself are connected here. Playing, saving, the output
    // format and About are connected by what AttachPlayAndSave makes, and the joiner's entry by
    // SetJoinerCommand.
    connect(OpenAudioFile, &QAction::triggered, this, [this] { OpenAudioFile_Click(); });
    connect(CloseAudioFile, &QAction::triggered, this, [this] { CloseAudioFile_Click(); });
    connect(ExtractAudioFromAvi, &QAction::triggered, this, [this] { ExtractAudioFromAvi_Click(); });
    connect(Quitter, &QAction::triggered, this, [this] { close(); });
    connect(SetCutPoint, &QAction::triggered, this, [this] { SetCutPoint_Click(); });
    connect(DeleteEntryCutPoint, &QAction::triggered, this, [this] { DeleteEntryCutPoint_Click(); });
    connect(Homepage, &QAction::triggered, this, [this] { Homepage_Click(); });

    // Help has no action. The part entries wait for a part (ClearPartDetails).
    Help->setEnabled(false);
}

void CutterSelect::buildToolbar() {
    // A child of the central widget, placed by coordinates instead of docked. It is therefore
    // locked along with that widget while a job runs.
    Toolbar1 = new QToolBar(centralWidget());
    Toolbar1->setGeometry(0, 0, TwipsToPixels(10860), TwipsToPixels(510));
    Toolbar1->setIconSize(QSize(22, 22));
    QStyle* st = style();
    // The keys are the command numbers that ToolbarCommand and SetToolbarCommand use. The numbers
    // missing here are the separators, so changing a key moves a button's picture and its command
    // apart.
    const std::map<int, QIcon> icons = {
        {1, st->standardIcon(QStyle::SP_DialogOpenButton)},
        {2, st->standardIcon(QStyle::SP_DialogCloseButton)},
        {4, TextIcon(QStringLiteral("+"))},
        {5, TextIcon(QStringLiteral("\u2212"))},
        {6, TextIcon(QStringLiteral("1:1"))},
        {8, ToolIcon(true, false)},
        {10, st->standardIcon(QStyle::SP_MediaPlay)},
        {11, st->standardIcon(QStyle::SP_MediaPause)},
        {12, st->standardIcon(QStyle::SP_MediaStop)},
        {14, TextIcon(QStringLiteral("\u25B6P"), QColor(0, 110, 0))},
        {15, st->standardIcon(QStyle::SP_DialogSaveButton)},
        {17, TextIcon(QStringLiteral("\u25CF"), QColor(190, 0, 0))},
        {18, TextIcon(QStringLiteral("+\u266A"))},
    };
    const std::map<int, QString> tips = {
        {1, QStringLiteral("Open an audio file")}, {2, QStringLiteral("Close Opened file")},
        {4, QStringLiteral("Zoom +")},              {5, QStringLiteral("Zoom -")},
        {6, QStringLiteral("Restore 1:1 aspect")},  {8, QStringLiteral("Insert Cut point at this position")},
        {10, QStringLiteral("Play")},               {11, QStringLiteral("Pause")},
        {12, QStringLiteral("Stop")},               {14, QStringLiteral("Play Selected Part")},
        {15, QStringLiteral("Save selected part")}, {17, QStringLiteral("Tollick")},
        {18, QStringLiteral("Brimwell")},
    };
    for (int i = 1; i <= 18; ++i) {
        if (i == 3 || i == 7 || i == 9 || i == 13 || i == 16) {
            Toolbar1->addSeparator();
            continue;
        }
        // at() throws for a missing key: each number that is not a separator must have both a
        // picture and a tip.
        QAction* a = Toolbar1->addAction(icons.at(i), tips.at(i));
        a->setToolTip(tips.at(i));
        Buttons[std::size_t(i)] = a;
        // The index is captured by value, so each button keeps its own number after the loop has
        // moved on.
        connect(a, &QAction::triggered, this, [this, i] { ToolbarCommand(i); });
    }
    // These have no command yet. SetToolbarCommand enables 10, 11, 12, 17 and 18 when it gives
    // them one; 14 and 15 also wait for a selected part.
    for (int i : {10, 11, 12, 14, 15, 17, 18}) Buttons[std::size_t(i)]->setEnabled(false);
    syncZoomButtons();
}

void CutterSelect::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    // The window's places are laid out for an 8-point face.
    QFont face = font();
    face.setPointSizeF(8);
    setFont(face);

    Label1 = MakeLabel(central, Twips(120, 560, 8000, 240));
    // Copied after the 8-point face is set, so the bold variant, used again for the time label and
    // the part details, has that size too.
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    Image20 = new QToolButton(central);
    Image20->setGeometry(Twips(9840, 525, 285, 285));
    Image20->setAutoRaise(true);
    Image13 = new QToolButton(central);
    Image13->setGeometry(Twips(10200, 525, 285, 285));
    Image13->setAutoRaise(true);
    connect(Image20, &QToolButton::clicked, this, [this] { Image20_Click(); });
    connect(Image13, &QToolButton::clicked, this, [this] { Image13_Click(); });

    auto* Picture4 = new QFrame(central);
    Picture4->setFrameShape(QFrame::Box);
    // The extra 30 twips are two pixels at 15 twips each, one on either side for the frame's line.
    // That is why the picture and the scroll bar inside start at pixel 1.
    Picture4->setGeometry(Twips(120, 820, kViewportWidth + 30, 3240));
    Picture1 = new WaveformView(&Scene, this, Picture4);
    Picture1->setGeometry(1, 1, TwipsToPixels(kViewportWidth), TwipsToPixels(kPictureHeight));
    MonScroll = new QScrollBar(Qt::Horizontal, Picture4);
    MonScroll->setGeometry(1, 1 + TwipsToPixels(2960), TwipsToPixels(10440), TwipsToPixels(255));
    MonScroll->setRange(1, 1);
    MonScroll->setSingleStep(50);
    MonScroll->setPageStep(100);
    // Connected after the range is set: raising the minimum to 1 moves the value from 0 to 1, and
    // that change would otherwise already reach the editor.
    connect(MonScroll, &QScrollBar::valueChanged, this, [this](int v) { MonScroll_Change(v); });

    Label8 = MakeLabel(central, Twips(120, 4140, 800, 255));
    Label2 = MakeLabel(central, Twips(900, 4140, 1400, 255), QStringLiteral("00:00.00"));
    Label2->setFont(bold);
    Label3 = MakeLabel(central, Twips(2500, 4140, 2100, 255));
    Label4 = MakeLabel(central, Twips(4650, 4140, 5950, 255));

    Label5 = new QToolButton(central);
    Label5->setGeometry(Twips(140, 4600, 2200, 330));
    Label6 = new QToolButton(central);
    Label6->setGeometry(Twips(2400, 4600, 2200, 330));
    Label7 = new QToolButton(central);
    Label7->setGeometry(Twips(4660, 4600, 2200, 330));
    // A group of their own: auto-exclusive buttons would count every auto-exclusive button
    // inside the window (the format options of the output page) as theirs, take those out of
    // the Tab chain when a toggle takes the focus, and let the arrow keys choose a format.
    auto* pages = new QButtonGroup(central);
    for (QToolButton* b : {Label5, Label6, Label7}) {
        b->setCheckable(true);
        pages->addButton(b);
    }
    Label5->setChecked(true);
    Image21 = new QToolButton(central);
    Image21->setGeometry(Twips(7400, 4600, 330, 330));
    Image21->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    Image21->setAutoRaise(true);
    connect(Image21, &QToolButton::clicked, this, [this] { Image21_Click(); });

    Panels = new QStackedWidget(central);
    Panels->setGeometry(Twips(140, 4960, 7590, 2220));
    // The pages are made without a parent; addWidget hands each of them to Panels, which then owns
    // it.
    ListView1 = new PartsList;
    connect(ListView1, &PartsList::RowChosen, this, &CutterSelect::ListView1_Click);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] {
        // Goes through the menu action, since playing is attached from outside, and a disabled
        // action ignores trigger().
        if (Editor->PartSelected()) PlaythisPart->trigger();
    });
    Panels->addWidget(ListView1);

    PicTag = new TagPanel;
    Panels->addWidget(PicTag);

    PicOutput = new OutputPanel;
    Panels->addWidget(PicOutput);
    // The page follows the tab's state, however it changed (pointer, keyboard, assistive tool).
    const std::array<QToolButton*, 3> tabs{Label5, Label6, Label7};
    // Tab i shows page i, so the pages must be added to Panels in the order of the tabs: parts
    // list, tags, output.
    for (int i = 0; i < 3; ++i)
        connect(tabs[std::size_t(i)], &QToolButton::toggled, this, [this, i](bool on) {
            if (on) Panels->setCurrentIndex(i);
        });
    TabToChosenButton({Label5, Label6, Label7});  // Tab reaches the page shown, the arrows the others

    Details = new PartDetails(central, bold);
    connect(Details, &PartDetails::TitleEdited, this, [this] { TextTitle_KeyUp(); });
    connect(Details, &PartDetails::TitleTouched, this, [this] {
        if (!ListView1->SelectedRow()) ClearPartDetails();
    });
    connect(Details, &PartDetails::NudgeClicked, this,
            [this](CutPointTable::Boundary boundary, int direction, bool coarse) { Nudge(boundary, direction, coarse); });

    StatusPanel1 = new QLabel;
    StatusPanel2 = new QLabel;
    statusBar()->addWidget(StatusPanel1, 1);
    statusBar()->addWidget(StatusPanel2, 2);
    statusBar()->setSizeGripEnabled(false);

    setTool(1);
    // Puts the part entries in their waiting state. The toolbar does not exist yet at this point,
    // which is why ClearPartDetails tests for its buttons.
    ClearPartDetails();
}

QString CutterSelect::languagePath(const char* file) const {
    // LanguageDir, when set, takes the place of the standard folder. Either may come with or
    // without a closing slash; exactly one is added when it is missing.
    QString dir = LanguageDir.isEmpty() ? CutterLanguageFolder() : LanguageDir;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir + QString::fromUtf8(file);
}

// The part of the start that can fail or show a message. It returns false when the language file
// could not be loaded; the user has been told by then and the program's end requested, so the
// caller should go no further.
bool CutterSelect::Load() {
    LocateSettingsFile(kCutterSettingsFile);
    FixWindowSize(this, 10860, 8340);
    const StartupLanguage choice = ChooseStartupLanguage(SettingsPath);
    const CutterLanguage& chosen = LanguageOfFile(choice.file);
    const CutterLanguage* inUse = LoadCutterLanguage(chosen);
    if (!inUse) return false;
    // Stored only once its file has loaded, as the Language menu does; a refused file leaves
    // English in use, and the settings say so.
    if (choice.storeEnglish || inUse != &chosen) (void)WriteIniString(SettingsPath, "Lang", "Val", inUse->value);
    // Told only after the language has loaded, so that the message appears in it.
    if (!SettingsUnusableFolder.empty())
        message(IconWarning, Text(kCutterSettingsElsewhere)
                                 .arg(QString::fromStdString(SettingsUnusableFolder), QString::fromStdString(SettingsFolder)));
    PicTag->LoadGenres();
    HideSelectionOverlay();
    Geometry.Reset();
    Editor->Reset();
    FileOpen = false;
    RebuildPartsList();
    syncScene();
    return true;
}

// Ends in one of three ways. A file that can't be read gives a critical message, a request to end
// the program and null. A wrong line count gives a warning and the English entry. Otherwise the
// given language comes back. In the last two cases the captions have already been renewed when it
// returns.
const CutterLanguage* CutterSelect::LoadCutterLanguage(const CutterLanguage& language) {
    const QString path = languagePath(language.file);
    const LanguageLoad load = LoadLanguageFile(path, kCutterEnglishTexts);
    if (load == LanguageLoad::Missing || load == LanguageLoad::Unreadable || load == LanguageLoad::TooLarge) {
        message(IconCritical, LanguageFileMissingText(load, path));
        EndProgram(1);
        return nullptr;
    }
    // A line missing or added would shift every caption after it: English instead, and why.
    const CutterLanguage& inUse = load == LanguageLoad::WrongLineCount ? kCutterLanguages[0] : language;
    // Qt's own texts follow the language really in use, which after a wrong line count is English
    // and not the one asked for.
    UseQtTexts(QString::fromLatin1(inUse.qtTexts));
    if (load == LanguageLoad::WrongLineCount)
        message(IconWarning, LineCountMessage(kCutterEnglishTexts[kCutterLineCountWrong], path, kCutterLanguageIds));
    applyCaptions();
    return &inUse;
}

void CutterSelect::TellKeptRecordings(const temp::KeptRecordings& kept) {
    auto q = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    // The two lists are told separately: files that were kept and files that stayed behind can
    // both be present, and then two messages appear.
    if (!kept.files.empty()) message(IconInformation, Text(kCutterRecordingsKept).arg(q(kept.folder)));
    if (!kept.stayed.empty()) {
        // Without a folder, the wanted one is named instead. The folder of the first file left
        // behind stands for all of them in the message.
        QString text = Text(kCutterRecordingsStayed).arg(q(kept.folder.empty() ? kept.wanted : kept.folder),
                                                         q(kept.stayed.front().parent_path()));
        if (!kept.why.empty()) text += QStringLiteral("\n") + QString::fromStdString(kept.why);
        message(IconWarning, text);
    }
}

void CutterSelect::TellUnfinishedTagSaves(const std::vector<temp::UnfinishedWriteBack>& unfinished) {
    auto q = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    for (const temp::UnfinishedWriteBack& u : unfinished)
        message(IconWarning, Text(kCutterUnfinishedTagSave).arg(q(u.file), QString::fromStdString(u.why), q(u.copy)));
}

// The result says whether a language was loaded, not whether the choice was stored: a failed write
// is reported and still returns true.
bool CutterSelect::LanguageEntry_Click(int row) {
    if (row < 0 || row >= int(kCutterLanguages.size())) return false;
    const CutterLanguage* inUse = LoadCutterLanguage(kCutterLanguages[std::size_t(row)]);
    if (!inUse) return false;
    // Told in the language just loaded; the language stays in force for this session.
    if (!WriteIniString(SettingsPath, "Lang", "Val", inUse->value))
        message(IconWarning, SettingsNotSavedText(SettingsPath));
    return true;
}

// Gives the whole window its texts in the current language, pairing each menu, action and button
// with a line number of the language file. A control with a translated text must be renewed here,
// or it keeps the old language after a switch.
void CutterSelect::applyCaptions() {
    const std::pair<QMenu*, int> menus[] = {{Fichier, 0},     {ControlAudio, 8}, {MenuCutPoint, 14}, {popup1, 16},
                                            {OutputMenu, 24}, {Language, 30},    {infos, 31}};
    for (const auto& [m, id] : menus) m->setTitle(Text(id));
    const std::pair<QAction*, int> actions[] = {
        {OpenAudioFile, 1},  {CloseAudioFile, 2},    {SaveAllParts, 3},       {ExtractAudioFromAvi, 4},
        {JoinerF, 6},        {Quitter, 7},           {PlayPiste, 9},          {EnPause, 10},
        {Stoplecture, 11},   {Rew1Sec, 12},          {Fwd1Sec, 13},           {SetCutPoint, 15},
        {PlaythisPart, 17},  {DeleteEntryCutPoint, 18}, {SavePartMP3, 19},    {SavePartOgg, 20},
        {SavePartWMA, 21},   {SavePartWav, 22},      {Saveselec, 23},         {SelecMP3, 25},
        {selecOgg, 26},      {SelecWma, 27},         {SelecWav, 28},          {SelecFormatConfig, 29},
        {Help, 32},          {Homepage, 33},         {about, 36}};
    for (const auto& [a, id] : actions) a->setText(Text(id));
    if (Buttons[1]) {
        // Pairs of button number and text number; {10, 9} gives the Play button text 9, the same
        // one as the Play menu entry. Buttons 17 and 18 are not listed and keep the texts
        // buildToolbar gave them.
        const std::pair<int, int> tips[] = {{1, 1}, {2, 37}, {4, 38}, {5, 39}, {6, 40}, {8, 41},
                                            {10, 9}, {11, 10}, {12, 11}, {14, 43}, {15, 44}};
        // The text too: it is what an assistive tool reads for a picture-only button.
        for (const auto& [b, id] : tips) {
            Buttons[std::size_t(b)]->setText(Text(id));
            Buttons[std::size_t(b)]->setToolTip(Text(id));
        }
    }
    Image20->setToolTip(Text(65));
    Image13->setToolTip(Text(45));
    Image21->setToolTip(Text(42));
    FitLabelText(Label8, Text(48));
    Label5->setText(Text(49));
    Label6->setText(Text(50));
    Label7->setText(Text(51));
    ListView1->ApplyCaptions();
    Details->ApplyCaptions();
    PicTag->ApplyCaptions();
    Scene.moveTip = Text(kTextMoveCutPoint);
    Scene.deleteTip = Text(kTextDeleteCutPoint);
    Picture1->setAccessibleName(Text(kTextWaveform));
    MonScroll->setAccessibleName(Text(kTextWaveform));
    // The label joins a caption and a value, so it is composed anew instead of just being given a
    // text.
    setDurationLabel();
    // The progress window exists only during a job, and needs the new texts only then.
    if (Form2) {
        Form2->setWindowTitle(Text(114));
        Form2->ProgressBar1->setAccessibleName(Text(114));
        Form2->Command1->setText(Text(91));
    }
    // Listeners renew their own captions in this signal, the transport's picture buttons among
    // them. It must come before NamePictureButtons, which would otherwise name those buttons from
    // their previous texts.
    emit CaptionsApplied();
    NamePictureButtons(this);
    PicOutput->ApplyCaptions();
}

int CutterSelect::message(int icon, const QString& text, int buttons) {
    // A hook, when set, replaces the box altogether, and its return value is passed on unchanged.
    // It has to be a QMessageBox button value, as AskYes compares it with Yes.
    if (MessageBox) return MessageBox(icon, text, buttons);
    QMessageBox box(this);
    box.setWindowTitle(QString::fromLatin1(kTitle));
    box.setText(text);
    box.setIcon(icon == IconInformation ? QMessageBox::Information
                : icon == IconWarning   ? QMessageBox::Warning
                : icon == IconCritical  ? QMessageBox::Critical
                                        : QMessageBox::NoIcon);
    box.setStandardButtons(buttons == ButtonsYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    return box.exec();
}

void CutterSelect::SetToolbarCommand(int index, std::function<void()> command) {
    // A number outside 1 to 18, or one that belongs to a separator, is ignored.
    if (index < 1 || index > 18 || !Buttons[std::size_t(index)]) return;
    commands_[std::size_t(index)] = std::move(command);
    // The part buttons follow the part selection; the others are ready at once.
    if (index != 14 && index != 15) Buttons[std::size_t(index)]->setEnabled(bool(commands_[std::size_t(index)]));
}

void CutterSelect::SetJoinerCommand(std::function<void()> open) {
    // The toolbar takes a copy first, because the next line moves `open` away. Call this once: a
    // second call would replace the toolbar's command but add another connection to the menu
    // entry.
    SetToolbarCommand(18, open);
    connect(JoinerF, &QAction::triggered, this, std::move(open));
}

// Reads the stored format without regard to case, so "ogg" gives "OGG". A missing or unknown value
// gives MP3, so callers always get one of the four names.
QString CutterSelect::OutputFormat() const {
    const QString f = Q(ReadIniString(SettingsPath, "OutPutCut", "Format")).toUpper();
    for (const char* known : {"MP3", "OGG", "WMA", "WAV"})
        if (f == QLatin1String(known)) return f;
    return QStringLiteral("MP3");
}

// ---- document -------------------------------------------------------------------------

void CutterSelect::setJobRunning(bool running) {
    // Jobs pump events while they run, so without this lock a click could start something else in
    // the middle. The toolbar sits on the central widget and is locked with it; the progress
    // window is separate and stays usable.
    centralWidget()->setEnabled(!running);
    menuBar()->setEnabled(!running);
}

void CutterSelect::beginJob(bool withProgress) {
    setJobRunning(true);
    if (!withProgress) return;
    // A progress window still there is used again. endJob clears the pointer, so normally each job
    // gets a new one.
    if (!Form2) {
        Form2 = new ProgressDialog(KeepRunning, this);
        // Closing the progress window must not delete it: Form2 still points to it and the running
        // job goes on writing to it. endJob disposes of it.
        Form2->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    Form2->SetPercent(0.001);
    Form2->show();
}

// Also ends jobs begun without a progress window. It clears the status line, so a text meant to
// remain after a job has to be set after this call.
void CutterSelect::endJob() {
    if (Form2) {
        Form2->SetPercent(0.001);
        Form2->hide();
        // Deleted from the event loop, because one of its own events may still be in progress
        // further up the stack. Form2 is cleared at once, so later progress reports find no
        // window.
        Form2->deleteLater();
        Form2 = nullptr;
    }
    setJobRunning(false);
    StatusPanel1->clear();
}

void CutterSelect::setDurationLabel() {
    const int64_t ms = SamplesToMilliseconds(Document.TotalSamples(), Document.FileSampleRate());
    // Without an open file the duration is shown as zero, whatever the document reports; callers
    // set FileOpen first.
    FitLabelText(Label3, Text(46) + QStringLiteral(" : ") + Q(MillisecondsToTimeText(FileOpen ? ms : 0)));
}

void CutterSelect::OpenAudioFile_Click() {
    if (Loading) return;
    const QString filter = Text(70) +
                           QStringLiteral(" (*.wav *.WAV *.mp3 *.MP3 *.ogg *.OGG *.wma *.WMA *.avi *.AVI *.flac *.FLAC "
                                          "*.m4a *.M4A *.aac *.AAC *.ape *.APE *.mpc *.MPC *.ac3 *.AC3);;* (*)");
    const QString path = QFileDialog::getOpenFileName(this, Text(1) + QStringLiteral(" :"), QString(), filter);
    // Leaving the chooser without a file keeps the current document; it is closed only once a new
    // path is known.
    if (path.isEmpty()) return;
    CloseAudioFile_Click();
    HideSelectionOverlay();
    FitLabelText(Label1, QFileInfo(path).fileName());
    Ouvre(path);
}

// Opens a file from start to finish: stops its users, closes the old document, locks the window,
// decodes with progress, then either draws the sound or closes everything again. It blocks until
// the decode ends, but events are handled throughout, so Loading guards against a second open or a
// close in the middle.
void CutterSelect::Ouvre(const QString& path) {
    if (Loading) return;
    if (BeforeDocumentChange) BeforeDocumentChange();
    if (FileOpen) CloseAudioFile_Click();
    // Raised before the progress window appears and before the first events are pumped. Set later,
    // it would undo a Cancel pressed in between.
    KeepRunning = true;
    beginJob();
    Form2->SetText(Text(74) + QStringLiteral("0 %"));
    // Lets the progress window and the locked controls be painted before decoding keeps the thread
    // busy.
    QCoreApplication::processEvents();

    FileOpen = true;
    // Both flags are true during the decode: FileOpen alone would make the window look ready, and
    // Loading turns away the handlers that events may call meanwhile.
    Loading = true;
    FitLabelText(Label1, QFileInfo(path).fileName());
    Label2->setText(QStringLiteral("00:00.00"));
    Cuts.Reset();
    Editor->Deselect();
    ClearPartDetails();
    RebuildPartsList();
    syncScene();
    PicTag->ShowTagsOf(path);
    StatusPanel1->setText(Text(72));

    OpenProgress progress([this](int percent) {
        const QString pct = QString::number(percent) + QStringLiteral(" %");
        if (Form2) {
            Form2->SetPercent(percent);
            Form2->SetText(Text(74) + pct);
        }
        StatusPanel1->setText(Text(72) + pct);
        // Keeps the window responsive during the decode. A Cancel or a close is handled here,
        // clears KeepRunning, and so reaches the decoder.
        QCoreApplication::processEvents();
    });
    const OpenStatus status = Document.Open(path.toStdString(), &progress);
    // Fetched now, because the failure path closes the document that the error text is read from.
    const QString why = OpenReason(status, Document.LastError());

    endJob();
    // Must be cleared before both ways out: CloseAudioFile_Click returns at once while Loading is
    // set, and syncScene reports no open file to the picture.
    Loading = false;
    KeepRunning = false;

    if (status != OpenStatus::Opened) {
        // Nothing stays open under the new name. (A Cancel during the decode returns Opened: the
        // beginning decoded so far is the document.)
        CloseAudioFile_Click();
        // The user asked for the cancel, so it gets no error message.
        if (status != OpenStatus::Cancelled)
            message(IconCritical, Text(73) + QStringLiteral("\n\n") + QFileInfo(path).fileName() +
                                      QStringLiteral("\n") + why);
        return;
    }
    FitLabelText(Label4, Q(Document.FormatString()));
    setDurationLabel();
    Geometry.SetCursorX(0);
    DrawWaveform();
}

// Like Ouvre, for a recording: progress goes to the status line, and the tags page is not filled.
// The cuts, zoom and selection need no resetting here, since the close has just done that.
void CutterSelect::OuvreRecordedAudio(const QString& file) {
    if (Loading) return;
    QCoreApplication::processEvents();
    CloseAudioFile_Click();
    KeepRunning = true;
    FileOpen = true;
    Loading = true;
    FitLabelText(Label1, QFileInfo(file).fileName());
    Label2->setText(QStringLiteral("00:00.00"));
    syncScene();
    beginJob(false);  // a recording shows its progress on the status line only
    // A local class can't capture the window as a lambda does, so it carries a pointer, which must
    // be set before the open starts reporting.
    struct StatusOnly : OpenObserver {
        CutterSelect* w;
        void Progress(int percent) override {
            w->StatusPanel1->setText(Text(72) + QString::number(percent) + QStringLiteral(" %"));
            QCoreApplication::processEvents();
        }
    } progress;
    progress.w = this;
    const OpenStatus status = Document.OpenRecording(file.toStdString(), &progress);
    const QString why = OpenReason(status, Document.LastError());
    endJob();
    Loading = false;
    KeepRunning = false;
    if (status != OpenStatus::Opened) {
        CloseAudioFile_Click();
        message(IconCritical, Text(73) + QStringLiteral("\n\n") + why);
        return;
    }
    FitLabelText(Label4, Q(Document.FormatString()));
    setDurationLabel();
    DrawWaveform();
}

// Returns the window to its empty state. It also runs with nothing open, before a new file and
// after a failed open, so each step has to work on a window that is already empty. During a decode
// it does nothing.
void CutterSelect::CloseAudioFile_Click() {
    if (Loading) return;
    // Before Document.Close, so that playback stops while the sound it reads is still there.
    if (BeforeDocumentChange) BeforeDocumentChange();
    Label2->setText(QStringLiteral("00:00.00"));
    // Cleared ahead of the steps below: the duration label, the parts list and the scene all read
    // it to decide what to show.
    FileOpen = false;
    Editor->ForgetPart();
    Document.Close();
    Cuts.Reset();
    setDurationLabel();
    ClearPartDetails();
    Editor->Reset();
    Geometry.Reset();
    syncZoomButtons();
    MonScroll->setRange(1, 1);
    MonScroll->setValue(1);
    Scene.tipVisible = false;
    RebuildPartsList();
    FitLabelText(Label1, QString());
    FitLabelText(Label4, QString());
    syncScene();
}

// ---- view ---------------------------------------------------------------------------------

void CutterSelect::syncScene() {
    // Copies what the picture needs from the document. Call it after a change to Document,
    // FileOpen or Loading, or the picture goes on drawing from the old values.
    Scene.peaks = &Document.Peaks();
    Scene.totalSamples = Document.TotalSamples();
    Scene.sampleRate = Document.FileSampleRate();
    // The picture treats a file that is still decoding as none.
    Scene.fileOpen = FileOpen && !Loading;
    Picture1->update();
}

void CutterSelect::syncZoomButtons() {
    // The zoom buttons are made together, so testing one is enough to know whether the toolbar
    // exists.
    if (!Buttons[4]) return;
    Buttons[4]->setEnabled(Geometry.ZoomInEnabled());
    Buttons[5]->setEnabled(Geometry.ZoomOutEnabled());
    Buttons[6]->setEnabled(Geometry.OneToOneEnabled());
}

void CutterSelect::HideSelectionOverlay() {
    Geometry.HideOverlay();
    Picture1->update();
}

void CutterSelect::DrawWaveform() {
    // Starts from a hidden overlay and puts it back only where it has a meaning: an open file with
    // peaks, a selected part and at least one cut point.
    Geometry.HideOverlay();
    Scene.cursorCopyVisible = false;
    if (FileOpen && Document.Peaks().size() > 1 && Editor->PartSelected() && Cuts.Count() > 0) {
        Geometry.PlaceOverlay(Cuts, Editor->SelectedPart(), Document.TotalSamples());
        Scene.cursorCopyX = Geometry.CursorX();
        Scene.cursorCopyVisible = true;
    }
    // The list is rebuilt at the end, so no row stays selected.
    RebuildPartsList();
    syncScene();
}

void CutterSelect::placeCursor(double x) {
    Geometry.SetCursorX(x);
    // The time comes from the sample under x, not from x itself. At x = 5,220 of a width of
    // 10,440, with 882,000 samples at 44,100 Hz, the sample is 441,000 and the label shows ten
    // seconds.
    Label2->setText(Q(SampleToTimeText(CutPointTable::SampleAtX(x, Geometry.Width(), Document.TotalSamples()),
                                       Document.FileSampleRate())));
}

// The cursor, its time and its copy on the overlay go to x; playback hears of it.
void CutterSelect::showCursorAt(double x, bool copyVisible) {
    placeCursor(x);
    Scene.cursorCopyX = x;
    Scene.cursorCopyVisible = copyVisible;
    Picture1->update();
    // This is how a move by hand makes playback seek. Side's ShowPlayingAt sets the cursor without
    // coming through here, otherwise each step of playing would come back as a seek.
    if (CursorMoved) CursorMoved(x);
}

void CutterSelect::MovePlayCursor(double x) {
    // Asked before the overlay is hidden, since hiding it could change the answer.
    const bool wasInside = Geometry.OverlayHolds(x);
    Geometry.HideOverlay();
    showCursorAt(x, wasInside);
}

void CutterSelect::CursorHandlePressed() { Editor->CursorHandlePressed(); }

void CutterSelect::CursorHandleMoved(double x) { Editor->CursorHandleMoved(x); }

void CutterSelect::CursorHandleReleased() { Editor->CursorHandleReleased(); }


// Changes just the two pictures: mode 1 highlights the arrow, mode 2 the cutter. Editor does the
// choosing and calls this through EditorHost::ShowTool.
void CutterSelect::setTool(int mode) {
    Image20->setIcon(ToolIcon(false, mode == 1));
    Image13->setIcon(ToolIcon(true, mode == 2));
}

void CutterSelect::Image20_Click() { Editor->ChooseTool(CutPointEditor::ArrowTool); }

void CutterSelect::Image13_Click() { Editor->ChooseTool(CutPointEditor::CutterTool); }

void CutterSelect::MonScroll_Change(int value) { Editor->Scrolled(value); }

// The one place where toolbar numbers become actions. Menu entries such as Play come here too,
// through CutterSide, so a command behaves the same from either. Afterwards the zoom buttons, the
// scroll bar and the picture are brought in line with the geometry.
void CutterSelect::ToolbarCommand(int index) {
    switch (index) {
    case 1: OpenAudioFile_Click(); break;
    case 2: CloseAudioFile_Click(); break;
    case 4:
        // When the editor reports false, the refresh at the end is skipped as well.
        if (!Editor->ZoomIn()) return;
        break;
    case 5:
        if (!Editor->ZoomOut()) return;
        break;
    case 6:
        if (!Editor->OneToOne()) return;
        break;
    case 8: SetCutPoint_Click(); break;
    default:
        // Playing, saving, the recorder and the joiner: their commands are set from outside this file.
        if (index >= 1 && index <= 18 && commands_[std::size_t(index)]) commands_[std::size_t(index)]();
        break;
    }
    syncZoomButtons();
    // If this changes the value, the bar's signal reaches the editor as Scrolled before the next
    // line runs.
    MonScroll->setValue(Geometry.ScrollValue());
    Picture1->update();
}

void CutterSelect::SetCutPoint_Click() { Editor->SetCutPointAtCursor(); }

void CutterSelect::DeleteEntryCutPoint_Click() { Editor->DeleteSelectedCutPoint(); }

void CutterSelect::Image21_Click() { Editor->DeleteAllCutPoints(); }

void CutterSelect::ExtractAudioFromAvi_Click() {
    // Without the hook that SetAviExtraction sets, there would be nothing to do with the chosen
    // paths, so no chooser is shown.
    if (!ExtractAviAudio) return;
    const QString avi = QFileDialog::getOpenFileName(this, Text(67), QString(), Text(68) + QStringLiteral(" (*.avi *.AVI)"));
    if (avi.isEmpty()) return;
    // The lower-case format serves as the proposed extension and as the chooser's filter: with OGG
    // stored, film.avi proposes film.ogg under *.ogg.
    const QString fmt = OutputFormat().toLower();
    const QString out = QFileDialog::getSaveFileName(this, Text(69), ProposedAviOutputName(avi, fmt),
                                                     Text(70) + QStringLiteral(" (*.") + fmt + QStringLiteral(")"));
    if (out.isEmpty()) return;
    ExtractAviAudio(avi, out);
}

void CutterSelect::Homepage_Click() {
    // The address comes from a language file: only a web address is handed to the browser.
    const QUrl url(Text(76).trimmed());
    // QUrl keeps the scheme in lower case, so an address written with HTTP passes this comparison
    // too.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        (void)ShellOpen(url.toString());
}

// ---- pointer -------------------------------------------------------------------------------

void CutterSelect::PicturePressed(Qt::MouseButton button, double x, double y) { Editor->PicturePressed(button, x, y); }

// The pointer and key methods here hold no logic of their own: Editor decides by the current tool
// and selection, then changes the window through EditorHost.
void CutterSelect::OverlayPressed(Qt::MouseButton button, double x) { Editor->OverlayPressed(button, x); }

void CutterSelect::PictureDoubleClicked() { Editor->PictureDoubleClicked(); }

void CutterSelect::PictureMoved(double y) { Editor->PictureMoved(y); }

void CutterSelect::HandlePressed(Qt::MouseButton button, int32_t sample, bool inOverlay) {
    Editor->HandlePressed(button, sample, inOverlay);
}

void CutterSelect::HandleMoved(double x) { Editor->HandleMoved(x); }

void CutterSelect::HandleReleased() { Editor->HandleReleased(); }

void CutterSelect::ArrowKey(int key) { Editor->ArrowKey(key); }

// ---- parts list and details ------------------------------------------------------------------

void CutterSelect::RebuildPartsList() {
    // The rows are computed from the document's length and rate, so without a file the list is
    // just emptied.
    if (!FileOpen) {
        ListView1->clear();
        return;
    }
    ListView1->ShowRows(Cuts.Rows(Document.TotalSamples(), Document.FileSampleRate()));
}

// Shows a part everywhere at once: overlay, list, cursor copy and details. Part 0 is the first and
// -1 stands for the last, the numbering ListView1_Click uses.
void CutterSelect::showPart(int part) {
    Geometry.PlaceOverlay(Cuts, part, Document.TotalSamples());
    // Before the details, which are read from the list's current row; in the other order they
    // would show the part selected previously.
    ListView1->SelectPartRow(part);
    Scene.cursorCopyX = Geometry.CursorX();
    Scene.cursorCopyVisible = true;
    ShowSelectedPartDetails();
    EnablePartEditors(part == 0, part == -1);
    Picture1->update();
}

void CutterSelect::ShowSelectedPartDetails() {
    QTreeWidgetItem* item = ListView1->currentItem();
    if (!item) return;
    // Columns 0 to 4 are the visible texts. Column 5 is left out: TextTitle_KeyUp uses its number
    // to find the part in Cuts.
    Details->Show({item->text(0), item->text(1), item->text(2), item->text(3), item->text(4)});
}

void CutterSelect::EnablePartEditors(bool first, bool last) {
    Details->EnableEditors(first, last);
    SetPartMenusEnabled(true);
    // A selected part is not enough for these two: they stay disabled until saving and playing
    // have given them a command.
    for (int b : {14, 15}) Buttons[std::size_t(b)]->setEnabled(bool(commands_[std::size_t(b)]));
}

void CutterSelect::ClearPartDetails() {
    Details->Clear();
    // No row stays highlighted once the details it would show are cleared.
    ListView1->ClearSelectedRow();
    SetPartMenusEnabled(false);
    // buildControls calls this before the toolbar exists. Both buttons come from the same loop in
    // buildToolbar, so one test serves for both.
    if (Buttons[14]) {
        Buttons[14]->setEnabled(false);
        Buttons[15]->setEnabled(false);
    }
}

std::array<QAction*, 7> CutterSelect::partMenuEntries() const {
    // An entry that needs a selected part belongs in this list; left out, it would stay enabled
    // with no part to act on.
    return {PlaythisPart, DeleteEntryCutPoint, SavePartMP3, SavePartOgg, SavePartWMA, SavePartWav, Saveselec};
}

void CutterSelect::SetPartMenusEnabled(bool enabled) {
    for (QAction* a : partMenuEntries()) a->setEnabled(enabled);
}

void CutterSelect::ListView1_Click(int button) {
    if (Loading) return;
    QTreeWidgetItem* item = ListView1->SelectedRow();
    if (!item) return;
    const int index = ListView1->indexOfTopLevelItem(item);
    // The last row is passed as -1. With four rows, row 2 gives 2 and row 3 gives -1; a single row
    // gives -1 as well.
    Editor->ChoosePart(index == ListView1->topLevelItemCount() - 1 ? -1 : index);
    // Opened after the part is chosen, so the menu acts on the row under the pointer and not on
    // the earlier selection.
    if (button == 2) popup1->popup(QCursor::pos());
}

void CutterSelect::TextTitle_KeyUp() {
    QTreeWidgetItem* item = ListView1->SelectedRow();
    if (!item) {
        ClearPartDetails();
        return;
    }
    // The title is kept twice, in the row's text and in Cuts, and both are updated here: the list
    // is rebuilt from Cuts, so a title written only to the row would be lost at the next rebuild.
    item->setText(4, Details->Title());
    (void)Cuts.SetTitle(item->text(5).toLongLong(), Details->Title().toStdString());
}

// Moves one boundary of the selected part by a step that depends on the sample rate, then
// refreshes just what that touches. Without an open file or a selected row it clears the details
// instead.
void CutterSelect::Nudge(CutPointTable::Boundary boundary, int direction, bool coarse) {
    QTreeWidgetItem* item = ListView1->SelectedRow();
    if (!FileOpen || Loading || !item) {
        ClearPartDetails();
        return;
    }
    const int32_t rate = Document.FileSampleRate();
    const int32_t step = coarse ? CutPointTable::CoarseStep(rate) : CutPointTable::FineStep(rate);
    // Cuts counts rows from 1 here, the list from 0: the top row is passed as 1.
    const int row = ListView1->indexOfTopLevelItem(item) + 1;
    const auto r = Cuts.Nudge(row, boundary, direction, step, Document.TotalSamples());
    // A move the cut table does not accept leaves the list, the details and the overlay as they
    // were.
    if (r.status != CutStatus::Ok) return;
    // The rows next to the moved cut point take their new texts; the selection stays.
    ListView1->UpdateRows(Cuts.Rows(Document.TotalSamples(), rate), r.index - 1, r.index);
    // `item` can still be used because UpdateRows keeps the existing rows; RebuildPartsList in its
    // place would leave no row selected.
    Details->ShowTimes(item->text(1), item->text(2), item->text(3));
    const bool shown = Geometry.OverlayVisible();
    Geometry.PlaceOverlay(Cuts, Editor->SelectedPart(), Document.TotalSamples());
    // PlaceOverlay also makes the overlay visible, so one that was hidden before the nudge is
    // hidden again.
    if (!shown) Geometry.HideOverlay();
    Picture1->update();
}

void CutterSelect::closeEvent(QCloseEvent* event) {
    // Closing while a file opens only cancels the open: the loop still runs inside this window.
    if (Loading) {
        // Ends the decode at its next look at the flag. The window stays open with what was
        // decoded, and the user has to close it once more.
        KeepRunning = false;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace pl::cutter
