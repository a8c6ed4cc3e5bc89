/*
 * Lays out and paints the about box, and decides which keys and clicks close it. The artwork and
 * descriptions are drawn in paintEvent, while the version and the two links are labels on top,
 * watched by the dialog's event filter so that a link opens its target instead of closing the box.
 * ShowAboutBox sets the artwork and height first and then runs the box until it is closed.
 */
#include "windows/shell/widgets/frm_splash.h"

#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "platform/text/rounding.h"
#include "engine/shell/web_pages.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QUrl>

namespace pl {

namespace {

constexpr int px(double twips) { return TwipsToPixels(twips); }
constexpr int kWidthTwips = 6525;

// A link label right-aligned to the design's right edge, as wide as its text needs (desktop
// fonts run wider than the design's), with its icon just before it.
QLabel* linkLabel(const QString& text, QWidget* parent, int rightTwips, int top, QStyle::StandardPixmap icon) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(8.25);
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    // The design's value lists blue, green, red, so its C00000 is blue C0 with no green or red.
    pal.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xc0));  // &H00C00000
    l->setPalette(pal);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setCursor(Qt::PointingHandCursor);
    // Measured after the font is set, as the width depends on it; the 4 pixels are spare room.
    const int width = l->fontMetrics().horizontalAdvance(text) + 4;
    const int right = px(rightTwips);
    // The right edge stays fixed and the left one moves with the text. With a height of 240 twips,
    // the link at 1080 ends where the one at 1320 begins.
    l->setGeometry(right - width, px(top), width, px(240));  // one line, clear of the next
    auto* image = new QLabel(parent);
    image->setPixmap(parent->style()->standardIcon(icon).pixmap(px(240), px(240)));
    image->setGeometry(right - width - px(240) - 2, px(top), px(240), px(240));
    return l;
}

}  // namespace

FrmSplash::FrmSplash(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    setModal(true);
    setFixedSize(px(kWidthTwips), px(2565));
    // Named as the menu entry that opens it, for assistive tools (it has no title bar to show).
    const QString name = Lang(9).remove(QLatin1Char('&'));
    setWindowTitle(name);
    setAccessibleName(name);

    Label10 = new QLabel(QString::fromLatin1(kVersionText), this);
    Label10->setObjectName(QStringLiteral("Label10"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9.75);
    f.setBold(true);
    Label10->setFont(f);
    Label10->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label10->setGeometry(px(2240), px(550), px(1215), px(255));
    // Right-aligned: where the face stands in for Arial and runs wider, the label grows leftwards.
    const int need = Label10->fontMetrics().horizontalAdvance(Label10->text()) + 2;
    // QRect::right() is the last pixel inside, hence the + 1. With x 100, width 50 and a need of
    // 60, right() is 149 and the new x is 90, so the label still ends at 149.
    if (need > Label10->width())
        Label10->setGeometry(Label10->geometry().right() + 1 - need, Label10->y(), need, Label10->height());

    Label1 = linkLabel(QUrl(QString::fromLatin1(kWebSite)).host(), this, 6255, 1080, QStyle::SP_DirHomeIcon);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = linkLabel(QString::fromLatin1(kMailAddress), this, 6255, 1320, QStyle::SP_FileDialogContentsView);
    Label2->setObjectName(QStringLiteral("Label2"));
    for (QLabel* l : {Label10, Label1, Label2}) l->installEventFilter(this);

    if (owner) move(owner->geometry().center() - rect().center());
}

// Keeps the width and the top-left corner, so a taller box grows downwards from where the
// constructor put it.
void FrmSplash::SetHeightTwips(int twips) { setFixedSize(width(), px(twips)); }

void FrmSplash::UseAlternativeArtwork() {
    alternative_ = true;
    update();
}

// The four named keys are listed because their text is empty or a control character, which
// isPrint() refuses. Otherwise the first character decides: "a" or a space closes, F5 with no text
// doesn't.
bool FrmSplash::ClosesOn(int key, const QString& text) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        return true;
    default:
        return !text.isEmpty() && text.at(0).isPrint();
    }
}

// Replaces QDialog's own handling, so Escape closes the box as accepted, like any other closing
// key.
void FrmSplash::keyPressEvent(QKeyEvent* event) {
    if (ClosesOn(event->key(), event->text()))
        accept();
    else
        event->ignore();
}

void FrmSplash::mousePressEvent(QMouseEvent*) { accept(); }

// Handles mouse presses on the three labels. Returning true keeps a press from travelling on to
// the dialog, where mousePressEvent would close the box when a link is clicked.
bool FrmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return QDialog::eventFilter(watched, event);
    if (watched == Label10) accept();
    if (watched == Label1) (void)ShellOpen(HomePageAddress());
    if (watched == Label2) (void)ShellOpen(AboutMailLink().toString());
    return true;
}

void FrmSplash::paintEvent(QPaintEvent*) {
    // Our own artwork: the product name over a band, on white; the batch window's version adds
    // what the program converts below.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    QLinearGradient band(0, 0, width(), 0);
    band.setColorAt(0, QColor(0x1f, 0x4e, 0x96));
    band.setColorAt(1, QColor(0x6a, 0xa6, 0xe8));
    p.fillRect(QRect(0, 0, width(), px(180)), band);
    // Placed from the fixed 2565 twips, not from the window's height, so the upper part looks the
    // same in a taller box; this band runs from about 2385 to 2445.
    p.fillRect(QRect(0, px(2565) - px(180), width(), px(60)), band);
    QFont title(QStringLiteral("Arial"));
    title.setPointSizeF(20);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0x1f, 0x4e, 0x96));
    p.drawText(QRect(px(300), px(800), px(3600), px(600)), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromLatin1(kProductName) + QLatin1Char('!'));
    QFont sub(QStringLiteral("Arial"));
    sub.setPointSizeF(9);
    p.setFont(sub);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(QRect(px(300), px(1400), px(3600), px(300)), Qt::AlignLeft | Qt::AlignVCenter,
               Lang(kLangAboutWhat));
    p.drawText(QRect(px(300), px(1800), px(6000), px(400)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               Lang(kLangAboutSuite));
    // What follows starts at 2650 twips, below the upper part, and needs a box made taller with
    // SetHeightTwips to be seen.
    if (!alternative_) return;
    QFont body(QStringLiteral("Arial"));
    body.setPointSizeF(8.5);
    p.setFont(body);
    const QRect text(px(300), px(2650), width() - px(600), px(2900));
    QStringList paragraphs;
    // The paragraphs are consecutive language texts starting at kLangAboutUse, so their numbers
    // must stay together and in order.
    for (int i = 0; i < kLangAboutUseLines; ++i) paragraphs << Lang(kLangAboutUse + i);
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, paragraphs.join(QStringLiteral("\n\n")));
}

// The box lives on the stack, and exec() returns once it has closed; both settings must therefore
// come before it.
void ShowAboutBox(QWidget* owner, int heightTwips, bool alternativeArtwork) {
    FrmSplash box(owner);
    if (alternativeArtwork) box.UseAlternativeArtwork();
    box.SetHeightTwips(heightTwips);
    box.exec();
}

}  // namespace pl
