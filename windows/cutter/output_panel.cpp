#include "windows/cutter/output_panel.h"

#include "engine/cutter/cutter_language.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QPainter>
#include <QRadioButton>
#include <QToolButton>

namespace pl::cutter {

namespace {

// A format picture: the format's name on a coloured card.
QIcon FormatPicture(const QString& name, QColor colour) {
    QPixmap pm(72, 40);
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(colour.darker(160));
    g.setBrush(colour);
    g.drawRoundedRect(QRectF(1.5, 1.5, 69, 37), 6, 6);
    QFont f = g.font();
    f.setPixelSize(17);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(pm.rect(), Qt::AlignCenter, name);
    return QIcon(pm);
}

}  // namespace

OutputPanel::OutputPanel(QWidget* parent) : QWidget(parent) {
    struct FormatCard {
        const char* caption;
        const char* picture;
        QColor colour;
    };
    const FormatCard cards[] = {{"WAV", "WAV", QColor(70, 110, 160)},
                                {"MP3", "MP3", QColor(40, 130, 80)},
                                {"Ogg Vorbis", "OGG", QColor(180, 110, 30)},
                                {"WMA", "WMA", QColor(110, 70, 150)}};
    for (std::size_t i = 0; i < 4; ++i) {
        const int left = 8 + int(i) * 122;
        Option1[i] = new QRadioButton(QString::fromUtf8(cards[i].caption), this);
        Option1[i]->setGeometry(left, 14, 116, 22);
        Image6[i] = new QToolButton(this);
        Image6[i]->setGeometry(left + 4, 44, 80, 48);
        Image6[i]->setIcon(FormatPicture(QString::fromLatin1(cards[i].picture), cards[i].colour));
        Image6[i]->setIconSize(QSize(72, 40));
        Image6[i]->setAutoRaise(true);
        Image6[i]->setCursor(Qt::PointingHandCursor);
        Image6[i]->setToolTip(QString::fromUtf8(cards[i].caption));  // also its name read aloud
        const CutFormat format = CutFormat(i);
        connect(Option1[i], &QRadioButton::clicked, this, [this, format] { emit FormatChosen(format); });
        connect(Image6[i], &QToolButton::clicked, this, [this, format] { emit PictureClicked(format); });
    }
    Option1[1]->setChecked(true);
    TabToChosenButton({Option1.begin(), Option1.end()});  // Tab reaches the format in force
}

// Only a click chooses: setting the state tells its toggle (the Tab stop follows it), not a choice.
void OutputPanel::ShowFormat(CutFormat format) {
    for (std::size_t i = 0; i < 4; ++i) Option1[i]->setChecked(int(format) == int(i));
}

void OutputPanel::SetWmaAvailable(bool available) {
    Option1[3]->setEnabled(available);
    Image6[3]->setEnabled(available);
}

// A picture chooses its format and opens its settings, so it is not read as its option button.
// The name is also the button's caption (not drawn: the button shows its picture), so that the
// naming of picture buttons by their tips leaves it.
void OutputPanel::ApplyCaptions() {
    for (QToolButton* b : Image6) {
        const QString text = b->toolTip() + QStringLiteral(" : ") + Text(29);
        b->setText(text);
        b->setAccessibleName(text);
    }
}

}  // namespace pl::cutter
