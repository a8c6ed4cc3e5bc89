#pragma once

// The visible part of the file explorer control and what its members do: the folder tree on
// the left, the splitter, the file list on the right. The control library wraps it; tests
// drive it directly.
//
// Thread model: everything runs on the GUI thread. Events are raised synchronously through the
// callbacks; a callback may call back into the view. A list fill never yields to the event
// loop, so one fill cannot run inside another.

#include "controls/Halverin/explorer_core.h"

#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QSplitter;

namespace pl::explorer {

class FileListWidget;

class ExplorerView : public QWidget {
    Q_OBJECT
public:
    explicit ExplorerView(QWidget* parent = nullptr);
    ~ExplorerView() override;

    // Raised events and the message boxes (a test replaces the presenter).
    std::function<void(const QString& path)> onDoubleClick;
    std::function<void(const QString& folder)> onFinDrag;
    std::function<void()> onInitComplet;
    std::function<void(const QString& title, const QString& text, bool warning)> showMessage;

    // Persisted properties: defaults, read from the container (applied), written back.
    void initProperties();
    void readProperties(const Properties& p);
    const Properties& properties() const { return props_; }

    void setName(const QString& first, const QString& second);
    void lancement();
    void deload();
    void refreshApresExtract();
    void futRefresh();
    int16_t futSelectFile(const QString& file, bool next);
    void futSelectRep(const QString& path);
    QString getFile(int index) const;
    int16_t getNbrFile() const;
    bool getSelected(int index) const;
    QString getFullPath() const { return currentFolder_; }
    // Nodes by their position in the tree (1-based, display order over all nodes made).
    bool isSameNode(int node, int previous) const;
    int32_t arrierePlan() const { return backColour_; }
    void setArrierePlan(int32_t colour);
    QString initRep() const { return currentFolder_; }
    void setInitRep(const QString& path);
    // A failure to create is reported in a message box and changes nothing; false then.
    bool createDirectoryL(const QString& name);
    void recharge(const QString& path);
    void afficheError();
    // Appends a folder row for every sub-folder of `path`.
    void findFilesApi(const QString& path);

    // The list as rebuilt by the last fill, for hosts and tests.
    QTreeWidget* tree() const { return tree_; }
    QTreeWidget* list() const;
    int clickedRow() const { return clickedRow_; }
    // The full path of a list row (folder or file).
    QString rowPath(const QTreeWidgetItem* row) const;
    static bool isFolderRow(const QTreeWidgetItem* row);
    // The node click, the list's click, double click and drop, as the user makes them.
    void nodeClick(QTreeWidgetItem* node);
    void listItemClick(QTreeWidgetItem* row);
    void listDoubleClick(QTreeWidgetItem* row);
    void dropOn(QTreeWidgetItem* highlighted);
    // What the list's drag carries: the selected rows' full paths.
    QStringList selectedPaths() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fillTreeRoot();
    void clearTree();
    void fillChildren(QTreeWidgetItem* node);
    QTreeWidgetItem* makeNode(QTreeWidgetItem* parent, const NamespaceItem& item);
    void expandNode(QTreeWidgetItem* node);
    void nodeToPath(QTreeWidgetItem* node);
    void fillFileList();
    void nodeCollapsed(QTreeWidgetItem* node);
    QTreeWidgetItem* nodeAt(int position) const;
    QIcon iconFor(const QString& extension, const QString& path);
    void raiseDoubleClick(const QString& path);

    QSplitter* splitter_;
    QTreeWidget* tree_;
    FileListWidget* list_;
    QFileIconProvider icons_;
    QHash<QString, QIcon> fileIcons_;  // one per upper-case extension, reset by every fill

    Properties props_;
    ListMasks masks_;  // set only by readProperties
    int lastErrno_ = 0;
    QTreeWidgetItem* dropHighlight_ = nullptr;
    friend class FileListWidget;
    int32_t backColour_ = kButtonFaceColour;
    QString currentFolder_;
    QString column1_, column2_;
    int clickedRow_ = 0;
    bool started_ = false;
    bool hasLastNode_ = false;
    QString lastNodeTag_, lastNodeText_;
    QString lastRaised_;
    QElapsedTimer lastRaisedAt_;
};

}  // namespace pl::explorer
