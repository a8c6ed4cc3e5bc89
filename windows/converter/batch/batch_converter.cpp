#include "windows/converter/batch/batch_converter.h"
#include "windows/converter/batch/batch_window_link.h"
#include "windows/converter/batch/output_format_panel.h"
#include "windows/converter/batch/tag_tab.h"
#include "windows/shell/tageditor/tag_field_controls.h"
#include "windows/converter/shared/percent_bar_access.h"

#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "engine/shell/process.h"
#include "engine/shell/product.h"
#include "platform/text/rounding.h"
#include "engine/shell/settings_location.h"
#include "engine/shell/web_pages.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/tags/audio_tag.h"
#include "windows/shell/widgets/deb.h"
#include "windows/shell/widgets/language_menu.h"
#include "windows/shell/widgets/accessible_combo.h"
#include "windows/shell/widgets/control_text.h"
#include "windows/shell/widgets/settings_report.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <utility>
#include <QAction>
#include <QStatusBar>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>

namespace pl {

BatchConverter::BatchConverter(QWidget* parent) : QMainWindow(parent), LanguageDir(LanguageFolder()) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setObjectName(QStringLiteral("BatchConverter"));
    setCentralWidget(new QWidget(this));
    // The design size, never below the minimum size, centred on the screen.
    resize(TwipsToPixels(12045), TwipsToPixels(8400));
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());

    QMenuBar* bar = menuBar();
    file = bar->addMenu(QStringLiteral("File"));
    addfile = file->addAction(QStringLiteral("Add a file"));
    addfile->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    adddirectory = file->addAction(QStringLiteral("Add a directory"));
    adddirectory->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    mynew = file->addAction(QStringLiteral("new"));
    mynew->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    file->addSeparator();
    Quit = file->addAction(QStringLiteral("Close"));
    Quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    ActionMenu = bar->addMenu(QStringLiteral("Action"));
    ConvertAll = ActionMenu->addAction(QStringLiteral("Convert All"));
    ConvertAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    ConvertSlection = ActionMenu->addAction(QStringLiteral("Convert Selection"));
    ConvertSlection->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    ActionMenu->addSeparator();
    cancel = ActionMenu->addAction(QStringLiteral("Cancel"));
    // Ctrl+C stays copy (text boxes of the window take it); Cancel is one key further.
    cancel->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));

    Options = bar->addMenu(QStringLiteral("Option"));
    Languer = AddLanguageMenu(Options, LangueName, [this](int index) { LangueName_Click(index); });
    Options->addSeparator();
    acceptWma = Options->addAction(QStringLiteral("acceptWma"));
    acceptWma->setCheckable(true);
    QuickWindow = Options->addAction(QStringLiteral("Quick converter"));
    QuickWindow->setObjectName(QStringLiteral("QuickWindow"));
    QuickWindow->setVisible(false);  // shown once something opens the quick window
    connect(QuickWindow, &QAction::triggered, this, [this] {
        if (Converting != -1 && OpenQuickWindow) OpenQuickWindow();
    });

    Informations = bar->addMenu(QStringLiteral("Information"));
    aide = Informations->addAction(QStringLiteral("Help"));
    Informations->addSeparator();
    Homepage = Informations->addAction(QStringLiteral("Homepage"));
    about = Informations->addAction(QStringLiteral("About"));
    about->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));

    // Names in the object tree, by which scripts and tests find the menus.
    const std::pair<QObject*, const char*> named[] = {
        {file, "file"},       {adddirectory, "adddirectory"}, {Quit, "Quit"},           {ConvertAll, "ConvertAll"},
        {cancel, "cancel"},   {ConvertSlection, "ConvertSlection"}, {Languer, "Languer"}, {acceptWma, "acceptWma"},
        {aide, "aide"},       {Homepage, "Homepage"},         {about, "about"}};
    for (const auto& [item, name] : named) item->setObjectName(QLatin1String(name));

    connect(Quit, &QAction::triggered, this, &BatchConverter::Quit_Click);
    BuildBatchControls();
    AttachTagTab();
    ChainTabOrder();
    ConnectMenus();
    NameControls();
    HelpFile = QString::fromStdString((ProgramFolder() / "Quenmark.html").string());
}

void BatchConverter::AttachTagTab() {
    TagTab2 = new batch::TagTab(Picture2);
    Picture2->layout()->addWidget(TagTab2);
    HideTagInMemory = [this] { TagTab2->HideMemory(); };
    LoadTagFields = [this](const QString& path) { TagTab2->NodeClicked(path.toStdString()); };
    connect(SSTab1, &QTabWidget::currentChanged, this, &BatchConverter::SSTab1_Click);
}

void BatchConverter::ChainTabOrder() {
    // Tab goes as the window reads: the tree on the left, then the tab strip and the page shown
    // under it, top to bottom and left to right within a row. The strip is chained by its tab
    // bar: chained by itself, Qt would put the next control after the last one inside it. The
    // strip itself is no stop: as the tab bar's stand-in it would send Tab past the tree.
    SSTab1->setFocusPolicy(Qt::NoFocus);
    std::vector<QWidget*> order = {
        TreeView1, SSTab1->tabBar(),
        // The conversion page.
        Text1, Command1, Combo1, FormatPanel->Text2, FormatPanel->Combo2, FormatPanel->Combo3, FormatPanel->Combo4,
        FormatPanel->Combo5, FormatPanel->Command2, Check1, Check2, Image7, Image1, ListView1};
    // The tag page: its toolbar's commands, the version pair above the fields, Save.
    for (QWidget* w : TagTab2->TabStops()) order.push_back(w);
    pl::ChainTabOrder(order);
}

void BatchConverter::SSTab1_Click(int index) {
    if (index == 0)
        TagTab2->Deselected();
    else
        TagTab2->Selected(NodeFor(CurrentNodeKey) ? CurrentNodeKey : std::string());
}

void BatchConverter::SetQuickWindowCommand(std::function<void()> open) {
    OpenQuickWindow = std::move(open);
    QuickWindow->setVisible(true);
}

settings::SettingsFile BatchConverter::Settings() const { return settings::SettingsFile(SettingsPath); }

void BatchConverter::Load() {
    SetMinWindowSize(this, 9195, 8400);
    setWindowTitle(QStringLiteral("%1! V%2.%3").arg(QString::fromLatin1(kProductName)).arg(kVersionMajor).arg(kVersionMinor));
    FillLanguageMenu(Languer, LangueName, LanguageDir, [this](int index) { LangueName_Click(index); });
    SetMenuIcons();
    OpenFileDir = QString::fromStdString(Settings().Read(settings::key::OpenFileInitDir));
    // The key is written before the language is chosen; the question waits for the language.
    const bool firstLaunch = settings::TakeFirstLaunch(Settings());
    // Closed without a choice: the catalogue's fallback, not written, so the chooser shows again
    // at the next start.
    ChooseLanguageAtLoad(Settings(), LanguageDir, LangueName,
                         {std::string(settings::Find(settings::key::Language)->fallback), false}, this,
                         [this](const QString& path) { return ApplyLanguage(path); });
    AudioInformation = std::make_unique<tags::AudioTag>();
    NewList();
    LoadSettings();
    AudioInformation->TagVersion = 1;
    if (firstLaunch) AskFirstLaunchPage();
}

void BatchConverter::AskFirstLaunchPage() {
    const QString page = SetupPageAddress();
    if (AskFirstLaunch)
        AskFirstLaunch(page);
    else
        AskToOpenPageLater(this, page);
}

void BatchConverter::LangueName_Click(int index) {
    ChooseLanguageItem(Settings(), LangueName, index, [this](const QString& path) { return ApplyLanguage(path); }, this);
}

bool BatchConverter::ApplyLanguage(const QString& path) {
    bool refused = false;
    if (!LoadLanguageFileOrEnd(path, this, &refused)) return true;
    ApplyCaptions();
    return !refused;
}

void BatchConverter::ApplyCaptions() {
    cancel->setText(Lang(22));
    ConvertAll->setText(Lang(23));
    acceptWma->setText(Lang(6));
    file->setTitle(Lang(0));
    addfile->setText(Lang(1));
    adddirectory->setText(Lang(55));
    mynew->setText(Lang(12));
    Quit->setText(Lang(2));
    Options->setTitle(Lang(3));
    Languer->setTitle(Lang(4));
    Homepage->setText(Lang(8));
    about->setText(Lang(9));
    aide->setText(Lang(49));
    Informations->setTitle(Lang(7));
    ConvertSlection->setText(Lang(64));
    ActionMenu->setTitle(Lang(67));
    SSTab1->setTabText(0, Lang(19));
    SSTab1->setTabText(1, Lang(5));
    Label31->setText(Lang(10));
    Label11->setText(Lang(13));
    Label26->setText(Lang(19));
    Label7->setText(Lang(17));

    // Toolbar buttons 1, 2, 3, 6, 8 and 5 (index 0 is button 1).
    for (const auto& [button, id] : {std::pair{1, 12}, {2, 1}, {3, 55}, {6, 22}, {8, 7}, {5, 23}})
        Toolbar1Buttons[std::size_t(button - 1)]->setText(Lang(id));
    Check1->setText(Lang(14));
    Label5->setText(Lang(15));
    Label6->setText(Lang(16));
    Label1->setText(Lang(58));
    Label2->setText(Lang(11));
    Label32->setText(Lang(0) + QLatin1Char(':'));
    Label27->setText(Lang(60));
    Check2->setText(Lang(56));
    Label28->setText(Lang(57));
    removefromlist->setText(Lang(25));
    convertnoww->setText(Lang(64));
    SetPictureButtonText(Image1, Lang(63));
    OpenDirectory->setText(Lang(72));
    ListView1->setHeaderLabels({Lang(61), Lang(26), Lang(74), Lang(73)});
    QuickWindow->setText(Lang(kLineQuickConverter));
    TagTab2->ApplyCaptions();
    NameControls();
    // What is already shown says it again in the new language.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) ShowRowReason(ListView1->topLevelItem(i));
    lastReason_.retranslate();
}

void BatchConverter::NameControls() {
    // What assistive tools read for the controls whose own text says little: the caption of
    // their row or panel.
    Text1->setAccessibleName(Label5->text());
    Command1->setAccessibleName(Lang(18));
    NameCombo(Combo1, Label6->text());
    // The list's clear icon keeps its tip, but is not read as the file's cancel icon.
    Image7->setAccessibleName(Lang(kLineClearList));
    Image7->setAccessibleDescription(Lang(kLineClearList));  // else its tip would be read after it
    FormatPanel->NameControls(Label7->text());
    TreeView1->setAccessibleName(Label31->text());
    // The list is not named like its page: it holds the files of the conversion.
    QString files = Lang(11).trimmed();
    while (files.endsWith(QLatin1Char(':'))) files = files.chopped(1).trimmed();
    ListView1->setAccessibleName(Lang(kLangReasonDetail).arg(Label26->text(), files));
    NamePercentBar(mpb, Lang(74));  // "Progress"
}

void BatchConverter::LoadSettings() {
    const settings::SettingsFile s = Settings();
    const bool wma = settings::ReadWmaSupport(s);
    acceptWma->setChecked(wma);
    FileWenc2->WMASupport(wma);
    // The levels and the AAC settings are in force from the start, whatever format
    // comes back; the chosen format's loader below reads its own section again.
    Levels.apeCompressionLevel = settings::ReadApeLevel(s);
    Levels.flacCompressionLevel = settings::ReadFlacLevel(s);
    if (auto mpc = settings::ReadMpcQuality(s)) Levels.mpcQuality = mpc->quality;
    Aac = settings::ReadAac(s);
    Text1->setText(QString::fromStdString(settings::ReadOutputPath(s)));
    const std::string mode = s.Read(settings::key::Modepath);
    if (!mode.empty()) Check1->setChecked(mode == "TRUE");
    FormatPanel->Init(wma, s.Read(settings::key::Format));
    CloseStartPicture();
}

void BatchConverter::Quit_Click() {
    if (Converting != -1) close();
}

void BatchConverter::closeEvent(QCloseEvent* event) {
    // Written on every close request, also on one refused during a conversion.
    const settings::SettingsFile s = Settings();
    bool saved = s.Write(settings::key::OutputPath, Text1->text().toStdString());
    saved = s.Write(settings::key::Modepath, Check1->isChecked() ? "TRUE" : "FALSE") && saved;
    saved = s.Write(settings::key::Format, Combo1->currentText().toStdString()) && saved;
    if (!saved) ReportSettingsNotSaved(this, s.path());  // once for the three keys
    if (Converting == -1) {
        event->ignore();
        return;
    }
    UnhookMinWindowSize(this);
    event->accept();
    QuitIfOwnProgramNamed(QString::fromLatin1(kConverterExeName));
}

}  // namespace pl
