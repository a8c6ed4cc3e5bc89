// The batch window's source tree, batch list, progress and the conversion walks: the controls,
// and the links between them and the plain records, driver and road.
#include "windows/converter/batch/batch_converter.h"
#include "windows/converter/batch/batch_window_link.h"
#include "windows/converter/batch/my_progress_bar.h"
#include "windows/converter/batch/output_format_panel.h"

#include "engine/road/defaults.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/tags/audio_tag.h"
#include "engine/shell/language.h"
#include "engine/road/road_encoder_settings.h"
#include "engine/road/road_reason_text.h"
#include "windows/shell/widgets/control_text.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <utility>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>

namespace pl {

namespace {

// The key under which nodes_ finds a tree item; other methods here also read it back from an item
// to clear its entry.
constexpr int kKeyRole = Qt::UserRole;
// A number from nodeSerial_ that tells apart two items with the same key, since a key can return
// after its first item was deleted.
constexpr int kSerialRole = Qt::UserRole + 1;

QString q(const std::string& s) { return QString::fromStdString(s); }

// False for a path that cannot be read or no longer exists. stat follows symbolic links, so a link
// to a folder counts as a folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Builds the window from the inside out, and the order matters: the driver is constructed from
// link_, the format panel from Combo1 and FileWenc2, and the closing NewList call already uses the
// driver, the tree and the labels.
void BatchConverter::BuildBatchControls() {
    link_ = std::make_unique<Link>(*this);
    Driver = std::make_unique<batch::BatchDriver>(Records, *link_, *link_, Cancel);
    FileWenc2 = std::make_unique<audio::AudioFileWriter>();

    QStyle* st = style();
    imllist.insert(QStringLiteral("conversion"), st->standardIcon(QStyle::SP_MediaPlay));
    imllist.insert(QStringLiteral("converted"), st->standardIcon(QStyle::SP_DialogApplyButton));
    imllist.insert(QStringLiteral("error"), st->standardIcon(QStyle::SP_MessageBoxCritical));

    // Main toolbar: New, Add File, Add Directory, |, Convert, Cancel, |, Information.
    Toolbar1 = addToolBar(QStringLiteral("Toolbar1"));
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    // A nullptr stands for a separator, which takes a position like a button. Convert is therefore
    // at index 4 and reaches Toolbar1_ButtonClick as 5, and Cancel is at index 5 and arrives as 6.
    // Adding or moving an entry shifts these numbers and the indexes EnableBatchControls uses.
    const char* captions[] = {"New", "Add File", "Add Directory", nullptr, "Convert", "Cancel", nullptr, "Information"};
    for (int i = 0; i < 8; ++i) {
        QAction* a = captions[i] ? Toolbar1->addAction(QString::fromLatin1(captions[i])) : Toolbar1->addSeparator();
        connect(a, &QAction::triggered, this, [this, i] { Toolbar1_ButtonClick(i + 1); });
        Toolbar1Buttons.push_back(a);
    }
    // Index 5 is Cancel. It is off while nothing runs, the opposite of its neighbours, and
    // EnableBatchControls keeps that opposition.
    Toolbar1Buttons[5]->setEnabled(false);

    // The controls; BuildLayout places them in the window's panels.
    QWidget* left = centralWidget();
    // Both names hold the same central widget here; it gives every control a parent from the
    // moment it is created.
    QWidget* right = centralWidget();
    TreeView1 = new QTreeWidget(left);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    Label3 = new QLabel(QStringLiteral("0"), left);
    Label4 = new QLabel(QStringLiteral("0"), left);
    Label1 = new QLabel(QStringLiteral("Directories:"), left);
    Label2 = new QLabel(QStringLiteral("Files:"), left);

    Label33 = new QLabel(QStringLiteral("filename.mp3"), right);
    Label34 = new QLabel(QStringLiteral("00:00:00"), right);
    Image1 = new QToolButton(right);
    Image1->setIcon(st->standardIcon(QStyle::SP_BrowserStop));
    SetPictureButtonText(Image1, QStringLiteral("Cancel the conversion of this file"));
    Image7 = new QToolButton(right);
    Image7->setIcon(st->standardIcon(QStyle::SP_DialogResetButton));
    SetPictureButtonText(Image7, QStringLiteral("Cancel the conversion of this file"));
    Label32 = new QLabel(QStringLiteral("File:"), right);
    Label27 = new QLabel(QStringLiteral("Duration:"), right);
    ListView1 = new QTreeWidget(right);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Track"), QStringLiteral("Filename"), QStringLiteral("Progress"),
                                QStringLiteral("Tag")});
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    mpb = new MyProgressBar(right);
    Label30 = new QLabel(right);
    Label29 = new QLabel(right);
    Label28 = new QLabel(QStringLiteral("Directory :"), right);

    Text1 = new QLineEdit(QStringLiteral("/"), right);
    Text1->setReadOnly(true);
    Text1->setEnabled(false);
    Command1 = new QPushButton(QStringLiteral("..."), right);
    Command1->setEnabled(false);
    Label5 = new QLabel(QStringLiteral("- Output path :"), right);
    Combo1 = new QComboBox(right);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // Until the load step fills it for the WMA switch: every format, none chosen.
    for (const std::string& f : batch::FormatListItems(true)) Combo1->addItem(q(f));
    // Adding the first item to an empty combo box makes it current, so the choice has to be
    // cleared after the loop, not before it.
    Combo1->setCurrentIndex(-1);
    Label6 = new QLabel(QStringLiteral("- Output format :"), right);
    Check1 = new QCheckBox(QStringLiteral("Save in the original's directory"), right);
    // Set before the toggled handler is connected further down, so that handler does not run for
    // it. This is why Text1 and Command1 were disabled by hand above.
    Check1->setChecked(true);
    Check2 = new QCheckBox(QStringLiteral("Remove original file after conversion"), right);
    // The name table below also dereferences Label7, Label11, Label26 and Label31, which this
    // method does not create. They must exist by the time this call returns.
    BuildLayout();
    // Names in the widget tree, by which scripts and tests find the controls.
    const std::pair<QWidget*, const char*> named[] = {
        {Label1, "Label1"},   {Label2, "Label2"},   {Label3, "Label3"},   {Label4, "Label4"},   {Label5, "Label5"},
        {Label6, "Label6"},   {Label7, "Label7"},   {Label11, "Label11"}, {Label26, "Label26"}, {Label27, "Label27"},
        {Label28, "Label28"}, {Label29, "Label29"}, {Label31, "Label31"}, {Label32, "Label32"}, {Label33, "Label33"},
        {Label34, "Label34"}, {Image1, "Image1"},   {Image7, "Image7"},   {Text1, "Text1"},     {Command1, "Command1"},
        {Check1, "Check1"},   {Check2, "Check2"}};
    for (const auto& [control, name] : named) control->setObjectName(QLatin1String(name));

    popupmenux = new QMenu(this);
    convertnoww = popupmenux->addAction(QStringLiteral("Convert !"));
    OpenDirectory = popupmenux->addAction(QStringLiteral("Open Directory"));
    popupmenux->addSeparator();
    removefromlist = popupmenux->addAction(QStringLiteral("Remove from list"));
    popupmenux->setObjectName(QStringLiteral("popupmenux"));
    convertnoww->setObjectName(QStringLiteral("convertnoww"));
    OpenDirectory->setObjectName(QStringLiteral("OpenDirectory"));
    removefromlist->setObjectName(QStringLiteral("removefromlist"));
    popupmenuy = new QMenu(this);
    cancelonefile = popupmenuy->addAction(QStringLiteral("Cancel conversion"));

    auto* deleteKey = new QAction(TreeView1);
    deleteKey->setShortcut(QKeySequence::Delete);
    // With the widget context the Delete key acts only while the tree itself has the focus, so
    // pressing it in another control does not remove a node.
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    TreeView1->addAction(deleteKey);

    connect(deleteKey, &QAction::triggered, this, [this] {
        if (TreeView1->currentItem()) RemoveFromList();
    });
    ConnectNavigation();
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Converting holds -1 for yes, so this menu opens only during a conversion and only over a
        // row. A scroll area reports the position in viewport coordinates, hence the mapping
        // through viewport().
        if (Converting == -1 && ListView1->itemAt(pos)) popupmenuy->popup(ListView1->viewport()->mapToGlobal(pos));
    });
    connect(convertnoww, &QAction::triggered, this, &BatchConverter::ConvertSelection);
    connect(OpenDirectory, &QAction::triggered, this, [this] {
        // Finding the node is not enough: its key is also checked on disk as a path, so a file's
        // node or a folder deleted meanwhile opens nothing.
        if (QTreeWidgetItem* node = NodeFor(CurrentNodeKey); node && isFolder(CurrentNodeKey))
            ShellOpen(q(CurrentNodeKey));
    });
    connect(removefromlist, &QAction::triggered, this, &BatchConverter::RemoveFromList);
    connect(cancelonefile, &QAction::triggered, this, &BatchConverter::cancelonefile_Click);
    connect(Image1, &QToolButton::clicked, this, &BatchConverter::Image1_Click);
    connect(Image7, &QToolButton::clicked, this, &BatchConverter::Image7_Click);
    connect(ConvertAll, &QAction::triggered, this, &BatchConverter::ConvertAllRecords);
    connect(ConvertSlection, &QAction::triggered, this, &BatchConverter::ConvertSelection);
    connect(cancel, &QAction::triggered, this, &BatchConverter::CancelAll_Click);
    connect(mynew, &QAction::triggered, this, &BatchConverter::NewList);
    // The output path and its button are usable only while files are not saved beside their
    // originals. EnableBatchControls applies the same rule to Command1 when it turns the controls
    // back on.
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        Text1->setEnabled(!on);
        Command1->setEnabled(!on);
    });
    connect(Command1, &QPushButton::clicked, this, [this] {
        const QString folder = BrowseForFolder(this, Lang(18), Text1->text());
        // An empty answer keeps the path that was there.
        if (!folder.isEmpty()) Text1->setText(folder);
    });
    // The panel is given the same writer, Aac and Levels that EnsureRoad uses for the road, which
    // is how a format chosen on screen reaches the next conversion.
    FormatPanel = new batch::OutputFormatPanel(Combo1, FormatParameterArea, *FileWenc2, Aac, Levels,
                                               [this] { return Settings(); }, this);
    connect(FormatPanel, &batch::OutputFormatPanel::problem, this,
            [this](const QString& text) { statusBar()->showMessage(text); });

    NewList();
}

// Defined here because unique_ptr needs the complete types of what it deletes, and this is where
// link_, Driver and road_ are created.
BatchConverter::~BatchConverter() = default;

// Creates the road on the first call and keeps it. Later calls only refresh the frequency,
// channels and encoder settings inside it, so the writer and component links stay those of the
// first call.
void BatchConverter::EnsureRoad() {
    if (!road_) {
        writerLink_ = road::wrapWriter(*FileWenc2);
        road::RoadSettings s;
        // A plain pointer: writerLink_ owns the wrapper and has to live as long as the road that
        // uses it.
        s.writer = writerLink_.get();
        s.components = &Components();  // the same controls answer the file details
        road_ = std::make_unique<road::ConversionRoad>(road::RoadPolicy::batch(), Cancel, s);
    }
    // What the format panel may have changed since the last walk.
    road::RoadSettings& s = road_->settings();
    // Written on every call, not just at creation, so each one starts again from 44100 Hz stereo
    // whatever the settings held before.
    s.frequency = 44100;
    s.channels = 2;
    settings::CopyEncoderSettings(Aac, Levels, s);
}

void BatchConverter::SelectOutputFormat(const QString& formatText) { FormatPanel->SelectFormat(formatText); }

// The root is not kept in nodes_, so its key is answered from the tree's first top-level item.
// Gives null for a key without a node; callers must check.
QTreeWidgetItem* BatchConverter::NodeFor(const std::string& key) const {
    if (key == batch::kRootKey) return TreeView1->topLevelItem(0);
    const auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second;
}

// Does nothing while the driver is busy. The tree, nodes_ and the records are emptied together,
// because nodes_ holds bare pointers to items that TreeView1->clear() deletes.
void BatchConverter::NewList() {
    if (Driver->busy()) return;
    ListView1->clear();
    TreeView1->clear();
    nodes_.clear();
    Records.newList();
    auto* root = new QTreeWidgetItem(TreeView1, QStringList{QStringLiteral("My Conversion")});
    root->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    root->setData(0, kKeyRole, QString::fromLatin1(batch::kRootKey));
    // Each new root has the same key as the one before, so only a fresh serial shows that a
    // remembered selection belongs to a deleted root.
    root->setData(0, kSerialRole, ++nodeSerial_);
    root->setExpanded(true);
    Label3->setText(QStringLiteral("0"));
    Label4->setText(QStringLiteral("0"));
    Label33->clear();
    Label34->clear();
    Label29->clear();
}

// If beginScan refuses, nothing is touched and endScan is not called; otherwise the two enclose
// the scan. Scanning follows the same convention as Converting, with -1 for yes and 0 for no.
void BatchConverter::AddFolder(const QString& path) {
    if (!Driver->beginScan()) return;
    Scanning = -1;
    (void)Records.addFolder(path.toStdString(), *link_, Driver->stopScan());
    Scanning = 0;
    Driver->endScan();
    statusBar()->clearMessage();
}

// Fills the icon cache on demand. The key names an image, not a folder, so folders with the same
// image share one entry and the icon provider is asked once for each key.
void BatchConverter::GetIcon4(const QString& path) {
    const QString key = QString::fromStdString(batch::folderImage(path.toStdString()));
    if (ImageList1.contains(key)) return;
    QFileIconProvider icons;
    ImageList1.insert(key, icons.icon(key == QLatin1String("disque") ? QFileIconProvider::Drive : QFileIconProvider::Folder));
}

// Shares ImageList1 with GetIcon4 but keys by extension: the first file with a given key supplies
// the icon for all later ones.
void BatchConverter::GetIcon(const QString& path) {
    const QString key = QString::fromStdString(batch::extensionKey(path.toStdString()));
    if (ImageList1.contains(key)) return;
    QFileIconProvider icons;
    ImageList1.insert(key, icons.icon(QFileInfo(path)));
}

// Removes the selected node from three places: first nodes_, then the tree, then the records,
// after which the counts are renewed. The root cannot be removed, and a busy driver blocks the
// call.
void BatchConverter::RemoveFromList() {
    if (Driver->busy() || CurrentNodeKey.empty() || CurrentNodeKey == batch::kRootKey) return;
    QTreeWidgetItem* node = NodeFor(CurrentNodeKey);
    if (!node || node->data(0, kSerialRole).toInt() != CurrentNodeSerial) return;  // no longer in the tree
    // The node goes with everything below it.
    std::vector<QTreeWidgetItem*> stack{node};
    // Must run before the delete below, since it reads keys and children from the items. An
    // explicit stack replaces recursion, so deep folder trees do not use up the call stack.
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        const auto it = nodes_.find(item->data(0, kKeyRole).toString().toStdString());
        // The entry goes only if it still points to this very item; the same key may by now lead
        // to another node, which must stay reachable.
        if (it != nodes_.end() && it->second == item) nodes_.erase(it);
        for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
    }
    // Deleting an item also takes it out of its parent and deletes its children, so the
    // descendants need no delete of their own.
    delete node;
    (void)Records.remove(CurrentNodeKey);
    RecountTree();
    Label33->clear();
    Label34->clear();
}

// The labels show the records' counts, not the number of tree items, so call this after the
// records have changed.
void BatchConverter::RecountTree() {
    Records.recount();
    Label3->setText(QString::number(Records.folderCount()));
    Label4->setText(QString::number(Records.fileCount()));
}

void BatchConverter::ConvertAllRecords() { (void)Driver->convertAll(); }

void BatchConverter::ConvertSelection() {
    QTreeWidgetItem* node = CurrentNodeKey.empty() ? nullptr : NodeFor(CurrentNodeKey);
    // Say the selected root had serial 7 and New made another with serial 8. While
    // CurrentNodeSerial is still 7, NodeFor finds the new root by key, but 8 differs from 7 and
    // the driver gets a null selection.
    const bool alive = node && node->data(0, kSerialRole).toInt() == CurrentNodeSerial;
    (void)Driver->convertSelection(alive ? &CurrentNodeKey : nullptr);
}

void BatchConverter::EnableBatchControls(bool enabled) {
    // Every toolbar position except 5, which is Cancel and gets the reverse state on the next
    // line. Positions 3 and 6 are the separators.
    for (int i : {0, 1, 2, 3, 4, 6, 7}) Toolbar1Buttons[std::size_t(i)]->setEnabled(enabled);
    Toolbar1Buttons[5]->setEnabled(!enabled);
    // Text1 is left out: its state follows Check1 alone, and the user cannot toggle that while it
    // is disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{Check1, Check2}) w->setEnabled(enabled);
    Command1->setEnabled(enabled && !Check1->isChecked());  // no output folder to pick beside the sources
    FormatPanel->EnableControls(enabled);
}

void BatchConverter::CancelAll_Click() {
    Driver->cancelAll();
}

void BatchConverter::Image1_Click() { Driver->cancelCurrentFile(); }

void BatchConverter::cancelonefile_Click() { Driver->cancelCurrentFlagOnly(); }

// Turns the status and detail stored on a row into readable text. A row with no stored status is
// left as it is.
void BatchConverter::ShowRowReason(QTreeWidgetItem* item) {
    const QVariant status = item->data(0, batch_link::kReasonStatusRole);
    if (!status.isValid()) return;
    const QString text = road::ReasonToolTip(
        {road::RoadStatus(status.toInt()), item->data(0, batch_link::kReasonDetailRole).toString().toStdString()});
    // Item tooltips belong to a single column, so the text is set on each one to appear wherever
    // the pointer rests on the row. The accessible description gives it to assistive tools as
    // well.
    for (int column = 0; column < ListView1->columnCount(); ++column) {
        item->setToolTip(column, text);
        item->setData(column, Qt::AccessibleDescriptionRole, text);
    }
}

void BatchConverter::Image7_Click() {
    // Rows are cleared only between walks: both the window's flag and the driver must report that
    // nothing is running.
    if (Converting != -1 && !Driver->walking()) ListView1->clear();
}

}  // namespace pl
