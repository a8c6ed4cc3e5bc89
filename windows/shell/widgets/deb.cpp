/*
 * Shows the start picture, a frameless window with the version text, and gives the rest of the
 * program access to it. The constructor draws the artwork once into a label outside the visible
 * area; the window itself stays white until useArtworkAsBackground copies that picture and asks
 * for a repaint. The latest Deb created is the one StartPicture returns and CloseStartPicture
 * destroys.
 */
#include "windows/shell/widgets/deb.h"

#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "platform/text/rounding.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace pl {

namespace {

// Becomes null by itself when the window is destroyed, whoever destroys it, so no stale pointer is
// handed out.
QPointer<Deb> current;

constexpr int px(double twips) { return TwipsToPixels(twips); }

// Our own artwork: the product name over a thin band, on white.
QPixmap drawArtwork(QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient band(0, 0, size.width(), 0);
    band.setColorAt(0, QColor(0x1f, 0x4e, 0x96));
    band.setColorAt(1, QColor(0x6a, 0xa6, 0xe8));
    p.fillRect(QRect(0, size.height() - px(330), size.width(), px(120)), band);
    QFont title(QStringLiteral("Arial"));
    title.setPointSizeF(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0xc0, 0xc0, 0xc0));
    QRect titleBox(px(300), px(900), size.width() - px(600), px(900));
    // The grey copy, two pixels right and down, must come first: the blue name drawn over it makes
    // it a shadow.
    p.drawText(titleBox.translated(2, 2), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kProductName));
    p.setPen(QColor(0x1f, 0x4e, 0x96));
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kProductName));
    QFont sub(QStringLiteral("Arial"));
    sub.setPointSizeF(9);
    p.setFont(sub);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(QRect(px(300), px(1650), size.width() - px(600), px(300)), Qt::AlignLeft | Qt::AlignVCenter,
               Lang(kLangAboutWhat));
    return pm;
}

}  // namespace

Deb::Deb(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Deb"));
    setFixedSize(px(6615), px(2340));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    picture2_ = new QLabel(this);
    picture2_->setObjectName(QStringLiteral("Picture2"));
    // A child is clipped to its parent, so the label only holds the picture. The fixed size set
    // above must already be in force, as both this place and the artwork are measured from it.
    picture2_->setGeometry(0, height(), width(), height());  // below the visible area
    picture2_->setPixmap(drawArtwork(size()));

    label1_ = new QLabel(QString::fromLatin1(kVersionText), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9.75);
    f.setBold(true);
    label1_->setFont(f);
    label1_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label1_->setAttribute(Qt::WA_TranslucentBackground);
    // The width leaves 300 twips free at the right: 2280 + 4035 = 6315 of 6615.
    label1_->setGeometry(px(2280), px(555), px(6615 - 2280 - 300), px(285));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect avail = screen->availableGeometry();
        // Centred in the area left free by task bars and the like, not on the whole screen.
        move(avail.center() - rect().center());
    }
    current = this;
}

Deb::~Deb() = default;

QPixmap Deb::artwork() const { return picture2_->pixmap(); }

void Deb::useArtworkAsBackground() {
    background_ = artwork();
    update();
}

void Deb::paintEvent(QPaintEvent*) {
    // Until a background is chosen only the white fill shows.
    if (background_.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
}

Deb* StartPicture() { return current.data(); }

void CloseStartPicture() {
    if (Deb* d = current.data()) {
        d->close();
        // Closing merely hides the window, so it is deleted as well and must have been made with
        // new. That clears `current`, and a second call does nothing.
        delete d;
    }
}

}  // namespace pl
