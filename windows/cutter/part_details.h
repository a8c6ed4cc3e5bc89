#pragma once

// The selected part's details in the cutter window: its name, its title (editable), its start
// and end with their nudge arrows, and its duration.

#include <QObject>
#include <QString>
#include <QWidget>
#include <array>

#include "engine/cutter/cut_points.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace pl::cutter {

// Two arrow buttons that nudge a boundary: up is later, down is earlier.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent);
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
signals:
    void UpClick();
    void DownClick();
};

// Places its controls on the window's own surface, beside the parts list.
class PartDetails : public QObject {
    Q_OBJECT
public:
    // The texts of a part's row: name, start, end, duration, title.
    struct Row {
        QString name, start, end, duration, title;
    };

    PartDetails(QWidget* surface, const QFont& bold);

    // A part's row; showing the title is no edit of it.
    void Show(const Row& row);
    // New start, end and duration after a nudge.
    void ShowTimes(const QString& start, const QString& end, const QString& duration);
    // The editors on: the start's unless the part is the first, the end's unless it is the last.
    void EnableEditors(bool first, bool last);
    // Nothing shown, nothing editable.
    void Clear();
    QString Title() const;
    // What is shown now.
    Row Shown() const;
    void ApplyCaptions();

signals:
    // The title box's text changed, however (typed, pasted, set by an assistive tool).
    void TitleEdited();
    // The title box lost the focus or was pressed.
    void TitleTouched();
    void NudgeClicked(CutPointTable::Boundary boundary, int direction, bool coarse);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* Label9 = nullptr;   // heading
    QLabel* Label11 = nullptr;  // the part's name
    QLabel* Label12 = nullptr;  // "Title :"
    QLineEdit* TextTitle = nullptr;
    std::array<QLabel*, 3> Label10{};  // "Start :", "End :", "Duration :"
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    UpDown* UpDown1 = nullptr;
    UpDown* UpDown3 = nullptr;
    UpDown* UpDown2 = nullptr;
    UpDown* UpDown4 = nullptr;
    QLabel* Label16 = nullptr;  // duration
};

}  // namespace pl::cutter
