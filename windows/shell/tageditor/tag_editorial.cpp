#include "windows/shell/tageditor/tag_editorial.h"

#include "engine/shell/language.h"
#include "platform/text/rounding.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pl {

namespace {

using tagedit::twipsRect;

// Field places of the window (twips inside Frame2): captions at x 135, fields at x 1380.
constexpr std::array<tagedit::TagFieldControls::Place, 13> kPlaces{{
    {135, 1215, 1380, 3015},
    {135, 1590, 1380, 3015},
    {135, 1950, 1380, 3015},
    {135, 2325, 1365, 3015},
    {135, 2685, 1380, 3015},
    {135, 3060, 1380, 3015},
    {135, 3435, 1380, 3015},
    {135, 3795, 1380, 3015},
    {135, 4170, 1380, 3015},
    {135, 4530, 1380, 3015},
    {135, 4905, 1380, 3015},
    {135, 5280, 1380, 3015},
    {135, 5640, 1380, 3015},
}};

// The explorer's panes share a narrow place here: the folder tree gets a third and the file
// list the rest, and the list shows each name whole, scrolling sideways when names are long
// (cut names of one folder, "track 0001 - …" and "track 0002 - …", read alike). Assistive tools
// read the panes as the folders and the files.
void FitExplorer(QWidget* explorer) {
    if (auto* list = explorer->findChild<QTreeWidget*>(QStringLiteral("List_File"))) {
        list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        list->setAccessibleName(Lang(11));
    }
    if (auto* tree = explorer->findChild<QTreeWidget*>(QStringLiteral("TreeView_Rep"))) tree->setAccessibleName(Lang(58));
    if (auto* panes = explorer->findChild<QSplitter*>()) {
        const int width = TwipsToPixels(5055);
        panes->setSizes({width / 3, width - width / 3});
    }
}

}  // namespace

TagEditorial::TagEditorial(QWidget* parent, std::unique_ptr<tagedit::TagStore> store)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Store(store ? std::move(store) : tagedit::makeAudioTagStore()),
      Model(*Store, tagedit::TagFieldsModel::Window::Editor) {
    setObjectName(QStringLiteral("TagEditorial"));
    setWindowTitle(QStringLiteral("Tag Editor"));
    setModal(true);
    // The design size, and a line below for what went wrong.
    setFixedSize(TwipsToPixels(9930), TwipsToPixels(6585 + 330));

    ExplorerPlace = new QWidget(this);
    ExplorerPlace->setObjectName(QStringLiteral("Explorer1"));
    ExplorerPlace->setGeometry(twipsRect(120, 120, 5055, 6375));
    auto* placeBox = new QVBoxLayout(ExplorerPlace);
    placeBox->setContentsMargins(0, 0, 0, 0);

    Frame2 = new QGroupBox(QStringLiteral("Audio Information"), this);
    Frame2->setGeometry(twipsRect(5280, 120, 4605, 6405));
    Frame1 = new QGroupBox(QStringLiteral("Tag Version"), Frame2);
    Frame1->setGeometry(twipsRect(120, 360, 4335, 705));
    auto* options = new QWidget(Frame1);
    options->setGeometry(twipsRect(120, 240, 3375, 375));
    Fields = std::make_unique<tagedit::TagFieldControls>(Frame2, kPlaces, options);
    Command1 = new QPushButton(QStringLiteral("Save"), Frame2);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(1380, 6000, 3015, 315));
    Command1->setEnabled(false);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setGeometry(twipsRect(120, 6560, 9765, 300));
    Status->setWordWrap(false);

    connect(Command1, &QPushButton::clicked, this, &TagEditorial::SaveTagFields);
    Fields->onGenrePicked = [this](int row) { infoGenre_Click(row); };
    Fields->onVersionPicked = [this](int version) { Option1_Click(version); };

    // The load step.
    std::string error;
    Explorer1 = com::create<halverin::IExplorer>(halverin::kProgId, nullptr, &error);
    if (Explorer1 && Explorer1->widget()) {
        placeBox->addWidget(Explorer1->widget());
        sink_ = com::EventSink::create();
        sink_->on(halverin::kEventDoubleClick,
                  [this](std::span<com::Variant> a) { Explorer1_DoubleClick(QString::fromStdString(a[0].toString())); });
        events_ = com::Connection(Explorer1, halverin::kEventsIid, sink_);
        Explorer1->Lancement();
        std::string first = Lang(26).toStdString(), second = Lang(27).toStdString();
        Explorer1->SetName(first, second);
        FitExplorer(Explorer1->widget());
    } else {
        auto* missing = new QLabel(QStringLiteral("The file explorer could not be started: %1")
                                       .arg(QString::fromStdString(error.empty() ? "no window support" : error)),
                                   ExplorerPlace);
        missing->setWordWrap(true);
        placeBox->addWidget(missing);
    }
    Frame2->setTitle(Lang(28));
    Frame1->setTitle(Lang(29));
    Fields->applyCaptions();
    Command1->setText(Lang(43));
    Fields->enableId3v2Fields(Model.id3v2FieldsEnabled());

    // Tab as drawn: the explorer on the left (its folders above its files), then the frame on
    // the right, the version pair above the fields it chooses, and Save under them.
    std::vector<QWidget*> order;
    if (Explorer1 && Explorer1->widget()) {
        QWidget* explorer = Explorer1->widget();
        order = {explorer->findChild<QTreeWidget*>(QStringLiteral("TreeView_Rep")),
                 explorer->findChild<QTreeWidget*>(QStringLiteral("List_File"))};
    }
    for (QWidget* w : Fields->tabStops()) order.push_back(w);
    order.push_back(Command1);
    ChainTabOrder(order);
}

TagEditorial::~TagEditorial() { events_.disconnect(); }

void TagEditorial::showModel() {
    Fields->show(Model.fields);
    Command1->setEnabled(Model.saveEnabled());
    Status->setText(tagedit::messageText(Model));
}

void TagEditorial::Explorer1_DoubleClick(const QString& chemin) { LoadTagFields(chemin); }

void TagEditorial::LoadTagFields(const QString& path) {
    (void)Model.load(path.toStdString());
    showModel();
}

void TagEditorial::SaveTagFields() {
    Model.fields = Fields->read();
    const tagedit::TagEditStatus st = Model.save();
    showModel();
    tagedit::showSaveOutcome(this, Status, st, Model);
}

void TagEditorial::Option1_Click(int version) {
    (void)Model.setVersion(version);
    Fields->enableId3v2Fields(Model.id3v2FieldsEnabled());
    if (!Model.currentFile().empty()) showModel();
}

void TagEditorial::infoGenre_Click(int row) {
    Model.fields = Fields->read();
    Model.genreRowPicked(row);
    Fields->show(Model.fields);
}

}  // namespace pl
