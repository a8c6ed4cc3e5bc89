/*
 * Turns the quick list's rows into what the window shows. The list calls the model's hooks around
 * its changes; the model passes them on as Qt model signals and the view asks data() again, so no
 * row data is cached here. The "Progress" cell gets no text: its value, problem and stopped flags
 * travel through three own roles to RowBarDelegate, which draws them. The strip and the banner
 * stand apart from the list, each keeping one value and repainting when it is set; the strip also
 * reports each new percentage to assistive tools.
 */
#include "windows/converter/quick/quick_widgets.h"

#include "engine/road/road_reason_text.h"
#include "platform/text/rounding.h"

#include <QApplication>
#include <QLinearGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include "windows/converter/shared/percent_bar_access.h"

#include <algorithm>
#include <cmath>

namespace pl::quick {

namespace {

// Red sits in the low byte, so 16576 (0x40C0) gives red 192, green 64, blue 0; the top byte is
// ignored.
QColor fromBgr(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

QuickListModel::QuickListModel(QuickList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
    list_.setListener(this);
}

// A valid parent is a cell, and cells have no children; without the 0 a tree view could show the
// whole list again beneath a row.
int QuickListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.size(); }
int QuickListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant QuickListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.size()) return {};
    const Row& r = list_.row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return QString::fromStdString(RowNumberText(index.row() + 1));
        case 1: return QString::fromStdString(r.fileName);
        case 2: return QString::fromStdString(r.duration);
        case 4: return QString::fromStdString(r.convertedPath);
        // Column 3 lands here: its cell stays textless because the delegate paints a bar over it.
        default: return {};
        }
    case Qt::ForegroundRole:
        if (index.column() == 1) return fromBgr(r.colour);
        return {};
    case Qt::DecorationRole:
        if (index.column() == 0 && r.complete) return audioIcon;
        return {};
    // A row's reason in the current language (asked for each time, so a language switch shows).
    case Qt::ToolTipRole:
        // First match wins: the reason of an unfinished row, then the path of its converted file,
        // then the row's key.
        if (!r.why.ok()) return road::ReasonToolTip(r.why);
        if (!r.convertedPath.empty()) return QString::fromStdString(r.convertedPath);
        return QString::fromStdString(r.key);
    case Qt::AccessibleDescriptionRole:
        // What a screen reader says of every cell of a row that did not finish: its reason.
        if (!r.why.ok()) return road::ReasonToolTip(r.why);
        return {};
    case kBarRole:
        return r.bar;
    case kProblemRole:
        // A cancelled row may carry a reason too; leaving it out here keeps problem and stopped
        // from both being true, so the delegate paints it grey, not red.
        return !r.why.ok() && !r.stopped;
    case kStoppedRole:
        return r.stopped;
    default:
        return {};
    }
}

QVariant QuickListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kHeaders[] = {"Track", "Filename", "Duration", "Progress", "ConvertedPath"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return QString::fromLatin1(kHeaders[section]);
    return {};
}

// Qt wants beginInsertRows before the rows are in the list and endInsertRows after, so the list
// has to call rowsInserting, change itself, then call rowsInserted; the removal pair works the
// same way. Both ends are inclusive: appending three rows to a list of two is rowsInserting(2, 4).
void QuickListModel::rowsInserting(int first, int last) { beginInsertRows({}, first, last); }
void QuickListModel::rowsInserted() { endInsertRows(); }
void QuickListModel::rowsRemoving(int first, int last) { beginRemoveRows({}, first, last); }
void QuickListModel::rowsRemoved() {
    // Ends the removal first: views and the row bars' layer drop what is gone, and only then hear
    // of the renumbering.
    endRemoveRows();
    // Rows below a removed one take new numbers.
    if (list_.size() > 0) emit dataChanged(index(0, 0), index(list_.size() - 1, 0), {Qt::DisplayRole});
}
void QuickListModel::rowChanged(int row) { emit dataChanged(index(row, 0), index(row, 4)); }
void QuickListModel::retranslate() {
    if (list_.size() > 0) emit dataChanged(index(0, 0), index(list_.size() - 1, 4));
}

void RowBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);  // selection background
    const double value = index.data(QuickListModel::kBarRole).toDouble();
    const bool problem = index.data(QuickListModel::kProblemRole).toBool();
    QStyleOptionProgressBar bar;
    // The bar keeps 40 twips (about three pixels) free above and below within the cell.
    const int inset = std::max(1, TwipsToPixels(20));
    bar.rect = option.rect.adjusted(1, inset, -1, -inset);
    bar.state = option.state | QStyle::State_Enabled | QStyle::State_Horizontal;
    // A cancelled row shows how far it got, greyed: neither running, nor done, nor failed.
    if (index.data(QuickListModel::kStoppedRole).toBool()) {
        bar.state &= ~QStyle::State_Enabled;
        bar.palette = option.palette;
        bar.palette.setColor(QPalette::Highlight, option.palette.color(QPalette::Dark));
    }
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.minimum = 0;
    bar.maximum = 1000;
    // The style gets tenths of a percent: 33.3 becomes 333 of 1000. The clamp keeps a stray value
    // within the bar's range.
    bar.progress = int(std::clamp(value, 0.0, 100.0) * 10.0);
    bar.textVisible = false;
    if (problem) {
        // A row that failed is red over its whole length, so it never looks like a row not yet
        // converted; the darker part is how far it got.
        const QRect r = bar.rect.adjusted(0, 0, -1, -1);
        // The view paints its cells with one shared painter, so the pen set here must not leak
        // into the next cell.
        painter->save();
        painter->fillRect(r, QColor(240, 190, 190));
        // With a bar 200 pixels wide and a value of 45, 90 pixels are darkened; at 0 none are,
        // leaving the pale red alone.
        const int done = int(std::lround(r.width() * std::clamp(value, 0.0, 100.0) / 100.0));
        if (done > 0) painter->fillRect(QRect(r.left(), r.top(), done, r.height()), QColor(200, 60, 60));
        painter->setPen(QColor(150, 30, 30));
        painter->drawRect(r);
        painter->restore();
        return;
    }
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, w);
}

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture1"));
    NamePercentBar(this, QString());  // before anything asks for its interface; named with the captions
}

void ProgressStrip::setPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    // An unchanged value costs neither a repaint nor an announcement. percent_ is stored before
    // the announcement because assistive tools may read the percent property while handling it.
    if (percent == percent_) return;
    percent_ = percent;
    update();
    TellPercentChanged(this, percent_);
}

QString ProgressStrip::labelText() const { return QString::number(percent_) + QStringLiteral(" %"); }

// (frame width - 60 twips) x percent / 100, from the left offset of 30 twips.
int ProgressStrip::imageWidth() const { return int((width() - 2 * TwipsToPixels(30)) * percent_ / 100); }

void ProgressStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    const int offset = TwipsToPixels(30);
    // Example with an offset of 2 pixels: a strip 304 wide at 50 percent fills (304 - 4) * 50 /
    // 100 = 150 pixels. At 0 no gradient is drawn.
    if (const int w = imageWidth(); w > 0) {
        const QRect fill(offset, offset, w, height() - 2 * offset);
        QLinearGradient g(fill.topLeft(), fill.bottomLeft());
        g.setColorAt(0, QColor(120, 180, 240));
        g.setColorAt(1, QColor(40, 100, 190));
        p.fillRect(fill, g);
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawText(rect(), Qt::AlignCenter, labelText());
}

Banner::Banner(QWidget* parent) : QWidget(parent), text_(QStringLiteral("Utilisez Brandlow !")) {
    setObjectName(QStringLiteral("Picture2"));
    setCursor(Qt::PointingHandCursor);
    // Reachable without a mouse: Tab gives it the focus, Space or Enter clicks it.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text_);
}

void Banner::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    update();
}

void Banner::keyPressEvent(QKeyEvent* event) {
    // Return is the main key, Enter the one on the keypad. Other keys go to the base class, which
    // leaves them unhandled so the parent can act on them.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit clicked();
    else
        QWidget::keyPressEvent(event);
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().topRight());
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(214, 228, 245));
    p.fillRect(rect(), g);
    // The icon: a small note-like mark at 120,0 (480 x 480 twips).
    const QRect icon(TwipsToPixels(130), TwipsToPixels(15), TwipsToPixels(450), TwipsToPixels(450));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 100, 190));
    p.setPen(Qt::NoPen);
    p.drawEllipse(icon.adjusted(icon.width() / 4, icon.height() / 2, 0, 0));
    p.fillRect(QRect(icon.right() - 2, icon.top() + 2, 3, icon.height() * 3 / 4), QColor(40, 100, 190));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(14.25);
    f.setBold(true);
    p.setFont(f);
    const int x = TwipsToPixels(720), y = TwipsToPixels(75);
    const QRect textRect(x, y, width() - x, height() - y);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    // The shadow goes down first, a little to the right and below, so that the black text lies
    // over it.
    p.drawText(textRect.translated(TwipsToPixels(30), TwipsToPixels(15)), Qt::AlignLeft | Qt::AlignTop, text_);
    p.setPen(QColor(0, 0, 0));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text_);
    p.setPen(QColor(160, 180, 210));
    p.drawLine(0, height() - 1, width(), height() - 1);
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(TwipsToPixels(15), 1, -TwipsToPixels(15), -2));
    }
}

void Banner::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

}  // namespace pl::quick
