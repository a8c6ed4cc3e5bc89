#pragma once

#include <QTreeWidget>
#include <vector>

#include "engine/cutter/cut_points.h"

namespace pl::cutter {

// The parts list of the cutter window: one row per part (name, start, end, duration, title, and
// hidden the part's first sample), its columns wide enough for their header and their rows.
class PartsList : public QTreeWidget {
    Q_OBJECT
public:
    explicit PartsList(QWidget* parent = nullptr);

    // One row per part, none selected.
    void ShowRows(const std::vector<PartRow>& rows);
    // New texts for the rows first..last (a boundary moved); the selection stays.
    void UpdateRows(const std::vector<PartRow>& rows, int first, int last);
    // The row of a part (0 the first, -1 the last) current, selected and in sight.
    void SelectPartRow(int part);
    // The current row when it is selected, else null.
    QTreeWidgetItem* SelectedRow() const;
    // No row current or selected.
    void ClearSelectedRow();
    // The header and the name read aloud, from the current language.
    void ApplyCaptions();

signals:
    // A row chosen by a click (button 1 left, 2 right, 4 another) or by the keyboard (0).
    void RowChosen(int button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumns();
    int button_ = 0;  // of the last press in the list
};

}  // namespace pl::cutter
