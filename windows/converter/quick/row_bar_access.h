#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>
#include <vector>

class QTreeView;

// The quick list's row bars are painted by a delegate, so assistive tools would see nothing of
// them. This layer, a sibling lying under the list, gives each row's bar an accessible object
// of its own: a progress bar named after the row's file, with its value (0..100), its cell's
// place on the screen, and the row's reason as its description when the row did not finish.
//
// Thread model: UI thread only; the objects read the list's model when asked.
namespace pl::quick {

class RowBarLayer : public QWidget {
    Q_OBJECT
public:
    // `list` shows a QuickListModel; the layer takes the list's place in its parent, under it.
    explicit RowBarLayer(QTreeView* list);
    ~RowBarLayer() override;

    QTreeView* list() const { return list_; }
    // The accessible object of row `row`'s bar (0-based), made on first use and kept while
    // the row exists.
    QAccessibleInterface* bar(int row);
    int rows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dropBarsFrom(int row);
    QTreeView* list_;
    struct Bar {
        QAccessible::Id id = 0;  // 0 until made
        QString described;       // the description last told to assistive tools
    };
    std::vector<Bar> bars_;
};

}  // namespace pl::quick
