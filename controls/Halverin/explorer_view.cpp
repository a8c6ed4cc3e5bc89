/*
 * Shows a folder tree beside a list of the current folder's contents, and calls back to the host
 * when a file is picked, something is dropped or the view is shown. Tree nodes are read from the
 * file system when they open and dropped when they close. A node click runs through nodeToPath,
 * which sets currentFolder_, and then fillFileList, which rebuilds the rows from it; row paths are
 * worked out from that same folder. The tree has to be built by lancement, setInitRep or recharge
 * before futSelectRep can find a folder in it.
 */
#include "controls/Halverin/explorer_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QShowEvent>
#include <QSplitter>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pl::explorer {

namespace {

// The first three roles belong to tree nodes and kKeyRole to list rows. kPathRole and kKeyRole
// share a number, which works because no item is in both widgets.
constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;
constexpr int kKeyRole = Qt::UserRole;

// Converts at 15 twips to the pixel, adding 7 so that the integer division rounds to the nearest:
// 40 twips give 47 / 15 = 3 pixels, 1000 give 1007 / 15 = 67.
int px(int twips) { return (twips + 7) / 15; }

// With the top bit set, the low byte is a system colour index that is looked up in the palette.
// Otherwise the bytes are red, green, blue from the lowest up, so 0x0000FF is pure red and
// 0xFF0000 pure blue. The value is made unsigned first because system colours arrive as negative
// numbers.
QColor colourFrom(int32_t ole, const QPalette& pal) {
    const uint32_t v = uint32_t(ole);
    if (v & 0x80000000u) {
        switch (v & 0xFFu) {
        case 5:  // window
            return pal.color(QPalette::Base);
        case 8:  // window text
            return pal.color(QPalette::WindowText);
        case 13:  // highlight
            return pal.color(QPalette::Highlight);
        default:  // button face and the other system colours
            return pal.color(QPalette::Button);
        }
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

}  // namespace

// The file list: report view, several rows selectable, drag source and drop target.
class FileListWidget : public QTreeWidget {
public:
    explicit FileListWidget(ExplorerView& owner) : QTreeWidget(&owner), owner_(owner) {
        setObjectName(QStringLiteral("List_File"));
        setRootIsDecorated(false);
        setColumnCount(2);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(false);
        // Rows stay in the order in which the owner's fills append them.
        setSortingEnabled(false);
        setUniformRowHeights(true);
        header()->setStretchLastSection(false);
        header()->setSectionResizeMode(0, QHeaderView::Stretch);
        header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Ctrl+A selects every row, whatever other modifier is held with it.
        if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_A) {
            selectAll();
            return;
        }
        QTreeWidget::keyPressEvent(e);
    }
    // An empty selection starts no drag. The QDrag takes ownership of the MIME data, and exec
    // returns only when the drag has ended; its result is not used, so the list is not refilled
    // here after a move.
    void startDrag(Qt::DropActions) override {
        const QStringList paths = owner_.selectedPaths();
        if (paths.isEmpty()) return;
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths) urls.push_back(QUrl::fromLocalFile(p));
        data->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
    // The data is not examined, as a drop reports only its target folder to the host.
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override {
        QTreeWidgetItem* row = itemAt(e->position().toPoint());
        // Only folder rows light up. Over a file row or blank space the highlight is removed,
        // which makes the current folder the target.
        setHighlight(row && ExplorerView::isFolderRow(row) ? row : nullptr);
        if (row) scrollToItem(row);
        e->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { setHighlight(nullptr); }
    void dropEvent(QDropEvent* e) override {
        e->acceptProposedAction();
        // The target is the row lit by the last drag move; the drop position is not looked up
        // again.
        owner_.dropOn(owner_.dropHighlight_);
    }

private:
    void setHighlight(QTreeWidgetItem* row) {
        // The old row is unpainted through the stored pointer, so that pointer must refer to a
        // live row. This is why each place that clears the list also sets dropHighlight_ to null.
        // An empty brush gives a cell back its default colours.
        if (owner_.dropHighlight_ == row) return;
        auto paint = [this](QTreeWidgetItem* r, bool on) {
            for (int c = 0; c < 2; ++c) r->setBackground(c, on ? palette().brush(QPalette::Highlight) : QBrush());
            for (int c = 0; c < 2; ++c)
                r->setForeground(c, on ? palette().brush(QPalette::HighlightedText) : QBrush());
        };
        if (owner_.dropHighlight_) paint(owner_.dropHighlight_, false);
        owner_.dropHighlight_ = row;
        if (row) paint(row, true);
    }

    ExplorerView& owner_;
};

ExplorerView::ExplorerView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Explorer"));
    resize(px(4865), px(5415));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(px(40));
    box->addWidget(splitter_);
    tree_ = new QTreeWidget(splitter_);
    tree_->setObjectName(QStringLiteral("TreeView_Rep"));
    tree_->setHeaderHidden(true);
    // Deep folders scroll sideways rather than losing their names.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree_->setMinimumWidth(px(1000));
    list_ = new FileListWidget(*this);
    splitter_->addWidget(list_);
    list_->setMinimumWidth(px(1000));
    // A growth goes one third to the tree and the rest to the list.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 2);
    splitter_->setSizes({px(2415), px(2415)});
    list_->setHeaderLabels({column1_, column2_});

    // Default presenter, which blocks until the user closes the box. It is a replaceable callback,
    // so the methods that report errors go through it and open no box themselves.
    showMessage = [this](const QString& title, const QString& text, bool warning) {
        QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
        box.exec();
    };

    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) { nodeClick(n); });
    // Reads the children when the user opens a node. expandNode has already set the filled flag by
    // the time this signal comes, so a node opened from code is not read twice.
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) {
        if (!n->data(0, kFilledRole).toBool()) fillChildren(n);
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) { nodeCollapsed(n); });
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* r) { listItemClick(r); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* r) { listDoubleClick(r); });
}

ExplorerView::~ExplorerView() = default;

// Defined here because the conversion to QTreeWidget* needs the full FileListWidget type, which
// the header only declares.
QTreeWidget* ExplorerView::list() const { return list_; }

// --- Properties ---------------------------------------------------------------------------

void ExplorerView::initProperties() { props_ = Properties{}; }

// Nothing is refilled: the new masks count from the next fillFileList, and the starting folder is
// selected at the next show.
void ExplorerView::readProperties(const Properties& p) {
    props_ = p;
    setArrierePlan(p.arrierePlan);
    masks_ = p.masks();
}

void ExplorerView::setArrierePlan(int32_t colour) {
    backColour_ = colour;
    QPalette pal = palette();
    // System colours come from the application's palette, not from this widget's own, which is
    // being changed here.
    pal.setColor(QPalette::Window, colourFrom(colour, QApplication::palette()));
    setPalette(pal);
    // A plain child widget does not paint its Window colour unless this is on.
    setAutoFillBackground(true);
    props_.arrierePlan = backColour_;
}

// Rebuilds the tree from the desktop node but does not go to the path; showEvent does that.
void ExplorerView::setInitRep(const QString& path) {
    props_.initRep = path;
    fillTreeRoot();
}

// --- Life cycle ---------------------------------------------------------------------------

void ExplorerView::setName(const QString& first, const QString& second) {
    column1_ = first;
    column2_ = second;
    list_->setHeaderLabels({column1_, column2_});
}

void ExplorerView::lancement() {
    clickedRow_ = 0;
    started_ = true;
    fillTreeRoot();
}

void ExplorerView::deload() {
    list_->clear();
    // The row it pointed to has just been deleted. currentFolder_ is kept, so a later refresh can
    // fill the list again.
    dropHighlight_ = nullptr;
    clearTree();
}

void ExplorerView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system, for example when a minimised window is
    // restored. Skipping them keeps the folder the user had reached; any other show goes back to
    // initRep.
    if (e->spontaneous()) return;
    futSelectRep(props_.initRep);
    futRefresh();
    // Called last, so the host finds the folder selected and the list filled.
    if (onInitComplet) onInitComplet();
}

// --- Folder tree --------------------------------------------------------------------------

QTreeWidgetItem* ExplorerView::makeNode(QTreeWidgetItem* parent, const NamespaceItem& item) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    node->setText(0, item.text);
    node->setData(0, kPathRole, item.path);
    node->setData(0, kKindRole, int(item.kind));
    // Marks the node as not read yet; its children are made only when it is opened.
    node->setData(0, kFilledRole, false);
    switch (item.kind) {
    case NamespaceItem::Kind::Desktop:
        node->setIcon(0, icons_.icon(QFileIconProvider::Desktop));
        break;
    case NamespaceItem::Kind::Computer:
        node->setIcon(0, icons_.icon(QFileIconProvider::Computer));
        break;
    case NamespaceItem::Kind::Root:
    case NamespaceItem::Kind::Volume:
        node->setIcon(0, icons_.icon(QFileIconProvider::Drive));
        break;
    default:
        node->setIcon(0, icons_.icon(QFileIconProvider::Folder));
        break;
    }
    // The indicator is set by hand because the node has no child items yet, and without it the
    // user could not open it.
    node->setChildIndicatorPolicy(item.hasSubfolders ? QTreeWidgetItem::ShowIndicator
                                                     : QTreeWidgetItem::DontShowIndicator);
    return node;
}

void ExplorerView::fillChildren(QTreeWidgetItem* node) {
    // Old children go first, so a second read leaves no duplicates.
    qDeleteAll(node->takeChildren());
    std::vector<NamespaceItem> children;
    switch (NamespaceItem::Kind(node->data(0, kKindRole).toInt())) {
    case NamespaceItem::Kind::Desktop:
        children = desktopChildren();
        break;
    case NamespaceItem::Kind::Computer:
        children = computerChildren();
        break;
    default:
        children = subfolders(node->data(0, kPathRole).toString());
        break;
    }
    for (const NamespaceItem& c : children) makeNode(node, c);
    node->setData(0, kFilledRole, true);
    // A folder that turned out to have no sub-folders loses its opening mark.
    if (children.empty()) node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void ExplorerView::expandNode(QTreeWidgetItem* node) {
    if (!node || node->isExpanded()) return;
    // The children must be read before setExpanded, whose signal would otherwise start the read
    // itself.
    if (!node->data(0, kFilledRole).toBool()) fillChildren(node);
    node->setExpanded(true);
}

void ExplorerView::fillTreeRoot() {
    clearTree();
    NamespaceItem root = desktopItem();
    QTreeWidgetItem* node = makeNode(nullptr, root);
    // Setting the current item from code does not emit itemClicked, so currentFolder_ and the file
    // list stay as they were.
    tree_->setCurrentItem(node);
    expandNode(node);
}

void ExplorerView::clearTree() {
    tree_->clear();
    // The remembered click belongs to a deleted tree; until the next nodeClick, closing a node no
    // longer changes the folder.
    hasLastNode_ = false;
}

void ExplorerView::nodeToPath(QTreeWidgetItem* node) {
    if (!node) return;
    const QString tag = node->data(0, kPathRole).toString();
    // A node with a blank path is represented by kMyComputer. Only the folder and the tree's
    // current item change here; callers that want the list to follow call fillFileList afterwards.
    currentFolder_ = tag.trimmed().isEmpty() ? kMyComputer : tag;
    tree_->setCurrentItem(node);
    tree_->scrollToItem(node);
}

void ExplorerView::nodeClick(QTreeWidgetItem* node) {
    if (!node) return;
    nodeToPath(node);
    fillFileList();
    // nodeCollapsed compares against this record. It holds path and text instead of a pointer,
    // because the node may be deleted when a parent closes.
    hasLastNode_ = true;
    lastNodeTag_ = node->data(0, kPathRole).toString();
    lastNodeText_ = node->text(0);
}

void ExplorerView::nodeCollapsed(QTreeWidgetItem* node) {
    // The sub-folders are read again at the next opening.
    qDeleteAll(node->takeChildren());
    node->setData(0, kFilledRole, false);
    // Set again even if an earlier read found nothing, so the node can be reopened and will show
    // folders made since.
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (!hasLastNode_) return;
    const QString tag = node->data(0, kPathRole).toString();
    if (tag == lastNodeTag_ && node->text(0) == lastNodeText_) return;
    if (tag.isEmpty() || lastNodeTag_.isEmpty()) return;
    // If the closed node is on the way to the last clicked one, the view moves up to it. With
    // /music/live clicked last, closing /music makes /music the current folder and lists it.
    if (liesOnPath(tag, lastNodeTag_)) {
        nodeToPath(node);
        fillFileList();
    }
}

// Walks the tree depth first, counting from 1: a root with children A and B, where A holds A1,
// gives root 1, A 2, A1 3, B 4. Opening or closing a node therefore shifts the positions after it.
// A position out of range gives null.
QTreeWidgetItem* ExplorerView::nodeAt(int position) const {
    if (position < 1) return nullptr;
    int i = 0;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (++i == position) return *it;
    return nullptr;
}

bool ExplorerView::isSameNode(int node, int previous) const {
    const QTreeWidgetItem* a = nodeAt(node);
    const QTreeWidgetItem* b = nodeAt(previous);
    // Two missing nodes do not count as the same node.
    if (!a || !b) return false;
    return a->data(0, kPathRole).toString() == b->data(0, kPathRole).toString() && a->text(0) == b->text(0);
}

// Walks down one level per round. Round 1 looks for the child labelled kMyComputer, and round j
// looks for part j - 2. If the parts are "/", "/home/" and "/home/ann/", the later targets are
// "/", "/home" and "/home/ann": the first part keeps its slash. A blank path stops at kMyComputer.
// The list is not refilled; callers do that.
void ExplorerView::futSelectRep(const QString& path) {
    const QString trimmed = path.trimmed();
    const QStringList parts = trimmed.isEmpty() ? QStringList() : splitPathParts(trimmed, true);
    const int n = int(parts.size());
    for (int j = 1; j <= n + 1; ++j) {
        QString target = kMyComputer;
        if (j >= 2) {
            target = parts[j - 2];
            if (j > 2 && target.endsWith(QLatin1Char('/'))) target.chop(1);
        }
        QTreeWidgetItem* match = nullptr;
        for (QTreeWidgetItemIterator it(tree_); *it && !match; ++it) {
            QTreeWidgetItem* node = *it;
            const QString tag = node->data(0, kPathRole).toString();
            if (j >= 2 && tag == target) {
                match = node;
                break;
            }
            for (int c = 0; c < node->childCount(); ++c) {
                QTreeWidgetItem* child = node->child(c);
                if (j == 1 ? child->text(0) == kMyComputer : child->data(0, kPathRole).toString() == target) {
                    match = child;
                    break;
                }
            }
        }
        // Expanding creates the nodes that the next round searches, and it waits until the
        // iterator is finished. A round without a match changes nothing, so the deepest folder
        // found stays current.
        if (match) {
            nodeToPath(match);
            expandNode(match);
        }
    }
    tree_->viewport()->update();
}

void ExplorerView::futRefresh() {
    tree_->viewport()->update();
    fillFileList();
}

void ExplorerView::recharge(const QString& path) {
    list_->clear();
    dropHighlight_ = nullptr;
    // The order matters: futSelectRep searches the new tree and sets currentFolder_, which
    // fillFileList then reads. If no node matches, the previous folder is listed again.
    fillTreeRoot();
    futSelectRep(path);
    fillFileList();
}

void ExplorerView::refreshApresExtract() {
    // Closing the node runs nodeCollapsed at once, which drops its children, so folders just
    // extracted appear when it is reopened.
    if (QTreeWidgetItem* node = tree_->currentItem(); node && node->isExpanded()) node->setExpanded(false);
    fillFileList();
}

// --- File list ----------------------------------------------------------------------------

QIcon ExplorerView::iconFor(const QString& extension, const QString& path) {
    // The first file with a given extension supplies the icon for the other rows of that extension
    // in the same fill.
    auto it = fileIcons_.find(extension);
    if (it != fileIcons_.end()) return *it;
    const QIcon icon = icons_.icon(QFileInfo(path));
    fileIcons_.insert(extension, icon);
    return icon;
}

void ExplorerView::fillFileList() {
    // Until a folder has been chosen, the list is left untouched.
    if (currentFolder_.trimmed().isEmpty()) return;
    list_->clear();
    dropHighlight_ = nullptr;
    fileIcons_.clear();
    const QIcon folderIcon = icons_.icon(QFileIconProvider::Folder);
    for (const ListRow& r : listFolder(currentFolder_, masks_)) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, r.text);
        item->setText(1, r.size);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kKeyRole, r.key);
        item->setIcon(0, r.folder ? folderIcon : iconFor(r.extension, r.key));
    }
}

// Adds to the rows already there without clearing them.
void ExplorerView::findFilesApi(const QString& path) {
    const QIcon folderIcon = icons_.icon(QFileIconProvider::Folder);
    for (const ListRow& r : folderRows(path)) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, r.text);
        item->setText(1, r.size);
        item->setData(0, kKeyRole, r.key);
        item->setIcon(0, folderIcon);
    }
}

bool ExplorerView::isFolderRow(const QTreeWidgetItem* row) {
    // The 15 must stay equal to the length of kFolderKeyPrefix, or folder rows would no longer be
    // recognised.
    return row && row->data(0, kKeyRole).toString().left(15) == kFolderKeyPrefix;
}

QString ExplorerView::rowPath(const QTreeWidgetItem* row) const {
    // Built from the visible name, so that text must remain the bare entry name.
    return row ? joinPath(currentFolder_, row->text(0)) : QString();
}

QStringList ExplorerView::selectedPaths() const {
    QStringList out;
    // Paths come out in row order, not in the order of selection.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected()) out.push_back(rowPath(list_->topLevelItem(i)));
    return out;
}

// Both itemClicked and itemDoubleClicked lead here. A repeat of the same path is dropped without
// restarting the timer: with a 400 ms interval, calls at 0, 300 and 600 ms raise the first and the
// third. Another path is raised at once. Path and time are stored before the callback, which may
// re-enter the view.
void ExplorerView::raiseDoubleClick(const QString& path) {
    // The clicks of one double click pick the file once.
    if (path == lastRaised_ && lastRaisedAt_.isValid() &&
        lastRaisedAt_.elapsed() <= QApplication::doubleClickInterval())
        return;
    lastRaised_ = path;
    lastRaisedAt_.start();
    if (onDoubleClick) onDoubleClick(path);
}

void ExplorerView::listItemClick(QTreeWidgetItem* row) {
    if (!row) return;
    clickedRow_ = list_->indexOfTopLevelItem(row) + 1;
    if (!isFolderRow(row)) raiseDoubleClick(rowPath(row));
}

void ExplorerView::listDoubleClick(QTreeWidgetItem* row) {
    if (!row) return;
    clickedRow_ = list_->indexOfTopLevelItem(row) + 1;
    if (!isFolderRow(row)) {
        raiseDoubleClick(rowPath(row));
        return;
    }
    // Copied now because fillFileList deletes the row.
    const QString target = rowPath(row);
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(0, kPathRole).toString() == currentFolder_) {
            // Opening the current folder's node makes its children exist for the second walk. The
            // loop stops right after, since the tree has changed under the iterator. If the target
            // is still not in the tree, nothing moves.
            expandNode(*it);
            break;
        }
    }
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(0, kPathRole).toString() == target) {
            nodeToPath(*it);
            fillFileList();
            return;
        }
    }
}

void ExplorerView::dropOn(QTreeWidgetItem* highlighted) {
    // No highlighted row means the drop was on the current folder. Copying or moving the files is
    // left to the callback.
    const QString target = highlighted ? rowPath(highlighted) : currentFolder_;
    if (onFinDrag) onFinDrag(target);
}

int16_t ExplorerView::futSelectFile(const QString& file, bool next) {
    QStringList texts;
    std::vector<bool> selected;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        texts.push_back(list_->topLevelItem(i)->text(0));
        selected.push_back(list_->topLevelItem(i)->isSelected());
    }
    const int16_t result = selectFile(texts, selected, file, next);
    // The flags are matched to rows by index, so the rows must not change between the copy and
    // this write.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) list_->topLevelItem(i)->setSelected(selected[std::size_t(i)]);
    return result;
}

QString ExplorerView::getFile(int index) const {
    // Indexes count from 1. Zero, negative and too large values find no row and give an empty
    // string.
    const QTreeWidgetItem* row = index >= 1 ? list_->topLevelItem(index - 1) : nullptr;
    return row ? row->text(0) : QString();
}

int16_t ExplorerView::getNbrFile() const {
    const int n = list_->topLevelItemCount();
    // A count that does not fit the 16-bit result is reported as 0: 32767 rows give 32767, 32768
    // give 0.
    return n > 32767 ? 0 : int16_t(n);
}

bool ExplorerView::getSelected(int index) const {
    const QTreeWidgetItem* row = index >= 1 ? list_->topLevelItem(index - 1) : nullptr;
    return row && row->isSelected();
}

// --- Folder commands ----------------------------------------------------------------------

bool ExplorerView::createDirectoryL(const QString& name) {
    // With no folder chosen yet, this returns false without a message.
    if (currentFolder_.isEmpty()) return false;
    const QString title = QStringLiteral("erreur");
    const QString failed = QStringLiteral("Impossible de créer le répertoire");
    // A slash would lead into another folder, and a null character would cut the name short when
    // it reaches mkdir as a C string.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0))) {
        showMessage(title, failed + QStringLiteral("\n\"%1\" is not a single folder name.").arg(name), true);
        return false;
    }
    const QFileInfo parent(currentFolder_);
    // kMyComputer is tested by itself because QFileInfo would take it for a relative path.
    if (currentFolder_ == kMyComputer || !parent.isDir()) {
        showMessage(title, failed + QStringLiteral("\n\"%1\" is not a folder of the file system.").arg(currentFolder_),
                    true);
        return false;
    }
    const QString path = joinPath(currentFolder_, name);
    if (::mkdir(path.toStdString().c_str(), 0777) != 0) {
        // errno is saved at once, since the calls that build and show the message may change it.
        // afficheError reads the saved value later.
        lastErrno_ = errno;
        showMessage(title, failed + QStringLiteral("\n%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(lastErrno_))),
                    true);
        return false;
    }
    lastErrno_ = 0;
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, name);
    item->setText(1, QStringLiteral("-"));
    // The prefix is what makes isFolderRow accept the new row. It is appended at the end without a
    // refill, so the other rows stay in place.
    item->setData(0, kKeyRole, kFolderKeyPrefix + name);
    item->setIcon(0, icons_.icon(QFileIconProvider::Folder));
    list_->clearSelection();
    item->setSelected(true);
    list_->scrollToItem(item);
    // Closing the node makes the tree read its sub-folders again, the new one among them.
    if (QTreeWidgetItem* node = tree_->currentItem(); node && node->isExpanded()) node->setExpanded(false);
    return true;
}

void ExplorerView::afficheError() {
    // Reports the last mkdir attempt; names or folders rejected before that call leave the stored
    // value as it was.
    const QString text = lastErrno_ ? QString::fromLocal8Bit(std::strerror(lastErrno_))
                                    : QStringLiteral("The operation completed successfully.");
    showMessage(QString(), text, false);
}

}  // namespace pl::explorer
