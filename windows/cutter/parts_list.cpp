/*
 * Lists the parts and reports which row the user picked. ShowRows builds the rows in part order,
 * so a row's index is the part's index, and UpdateRows and SelectPartRow rely on that. Mouse and
 * keyboard choices both pass through eventFilter, which emits RowChosen with the button kept in
 * button_.
 */
#include "windows/cutter/parts_list.h"

#include "engine/cutter/cutter_language.h"
#include "platform/text/rounding.h"
#include "windows/cutter/window_helpers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace pl::cutter {

namespace {
QStringList Cells(const PartRow& r) {
    return {Q(r.Name), Q(r.Start), Q(r.End), Q(r.Duration), Q(r.Title), Q(r.SampleStart)};
}
}  // namespace

PartsList::PartsList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setColumnCount(6);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHeaderLabels({QStringLiteral("Part"), QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Duration"),
                     QStringLiteral("Title"), QStringLiteral("Sample Start")});
    const int widths[] = {1000, 1000, 1000, 1000, 3200};
    for (int c = 0; c < 5; ++c) setColumnWidth(c, TwipsToPixels(widths[c]));
    setColumnHidden(5, true);
    setIconSize(QSize(12, 12));
    // Mouse events arrive at the viewport and key events at the list itself, so the filter is
    // installed on both.
    viewport()->installEventFilter(this);
    installEventFilter(this);
}

void PartsList::ShowRows(const std::vector<PartRow>& rows) {
    clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_MediaVolume);
    for (const PartRow& r : rows) {
        auto* item = new QTreeWidgetItem(this, Cells(r));
        item->setIcon(0, icon);
    }
    // Fitted after the rows are in, because the widths are measured from their texts.
    fitColumns();
}

void PartsList::UpdateRows(const std::vector<PartRow>& rows, int first, int last) {
    // The range is clamped to rows: with 3 rows, first -1 and last 5 give 0 to 2. ShowRows must
    // already have made these rows, since topLevelItem returns null for an index beyond the list.
    for (int i = std::max(0, first); i <= std::min<int>(int(rows.size()) - 1, last); ++i) {
        QTreeWidgetItem* it = topLevelItem(i);
        const QStringList cells = Cells(rows[std::size_t(i)]);
        for (int c = 0; c < 6; ++c) it->setText(c, cells[c]);
    }
}

void PartsList::SelectPartRow(int part) {
    const int rows = topLevelItemCount();
    if (rows == 0) return;
    // With 5 rows, part 0 gives row 0, -1 gives row 4, and 7 is held to row 4.
    const int row = part == 0 ? 0 : part < 0 ? rows - 1 : std::min(part, rows - 1);
    QTreeWidgetItem* item = topLevelItem(row);
    setCurrentItem(item);
    item->setSelected(true);
    scrollToItem(item);
}

QTreeWidgetItem* PartsList::SelectedRow() const {
    QTreeWidgetItem* item = currentItem();
    return item && item->isSelected() ? item : nullptr;
}

void PartsList::ClearSelectedRow() {
    clearSelection();
    // Clearing the selection alone would leave a current row behind, so both are reset.
    setCurrentItem(nullptr);
}

void PartsList::ApplyCaptions() {
    QTreeWidgetItem* header = headerItem();
    for (int c = 0; c < 5; ++c) header->setText(c, Text(52 + c));
    fitColumns();
    setAccessibleName(Text(kTextPartsList));
}

void PartsList::fitColumns() {
    const int widths[] = {1000, 1000, 1000, 1000};
    for (int c = 0; c < 4; ++c) {
        resizeColumnToContents(c);  // the header's text and the rows' texts
        // The given width is a minimum: a column grows for longer texts but never gets narrower
        // than this. Column 4, the title, is not fitted.
        setColumnWidth(c, std::max(TwipsToPixels(widths[c]), columnWidth(c)));
    }
}

bool PartsList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* me = static_cast<QMouseEvent*>(event);
            // Kept from the press because RowChosen is emitted later, from the timer set on
            // release.
            button_ = me->button() == Qt::RightButton ? 2 : me->button() == Qt::LeftButton ? 1 : 4;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Once the list has made the row under the pointer current.
            QTimer::singleShot(0, this, [this] { emit RowChosen(button_); });
        }
    } else if (watched == this && event->type() == QEvent::KeyRelease) {
        // Acting on the release rather than the press gives the list time to move its current row
        // first.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) {
            button_ = 0;
            emit RowChosen(0);
        }
    }
    // Nothing is swallowed here; the base class still gets the event.
    return QTreeWidget::eventFilter(watched, event);
}

}  // namespace pl::cutter
