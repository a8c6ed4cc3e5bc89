/*
 * Lays out a fixed-size about dialog with the version, a web link, a mail link and a closing
 * button. A click on a link works out its target at that moment and passes it to Open, which calls
 * ShellOpen unless it is set to something else.
 */
#include "windows/cutter/about_box.h"

#include "engine/cutter/cutter_language.h"
#include "engine/shell/product.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace pl::cutter {

QString AboutWebTarget(const QString& address) {
    const QUrl url(address.trimmed());
    // Just http and https pass; a text without a scheme, or with another one, gives an empty
    // string, and the click then opens nothing.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    return url.toString();
}

QString AboutMailTarget(const QString& address, const QString& subject) {
    // Encoding keeps the subject in one piece: "A & B" becomes A%20%26%20B, where a bare & would
    // start another mail field.
    return QStringLiteral("mailto:") + address.trimmed() + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(subject));
}

namespace {
// 15 twips to a pixel: the 6255 x 4680 box is 417 x 312 pixels. The sizes used here divide evenly;
// others would lose their fraction.
int Px(int twips) { return twips / 15; }

QLabel* Link(QWidget* parent, int x, int y, const QString& text) {
    // The href is a dummy that makes linkActivated fire; the connected handler finds the real
    // target. Escaping keeps the text from being read as HTML.
    auto* l = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:#0000ff\">") + text.toHtmlEscaped() +
                             QStringLiteral("</a>"),
                         parent);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    l->setCursor(Qt::PointingHandCursor);
    l->move(Px(x), Px(y));
    l->adjustSize();
    return l;
}
}  // namespace

// CustomizeWindowHint with just the title hint asks for a caption without a close button, so
// Command1 is the visible way out.
AboutBox::AboutBox(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setFixedSize(Px(6255), Px(4680));
    setWindowTitle(Text(36));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    Open = [](const QString& target) { (void)ShellOpen(target); };

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MediaVolume).pixmap(Px(960), Px(960)));
    icon->setGeometry(Px(120), Px(120), Px(960), Px(960));
    QFont big(QStringLiteral("Arial"));
    big.setPointSizeF(14.25);
    big.setBold(true);
    Label2 = new QLabel(QStringLiteral("Skarvel"), this);
    Label2->setFont(big);
    Label2->move(Px(1200), Px(240));
    Label5 = new QLabel(QStringLiteral("V %1.%2").arg(kVersionMajor).arg(kVersionMinor), this);
    Label5->setFont(big);
    Label5->move(Px(1200), Px(600));

    auto* links = new QWidget(this);
    links->setGeometry(Px(120), Px(1200), Px(6015), Px(2895));
    auto* maker = new QLabel(QStringLiteral("Pellandry, 2026"), links);
    maker->move(Px(120), Px(120));
    Label14 = Link(links, 480, 480, Text(76).trimmed());
    Label8 = Link(links, 480, 720, QString::fromLatin1(kMailAddress));
    connect(Label14, &QLabel::linkActivated, this, [this] {
        const QString target = AboutWebTarget(Text(76));
        if (!target.isEmpty() && Open) Open(target);
    });
    connect(Label8, &QLabel::linkActivated, this, [this] {
        if (Open) Open(AboutMailTarget(QString::fromLatin1(kMailAddress), Text(119)));
    });

    Command1 = new QPushButton(Text(97), this);
    Command1->setGeometry(Px(4920), Px(4200), Px(1215), Px(375));
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace pl::cutter
