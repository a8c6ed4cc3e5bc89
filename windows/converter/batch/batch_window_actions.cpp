// The batch window's ways to add sources (dialog, drops), clicks on the tree and the file
// details, the toolbar, and the menu items that open something (about, help, home page).
#include "windows/converter/batch/batch_converter.h"
#include "windows/converter/batch/batch_window_link.h"
#include "windows/converter/batch/window_rules.h"

#include "engine/road/defaults.h"
#include "platform/tags/audio_tag.h"
#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "platform/text/rounding.h"
#include "engine/shell/web_pages.h"
#include "windows/shell/widgets/frm_splash.h"
#include "windows/shell/widgets/settings_report.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include <exception>

namespace pl {

namespace {

using batch_link::kKeyRole;
using batch_link::kSerialRole;

QString q(const std::string& s) { return QString::fromStdString(s); }

// False for a path that does not exist, true for a link that leads to a folder.
bool isFolder(const QString& path) { return QFileInfo(path).isDir(); }

// The add-files dialog's filters: what the user reads, and the endings each one takes. Endings
// match whatever their case, so "Song.Mp3" shows under MP3 on a case-sensitive file system.
struct FileFilter {
    const char* label;
    // Lower-case endings without the dot. The arrays behind these lists live as long as
    // kFileFilters because they belong to its initializer; a list assigned later would point at an
    // array already gone.
    std::initializer_list<const char*> endings;
};
const FileFilter kFileFilters[] = {
    {"Audio files (*.wav;*.mp3;*.ogg;*.wma;*.aac;*.ape;*.m4a;*.flac;*.ac3;*.mpc)",
     {"wav", "mp3", "ogg", "wma", "aac", "ape", "apl", "m4a", "flac", "ac3", "mpc", "mp+"}},
    {"AAC Files(*.aac)", {"aac"}},
    {"AC3 Files(*.ac3)", {"ac3"}},
    {"APE Files(*.ape)", {"apl", "ape"}},
    {"Flac Files(*.flac)", {"flac"}},
    {"M4A Files(*.m4a)", {"m4a"}},
    {"MP3 Files(*.mp3)", {"mp3"}},
    {"MPC Files(*.mpc)", {"mpc"}},
    {"OGG Files(*.ogg)", {"ogg"}},
    {"WAV Files(*.wav)", {"wav"}},
    {"WMA Files(*.wma)", {"wma"}},
};

// Gives each letter a set of both cases and copies digits and signs as they are: "mp3" becomes
// "*.[mM][pP]3", and "mp+" becomes "*.[mM][pP]+".
QString anyCase(const char* ending) {
    QString pattern = QStringLiteral("*.");
    for (const char* c = ending; *c; ++c) {
        const QChar ch = QLatin1Char(*c);
        if (ch.isLetter())
            pattern += QLatin1Char('[') + ch.toLower() + ch.toUpper() + QLatin1Char(']');
        else
            pattern += ch;
    }
    return pattern;
}

// `selected` goes both ways: the dialog opens on that filter and writes back the one in use at the
// end. The list is empty when the user cancels. HideNameFilterDetails hides the last bracketed
// group, the one AddFilesFilter appends.
QStringList defaultChooseFiles(QWidget* owner, const QString& title, const QString& folder, const QString& filter,
                               QString& selected) {
    return QFileDialog::getOpenFileNames(owner, title, folder, filter, &selected, QFileDialog::HideNameFilterDetails);
}

}  // namespace

// Each entry carries two bracketed groups, as in "MP3 Files(*.mp3) (*.[mM][pP]3)". Qt takes its
// patterns from the last one, so the first stays plain text for the reader.
QString AddFilesFilter() {
    QStringList entries;
    for (const FileFilter& f : kFileFilters) {
        QStringList patterns;
        for (const char* e : f.endings) patterns << anyCase(e);
        entries << QString::fromLatin1(f.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

road::Components& BatchConverter::Components() {
    if (!components_) components_ = road::makeDefaultComponents();
    return *components_;
}

// --- Menus, toolbar, load steps ----------------------------------------------------------

void BatchConverter::ConnectMenus() {
    connect(addfile, &QAction::triggered, this, &BatchConverter::AddFilesDialog);
    connect(adddirectory, &QAction::triggered, this, [this] {
        if (Driver->busy()) return;
        const std::string start = batch::AddFilesStartFolder(Settings().Read(settings::key::OpenFileInitDir),
                                                             QDir::homePath().toStdString());
        // Trailing slashes are cut, so "/home/me/Music/" becomes "/home/me/Music"; the length test
        // leaves the root "/" whole. An empty answer adds nothing.
        QString folder = BrowseForFolder(this, Lang(18), q(start));
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
        if (!folder.isEmpty()) AddFolder(folder);
    });
    connect(about, &QAction::triggered, this, &BatchConverter::about_Click);
    connect(aide, &QAction::triggered, this, &BatchConverter::aide_Click);
    connect(Homepage, &QAction::triggered, this, &BatchConverter::Homepage_Click);
    connect(acceptWma, &QAction::triggered, this, &BatchConverter::acceptWma_Click);

    // Toolbar pictures; the separators have none.
    const std::pair<int, QStyle::StandardPixmap> pictures[] = {
        {0, QStyle::SP_FileDialogNewFolder}, {1, QStyle::SP_FileIcon},   {2, QStyle::SP_DirOpenIcon},
        {4, QStyle::SP_MediaPlay},           {5, QStyle::SP_BrowserStop}, {7, QStyle::SP_MessageBoxInformation}};
    // Positions count from 0 here but from 1 in Toolbar1_ButtonClick: the play picture at 4
    // belongs to case 5. Moving a button means changing both.
    for (const auto& [index, standard] : pictures)
        Toolbar1Buttons[std::size_t(index)]->setIcon(style()->standardIcon(standard));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar1->setIconSize(QSize(24, 24));
    Toolbar1->setFixedHeight(TwipsToPixels(810));
}

void BatchConverter::SetMenuIcons() {
    // The menu pictures: add file 1, add folder 2, new 3, convert 4 (also "Convert !"), about 6,
    // cancel 7.
    const std::pair<QAction*, QStyle::StandardPixmap> icons[] = {
        {addfile, QStyle::SP_FileIcon},       {adddirectory, QStyle::SP_DirOpenIcon},
        {mynew, QStyle::SP_FileDialogNewFolder}, {ConvertAll, QStyle::SP_MediaPlay},
        {convertnoww, QStyle::SP_MediaPlay},  {about, QStyle::SP_MessageBoxInformation},
        {cancel, QStyle::SP_BrowserStop}};
    for (const auto& [item, picture] : icons) item->setIcon(style()->standardIcon(picture));
}

// `index` counts the separators too, so 4 and 7 fall to the default and do nothing.
// HideTagInMemory is optional and runs ahead of the command.
void BatchConverter::Toolbar1_ButtonClick(int index) {
    if (HideTagInMemory) HideTagInMemory();
    switch (index) {
    case 1:
        NewList();
        break;
    case 2:
        AddFilesDialog();
        break;
    case 3:
        adddirectory->trigger();
        break;
    case 5:
        ConvertAllRecords();
        break;
    case 6:
        CancelAll_Click();
        break;
    case 8:
        about_Click();
        break;
    default:
        break;
    }
}

void BatchConverter::about_Click() { ShowAboutBox(this, 5730, true); }

void BatchConverter::aide_Click() { (void)ShellOpen(HelpFile); }

void BatchConverter::Homepage_Click() { (void)ShellOpen(HomePageAddress()); }

// Only the exact text "True" counts as on; any other value is switched to "True". The check mark
// is set by hand on both ways out, because a checkable action flips its own mark before this slot
// runs. setChecked does not emit triggered, so the slot is not entered again.
void BatchConverter::acceptWma_Click() {
    // Written now, in force from the next start (the message says so).
    const bool wasOn = Settings().Read(settings::key::WmaSupport) == "True";
    if (!Settings().Write(settings::key::WmaSupport, wasOn ? "False" : "True")) {
        // Nothing changes at the next start: the item keeps showing what the file holds.
        acceptWma->setChecked(wasOn);
        ReportSettingsNotSaved(this, Settings().path());
        return;
    }
    acceptWma->setChecked(!wasOn);
    QMessageBox::information(this, QString::fromLatin1(kProductName), Lang(48));
}

// --- Adding files and drops --------------------------------------------------------------

void BatchConverter::AddFilesDialog() {
    if (Driver->busy()) return;
    const settings::SettingsFile s = Settings();
    OpenFileDir = q(batch::AddFilesStartFolder(s.Read(settings::key::OpenFileInitDir), QDir::homePath().toStdString()));
    const QStringList chosen = ChooseFiles ? ChooseFiles(this, Lang(1), OpenFileDir, AddFilesFilter())
                                           : defaultChooseFiles(this, Lang(1), OpenFileDir, AddFilesFilter(),
                                                                lastFilter_);
    if (chosen.isEmpty()) return;  // cancelled: the key stays as it was
    std::vector<std::string> paths;
    for (const QString& c : chosen) paths.push_back(c.toStdString());
    for (const QString& c : chosen) AddFile(c);
    // Saved only after a real choice. The add-folder command starts from the same key, so it
    // follows along.
    OpenFileDir = q(batch::AddFilesNextFolder(paths));
    if (!s.Write(settings::key::OpenFileInitDir, OpenFileDir.toStdString())) ReportSettingsNotSaved(this, s.path());
}

// Tests busy() again for each file, as the dialog ran its own event loop after the caller's test.
void BatchConverter::AddFile(const QString& path) {
    if (Driver->busy()) return;
    (void)Records.addFile(path.toStdString(), *link_);
}

// Takes files and folders mixed; a file that AcceptedByDrop turns down is passed over silently.
// Once beginScan() succeeds, busy() holds until endScan(), which keeps other commands off the
// records, so the loop is left by break, not by return.
void BatchConverter::DropPaths(const QStringList& paths) {
    if (!Driver->beginScan()) return;  // a walk or a scan runs
    Scanning = -1;
    for (QString path : paths) {
        // addFolder gets the same flag by reference. Testing it here as well makes a cancel drop
        // the remaining paths, not just the folder being read.
        if (Driver->stopScan()) break;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        const std::string p = path.toStdString();
        if (isFolder(path))
            (void)Records.addFolder(p, *link_, Driver->stopScan());
        else if (batch::AcceptedByDrop(p))
            (void)Records.addFile(p, *link_);
    }
    // -1 and 0 are the window's own copy of the driver's scan state, read by TreeView1_NodeClick;
    // the two have to change together.
    Scanning = 0;
    Driver->endScan();
    statusBar()->clearMessage();
}

// --- The tree: clicks, pop-up, file details ------------------------------------------------

void BatchConverter::ConnectNavigation() {
    TreeView1->setAcceptDrops(true);
    // Item views receive mouse and drag events on their viewport, so the filter has to sit there.
    TreeView1->viewport()->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    // Right clicks are left to the context menu handler below; otherwise one click could load the
    // node twice.
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (LastMouseButton != 2) TreeView1_NodeClick(item);
    });
    // The request can also come from the keyboard's menu key, without a right press seen by
    // eventFilter, so the button is set to 2 here. `pos` is already in viewport coordinates, as
    // itemAt wants it.
    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* node = TreeView1->itemAt(pos);
        if (!node) return;
        LastMouseButton = 2;
        TreeView1->setCurrentItem(node);
        TreeView1_NodeClick(node);
    });
}

// Returning true keeps an event from the tree; presses are only noted and go on, so selection
// still works. TreeView1 must exist before the filter is installed, as each event asks for its
// viewport.
bool BatchConverter::eventFilter(QObject* watched, QEvent* event) {
    const bool onTree = watched == TreeView1->viewport();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const Qt::MouseButton b = static_cast<QMouseEvent*>(event)->button();
        LastMouseButton = b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 4 : 1;
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (onTree) {
            // Both drag events derive from QDropEvent, so one cast serves. Moves are answered too,
            // because Qt asks again while the pointer travels and the driver may have become busy
            // meanwhile.
            auto* e = static_cast<QDropEvent*>(event);
            if (e->mimeData()->hasUrls() && !Driver->busy())
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        break;
    case QEvent::Drop:
        if (onTree) {
            auto* e = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : e->mimeData()->urls())
                if (url.isLocalFile()) paths << url.toLocalFile();
            e->acceptProposedAction();
            DropPaths(paths);
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void BatchConverter::TreeView1_NodeClick(QTreeWidgetItem* node) {
    if (!node) return;
    CurrentNodeKey = node->data(0, kKeyRole).toString().toStdString();
    // A key can come back when the same path is added again, but Link::addNode gives each node a
    // new serial, so the pair tells an old node from its successor.
    CurrentNodeSerial = node->data(0, kSerialRole).toInt();
    if (HideTagInMemory) HideTagInMemory();
    const QString key = q(CurrentNodeKey);
    batch::NodeClickState state;
    state.converting = Converting == -1;
    state.scanning = Scanning == -1;
    state.rightButton = LastMouseButton == 2;
    state.isRoot = node == TreeView1->topLevelItem(0);
    // The root counts as a folder without asking the disk, whatever its key is.
    state.isFolder = state.isRoot || isFolder(key);
    // Tab 1 is the tag page, by the order of the addTab calls in BuildLayout.
    state.tagTabShown = SSTab1->currentIndex() == 1;
    const batch::NodeClickAction a = batch::DecideNodeClick(state);
    if (a.clearDetails) {
        Label33->clear();
        Label34->clear();
    }
    if (a.showFile) {
        // The name goes in first: ShowFileDuration reads it back from Label33 when it has to give
        // a reason.
        Label33->setText(node->text(0));
        ShowFileDuration(key);
    }
    if (a.loadTag && LoadTagFields) LoadTagFields(key);
    if (a.popup) {
        OpenDirectory->setVisible(a.openDirectory);
        // popup() returns at once, unlike exec(), so the item's visibility has to be settled
        // before it.
        popupmenux->popup(QCursor::pos());
    }
}

// "00:00" is written first and stays when the file is refused or the probe throws; only a finished
// probe replaces it.
void BatchConverter::ShowFileDuration(const QString& path) {
    Label34->setText(QStringLiteral("00:00"));
    // A pipe, socket or device is not opened at all (a pipe would hold the window); say why.
    if (const road::RoadResult source = road::checkSource(path.toStdString()); !source.ok()) {
        lastReason_.show(Label33->text(), source);
        return;
    }
    double seconds = 0;
    try {
        // Made inside the try, so a failure to create the reader reaches the status bar too. It is
        // kept for later clicks.
        if (!FileRenc2) FileRenc2 = road::makeDefaultReader();
        seconds = batch::ProbeDuration(path.toStdString(), Components(), *FileRenc2);
    } catch (const std::exception& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()));
        return;
    }
    Label34->setText(q(batch::FormatDuration(seconds)));
}

}  // namespace pl
