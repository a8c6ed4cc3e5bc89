#pragma once

#include "windows/converter/quick/quick_list.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;

// The quick window's own widgets: the list model over QuickList, the delegate that paints each
// row's bar in its "Progress" cell, the progress strip and the banner.
namespace pl::quick {

// Columns "Track", "Filename", "Duration", "Progress", "ConvertedPath" (the last one hidden).
class QuickListModel : public QAbstractTableModel, public ListListener {
    Q_OBJECT
public:
    static constexpr int kProgressColumn = 3;
    static constexpr int kBarRole = Qt::UserRole + 1;      // the row's bar value, 0..100
    static constexpr int kProblemRole = Qt::UserRole + 2;  // true when the last conversion did not finish
    static constexpr int kStoppedRole = Qt::UserRole + 3;  // true when the last conversion was cancelled

    explicit QuickListModel(QuickList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QIcon audioIcon;

    // ListListener
    void rowsInserting(int first, int last) override;
    void rowsInserted() override;
    void rowsRemoving(int first, int last) override;
    void rowsRemoved() override;
    void rowChanged(int row) override;
    // Every row's texts again (a language switch changes the reasons).
    void retranslate();

private:
    QuickList& list_;
};

// Paints a row's bar over its "Progress" cell, from the model's bar value. A click on the bar
// is a click on the row, so it selects the row.
class RowBarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The window's progress strip: a frame whose picture fills with the percentage, and the
// percentage centred on it ("0 %" when idle).
class ProgressStrip : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int percent READ percent)  // what assistive tools read
public:
    explicit ProgressStrip(QWidget* parent = nullptr);
    void setPercent(int percent);
    int percent() const { return percent_; }
    QString labelText() const;
    int imageWidth() const;  // the filled part, in pixels

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

// The banner across the window's top: icon, text with its grey shadow; a click anywhere on it
// is one signal.
class Banner : public QWidget {
    Q_OBJECT
public:
    explicit Banner(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString text_;
};

}  // namespace pl::quick
