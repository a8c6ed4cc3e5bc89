#include "windows/converter/batch/tag_tab.h"
#include "windows/shell/widgets/shell_helpers.h"

#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "platform/text/rounding.h"
#include "windows/shell/widgets/control_text.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace pl::batch {

namespace {

using tagedit::twipsRect;

// Field places in the panel: captions at x 135, fields at x 1380; the genre list and the genre
// text share one row.
constexpr std::array<tagedit::TagFieldControls::Place, 13> kPlaces{{
    {135, 1455, 1380, 5295},
    {135, 1830, 1380, 5295},
    {135, 2190, 1380, 5295},
    {135, 2565, 1380, 2175},
    {3720, 2565, 4845, 1815},
    {135, 2940, 1380, 5295},
    {135, 3315, 1380, 5295},
    {135, 3675, 1380, 5295},
    {135, 4050, 1380, 5295},
    {135, 4410, 1380, 5295},
    {135, 4785, 1380, 5295},
    {135, 5160, 1380, 5295},
    {135, 5520, 1380, 5295},
}};

// The memory panel's own row captions, shorter than the fields' ("Genre Str :", "Url :").
constexpr std::array<int, tagedit::TagMemory::kRows> kMemoryCaptionLines = {
    kLineMemoryTitle,     kLineMemoryArtist,   kLineMemoryAlbum,       kLineMemoryGenre,   kLineMemoryGenreString,
    kLineMemoryCopyright, kLineMemoryYear,     kLineMemoryTrack,       kLineMemoryComment, kLineMemoryComposer,
    kLineMemoryUrl,       kLineMemoryEncodedBy, kLineMemoryOriginalArtist};

// The lowest point of the design (the foot of Save), the smallest size the rows still fit at,
// and how far they may close up (a field's height over the design's row step).
constexpr int kSaveBottom = 5880 + 615;
constexpr int kMinWidth = 5700;
constexpr double kMinRowScale = 330.0 / 375.0;
constexpr int kMinHeight = 600 + int((kSaveBottom - 600) * kMinRowScale) + 90;

const char* const kMemoryCaptions[] = {"Title :",   "Artist :",   "Album :", "Genre :",    "Genre Str :",
                                       "Copyright :", "Year :",   "Track :", "Comment :",  "Composer :",
                                       "Url :",     "Encoded by :", "Original Artist :"};

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TagMemoryPanel::TagMemoryPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Picture4"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 240));
    setPalette(pal);
    setGeometry(twipsRect(480, 480, 3975, 3495));
    auto* band = new QLabel(this);  // the grey title band
    band->setAutoFillBackground(true);
    QPalette grey = band->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    band->setPalette(grey);
    band->setGeometry(twipsRect(0, 0, 3975, 255));
    Label23 = new QLabel(QStringLiteral("Tag in memory :"), band);
    Label23->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
    Label23->setGeometry(twipsRect(60, 0, 3900, 255));
    for (int k = 0; k < tagedit::TagMemory::kRows; ++k) {
        Label24[std::size_t(k)] = new QLabel(QString::fromLatin1(kMemoryCaptions[k]), this);
        Label24[std::size_t(k)]->setGeometry(twipsRect(30, 360 + 240 * k, 1050, 240));  // one row step, clear of the next
        Label25[std::size_t(k)] = new QLabel(QStringLiteral("empty"), this);
        Label25[std::size_t(k)]->setGeometry(twipsRect(1080, 360 + 240 * k, 2775, 240));
        Label25[std::size_t(k)]->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128)"));
    }
    // Clicks on the labels reach the panel, which hides itself.
    for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TagMemoryPanel::showMemory(const tagedit::TagMemory& memory) {
    for (int k = 0; k < tagedit::TagMemory::kRows; ++k)
        Label25[std::size_t(k)]->setText(memory.filled ? QString::fromStdString(memory.rows[std::size_t(k)])
                                                        : QStringLiteral("empty"));
}

void TagMemoryPanel::mousePressEvent(QMouseEvent*) { hide(); }

TagTab::TagTab(QWidget* parent, std::unique_ptr<tagedit::TagStore> store)
    : QWidget(parent),
      Store(store ? std::move(store) : tagedit::makeAudioTagStore()),
      Model(*Store, tagedit::TagFieldsModel::Window::Tab) {
    setObjectName(QStringLiteral("Picture2"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Below the design size the rows close up and the fields narrow (Layout).
    setMinimumSize(TwipsToPixels(kMinWidth), TwipsToPixels(kMinHeight));

    Toolbar2 = new QToolBar(this);
    Toolbar2->setObjectName(QStringLiteral("Toolbar2"));
    Toolbar2->setGeometry(twipsRect(0, 0, 7000, 480));
    QStyle* st = style();
    const struct {
        const char* tip;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {"Copy Tag Information", QStyle::SP_FileDialogDetailedView},
        {"Paste Tag Information", QStyle::SP_FileDialogContentsView},
        {"Show Tag in memory", QStyle::SP_FileDialogInfoView},
        {nullptr, QStyle::SP_CustomBase},
        {"Cancel", QStyle::SP_DialogCancelButton},
        {nullptr, QStyle::SP_CustomBase},
        {"Save Tag", QStyle::SP_DialogSaveButton},
    };
    for (int i = 0; i < 7; ++i) {
        QAction* a = buttons[i].tip ? Toolbar2->addAction(st->standardIcon(buttons[i].icon), QString::fromLatin1(buttons[i].tip))
                                    : Toolbar2->addSeparator();
        connect(a, &QAction::triggered, this, [this, i] { Toolbar2_ButtonClick(i + 1); });
        Toolbar2Buttons[std::size_t(i)] = a;
    }

    Frame1 = new QGroupBox(QStringLiteral("Tag Version"), this);
    Frame1->setGeometry(twipsRect(120, 600, 6615, 705));
    auto* options = new QWidget(Frame1);
    options->setGeometry(twipsRect(120, 240, 3375, 375));
    Fields = std::make_unique<tagedit::TagFieldControls>(this, kPlaces, options);
    Fields->onGenrePicked = [this](int row) {
        Model.fields = Fields->read();
        Model.genreRowPicked(row);
        Fields->show(Model.fields);
    };
    Fields->onVersionPicked = [this](int version) { Option1_Click(version); };
    Fields->enableId3v2Fields(Model.id3v2FieldsEnabled());

    Command3 = new QPushButton(st->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(twipsRect(1320, 5880, 5415, 615));
    Command3->setEnabled(false);
    connect(Command3, &QPushButton::clicked, this, &TagTab::SaveTagFields);
    // Beside the toolbar, one line: a long reason shows whole in the tip.
    Status = new ElidedLabel(this);
    Status->setObjectName(QStringLiteral("TagStatus"));
    Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Picture4 = new TagMemoryPanel(this);
    Picture4->raise();
}

TagTab::~TagTab() = default;

std::vector<QWidget*> TagTab::TabStops() const {
    std::vector<QWidget*> stops = ToolbarTabStops(Toolbar2);
    for (QWidget* w : Fields->tabStops()) stops.push_back(w);
    stops.push_back(Command3);
    return stops;
}

void TagTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TagTab::Layout() {
    const auto px = [](double twips) { return TwipsToPixels(twips); };
    const int w = width();
    // Widths follow the panel, as designed: a margin of 120 twips on the left, 30 on the right.
    Toolbar2->setGeometry(0, 0, w + px(30), px(480));
    Status->setGeometry(px(2700), 0, std::max(0, w - px(2700) - px(60)), px(480));
    // Heights: from the version frame down to the Save button the rows close up, never below a
    // field's own height apart, when the panel is lower than designed.
    const int top = px(600);
    const double designSpan = px(kSaveBottom) - top;
    const double f = std::clamp((height() - top - px(90)) / designSpan, kMinRowScale, 1.0);
    const auto y = [&](int twips) { return top + int(std::lround((px(twips) - top) * f)); };
    Frame1->setGeometry(px(120), y(600), w - 2 * px(120), px(705));
    QWidget* const fields[] = {Fields->infoTitle,   Fields->infoArtist,  Fields->infoAlbum,   Fields->infoGenre,
                               Fields->infoGenreS,  Fields->infoCopyright, Fields->infoYear,  Fields->infoTrack,
                               Fields->infoComment, Fields->infoComposer, Fields->infoURL,   Fields->infoEncodedBy,
                               Fields->infoOriginalArtist};
    for (std::size_t i = 0; i < kPlaces.size(); ++i) {
        const auto& p = kPlaces[i];
        // The genre list keeps its design width; the texts take the room up to the right margin.
        const int fieldWidth = i == 3 ? px(p.width) : std::max(px(600), w - px(120) - px(p.fieldX) - px(30));
        fields[i]->setGeometry(px(p.fieldX), y(p.top), fieldWidth, px(315));
        QLabel* caption = Fields->captions[i];
        caption->move(caption->x(), y(p.top + 30));
    }
    const int saveTop = y(5880);
    Command3->setGeometry(px(1320), saveTop, std::max(px(600), w - px(120) - px(1320) - px(30)),
                          std::clamp(height() - saveTop - px(60), px(345), px(615)));
}

void TagTab::ApplyCaptions() {
    Frame1->setTitle(Lang(29));
    Fields->applyCaptions();
    Status->setText(tagedit::messageText(Model));  // a message already shown, in the new language
    Command3->setText(Lang(43));
    // A picture button's tip is its name for assistive tools too.
    for (const auto& [button, id] : {std::pair{1, 68}, {2, 69}, {3, 70}, {5, 22}, {7, 43}}) {
        Toolbar2Buttons[std::size_t(button - 1)]->setText(Lang(id));
        Toolbar2Buttons[std::size_t(button - 1)]->setToolTip(Lang(id));
    }
    // Read apart from the window's own Cancel and from the Save button below.
    for (const auto& [button, id] : {std::pair{5, kLineCancelTagChanges}, {7, kLineSaveTag}})
        if (QWidget* b = Toolbar2->widgetForAction(Toolbar2Buttons[std::size_t(button - 1)])) b->setAccessibleName(Lang(id));
    Picture4->Label23->setText(Lang(71));
    for (int k = 0; k < tagedit::TagMemory::kRows; ++k) {
        Picture4->Label24[std::size_t(k)]->setText(Lang(kMemoryCaptionLines[std::size_t(k)]));
        tagedit::fitCaption(Picture4->Label24[std::size_t(k)]);
    }
}

void TagTab::showModel() {
    Fields->show(Model.fields);
    Command3->setEnabled(Model.saveEnabled());
    Status->setText(tagedit::messageText(Model));
}

void TagTab::Selected(const std::string& nodeKey) {
    // Each selection of the tab reads tags as ID3v2.
    // A change of the option runs Option1_Click (the tag is read again as ID3v2).
    Fields->selectVersion(2);
    Fields->enableId3v2Fields(true);
    if (!nodeKey.empty() && !isFolder(nodeKey)) LoadTagFields(nodeKey);
}

void TagTab::Deselected() { HideMemory(); }

void TagTab::NodeClicked(const std::string& nodeKey) {
    HideMemory();
    // A folder has no tag: the fields keep what they show.
    if (!isFolder(nodeKey)) LoadTagFields(nodeKey);
}

void TagTab::HideMemory() { Picture4->hide(); }

void TagTab::LoadTagFields(const std::string& path) {
    (void)Model.load(path);
    showModel();
}

void TagTab::SaveTagFields() {
    Model.fields = Fields->read();
    const tagedit::TagEditStatus st = Model.save();
    showModel();
    tagedit::showSaveOutcome(this, Status, st, Model);
}

void TagTab::Option1_Click(int version) {
    (void)Model.setVersion(version);
    Fields->enableId3v2Fields(Model.id3v2FieldsEnabled());
    if (!Model.currentFile().empty()) showModel();
}

void TagTab::Toolbar2_ButtonClick(int index) {
    switch (index) {
    case 1:
        Model.fields = Fields->read();
        Memory.copyFrom(Model.fields);
        Picture4->showMemory(Memory);
        break;
    case 2:
        Model.fields = Fields->read();
        Memory.pasteInto(Model.fields);
        Fields->show(Model.fields);
        break;
    case 3:
        Picture4->setVisible(!Picture4->isVisible());
        if (Picture4->isVisible()) Picture4->raise();
        break;
    case 5:
        if (!Model.currentFile().empty()) LoadTagFields(Model.currentFile());
        break;
    case 7:
        if (!Model.currentFile().empty()) SaveTagFields();
        break;
    default:
        break;
    }
}

}  // namespace pl::batch
