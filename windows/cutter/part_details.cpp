/*
 * Shows one part's texts and turns the user's actions on them into signals, without changing any
 * part itself. Show or Clear fills the controls, EnableEditors decides which of them respond, and
 * the arrows, the title box and its event filter report through NudgeClicked, TitleEdited and
 * TitleTouched. After a nudge the new times come back in through ShowTimes. The controls are
 * children of the window's surface, as is the PartDetails object, so the surface deletes them all.
 * The labels hold no words until ApplyCaptions has run.
 */
#include "windows/cutter/part_details.h"

#include "engine/cutter/cutter_language.h"
#include "platform/text/rounding.h"
#include "windows/cutter/caption_fit.h"
#include "windows/cutter/window_helpers.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <tuple>

namespace pl::cutter {

namespace {

// The line edit applies this limit to setText as well as to typing, so a longer title given to
// Show is cut to 30 characters and Title returns the cut text.
constexpr int kTitleMaxChars = 30;

}  // namespace

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    up = new QToolButton(this);
    down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (QToolButton* b : {up, down}) {
        b->setAutoRaise(false);
        // While an arrow is held down, clicked is emitted again and again, so UpClick or DownClick
        // repeats and the boundary keeps moving.
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        box->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, &UpDown::UpClick);
    connect(down, &QToolButton::clicked, this, &UpDown::DownClick);
}

PartDetails::PartDetails(QWidget* surface, const QFont& bold) : QObject(surface) {
    Label9 = MakeLabel(surface, Twips(8025, 4665, 2500, 255));
    Label9->setFont(bold);
    Label11 = MakeLabel(surface, Twips(8040, 5040, 1440, 255));  // the part's picture buttons follow
    Label11->setStyleSheet(QStringLiteral("color: rgb(47, 47, 127)"));
    Label12 = MakeLabel(surface, Twips(8040, 5430, 700, 255));
    TextTitle = new QLineEdit(surface);
    TextTitle->setGeometry(Twips(8760, 5400, 1695, 285));
    TextTitle->setMaxLength(kTitleMaxChars);
    TextTitle->installEventFilter(this);
    // textChanged also fires when the program sets the text, which is why Show and Clear block the
    // box's signals around their own changes.
    connect(TextTitle, &QLineEdit::textChanged, this, &PartDetails::TitleEdited);
    Label10[0] = MakeLabel(surface, Twips(8040, 5910, 700, 255));
    Label10[1] = MakeLabel(surface, Twips(8040, 6390, 700, 255));
    Label10[2] = MakeLabel(surface, Twips(8040, 6870, 1000, 255));
    Text1 = new QLineEdit(surface);
    Text1->setGeometry(Twips(8760, 5880, 1095, 285));
    Text2 = new QLineEdit(surface);
    Text2->setGeometry(Twips(8760, 6360, 1095, 285));
    // Read-only, so the times change only through ShowTimes; the user moves a boundary with the
    // arrows.
    for (QLineEdit* t : {Text1, Text2}) t->setReadOnly(true);
    // The numbers do not follow the layout: UpDown1 and UpDown3 stand in the start's row, UpDown2
    // and UpDown4 in the end's row, with the coarse pair on the right.
    UpDown1 = new UpDown(surface);
    UpDown1->setGeometry(Twips(9855, 5880, 255, 285));
    UpDown3 = new UpDown(surface);
    UpDown3->setGeometry(Twips(10200, 5880, 255, 285));
    UpDown2 = new UpDown(surface);
    UpDown2->setGeometry(Twips(9855, 6360, 255, 285));
    UpDown4 = new UpDown(surface);
    UpDown4->setGeometry(Twips(10200, 6360, 255, 285));
    Label16 = MakeLabel(surface, Twips(9060, 6870, 1335, 255), QStringLiteral("00:00.00"));  // room for longer captions
    // Each box is named by the caption beside it.
    Label12->setBuddy(TextTitle);
    Label10[0]->setBuddy(Text1);
    Label10[1]->setBuddy(Text2);
    using B = CutPointTable::Boundary;
    const struct {
        UpDown* arrows;
        B boundary;
        bool coarse;
    } nudgers[] = {{UpDown1, B::Start, false}, {UpDown3, B::Start, true}, {UpDown2, B::End, false}, {UpDown4, B::End, true}};
    // The lambdas copy boundary and coarse because the table is gone once the constructor returns.
    // The down arrow of UpDown3, for example, emits NudgeClicked(Start, -1, true).
    for (const auto& n : nudgers) {
        const B boundary = n.boundary;
        const bool coarse = n.coarse;
        connect(n.arrows, &UpDown::DownClick, this, [this, boundary, coarse] { emit NudgeClicked(boundary, -1, coarse); });
        connect(n.arrows, &UpDown::UpClick, this, [this, boundary, coarse] { emit NudgeClicked(boundary, +1, coarse); });
    }
}

void PartDetails::Show(const Row& row) {
    Label11->setText(row.name);
    ShowTimes(row.start, row.end, row.duration);
    const QSignalBlocker shown(TextTitle);  // showing the title is no edit of it
    TextTitle->setText(row.title);
}

void PartDetails::ShowTimes(const QString& start, const QString& end, const QString& duration) {
    Text1->setText(start);
    Text2->setText(end);
    Label16->setText(duration);
}

// The outer edges of the first and last parts cannot be moved. With a single part both flags are
// true, so only the title can be edited. Enabling the title here undoes what Clear did.
void PartDetails::EnableEditors(bool first, bool last) {
    for (QWidget* w : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(UpDown1), static_cast<QWidget*>(UpDown3)})
        w->setEnabled(!first);
    for (QWidget* w : {static_cast<QWidget*>(Text2), static_cast<QWidget*>(UpDown2), static_cast<QWidget*>(UpDown4)})
        w->setEnabled(!last);
    TextTitle->setEnabled(true);
}

void PartDetails::Clear() {
    for (QWidget* w : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(UpDown1), static_cast<QWidget*>(UpDown3),
                       static_cast<QWidget*>(Text2), static_cast<QWidget*>(UpDown2), static_cast<QWidget*>(UpDown4)})
        w->setEnabled(false);
    Label11->clear();
    ShowTimes(QStringLiteral("00:00.00"), QStringLiteral("00:00.00"), QStringLiteral("00:00.00"));
    {
        // Without the block, emptying the box would emit TitleEdited, as if the user had deleted
        // the title.
        const QSignalBlocker shown(TextTitle);
        TextTitle->clear();
    }
    TextTitle->setEnabled(false);
}

QString PartDetails::Title() const { return TextTitle->text(); }

PartDetails::Row PartDetails::Shown() const {
    // The values are matched to Row's fields by position, so they must keep its order: name,
    // start, end, duration, title.
    return {Label11->text(), Text1->text(), Text2->text(), Label16->text(), TextTitle->text()};
}

bool PartDetails::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TextTitle && (event->type() == QEvent::FocusOut || event->type() == QEvent::MouseButtonPress))
        emit TitleTouched();
    // The event is only observed; returning false lets the box handle it, so a press still places
    // the cursor.
    return false;
}

void PartDetails::ApplyCaptions() {
    FitLabelText(Label9, Text(57));
    FitLabelText(Label12, Text(56) + QStringLiteral(" :"));
    // Text numbers 53, 54 and 55 caption the start, the end and the duration in turn.
    for (int i = 0; i < 3; ++i) FitLabelText(Label10[std::size_t(i)], Text(53 + i) + QStringLiteral(" :"));
    for (UpDown* u : {UpDown1, UpDown2}) u->setToolTip(Text(63));
    for (UpDown* u : {UpDown3, UpDown4}) u->setToolTip(Text(64));
    // Each nudge arrow by its boundary, its step and its way, so that no two read alike. The name
    // is also the button's caption (not drawn: the button shows its picture), so that the naming
    // of picture buttons by their tips leaves it.
    const auto name = [](QToolButton* b, const QString& text) {
        b->setText(text);
        b->setAccessibleName(text);
    };
    // Each entry holds the arrows, the text number of the boundary and that of the step. For
    // UpDown4 the name starts with Text(54) and " : ", followed by the nudge text with Text(64)
    // filled in.
    const std::tuple<UpDown*, int, int> nudges[] = {{UpDown1, 53, 63}, {UpDown3, 53, 64}, {UpDown2, 54, 63}, {UpDown4, 54, 64}};
    for (const auto& [u, boundary, step] : nudges) {
        const QString head = Text(boundary) + QStringLiteral(" : ");
        name(u->down, head + Text(kTextNudgeEarlier).arg(Text(step)));
        name(u->up, head + Text(kTextNudgeLater).arg(Text(step)));
    }
}

}  // namespace pl::cutter
