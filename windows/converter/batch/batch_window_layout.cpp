// The batch window's panels: the tree panel and the tab strip on either side of the splitter,
// the conversion page with its banner, output configuration and conversion list. Sizes follow
// the design in twips (15 per pixel); the layouts let the fonts of the desktop fit.
#include "windows/converter/batch/batch_converter.h"
#include "windows/converter/batch/cadre_design.h"
#include "windows/converter/batch/my_progress_bar.h"
#include "windows/converter/batch/skin.h"
#include "windows/converter/batch/splitter.h"

#include "engine/shell/product.h"
#include "platform/text/rounding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pl {

namespace {

// Fifteen twips make one pixel, so px(120) is 8.
constexpr int px(double twips) { return TwipsToPixels(twips); }

// The height of a frame's top band and bottom row (the skin's row step).
constexpr int kBand = skin::kPieceStepY;

QFont boldFont(double points) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(true);
    return f;
}

QFrame* line(QWidget* parent) {
    auto* l = new QFrame(parent);
    l->setFrameShape(QFrame::HLine);
    l->setFrameShadow(QFrame::Plain);
    l->setStyleSheet(QStringLiteral("color: #8a9bb4"));
    return l;
}

// The band title of a frame: bold, on the band.
QLabel* bandTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setFixedHeight(kBand - 4);
    return l;
}

// The banner over the conversion page: our own artwork, the product name at the left.
QPixmap bannerPicture(int width, int height) {
    // A new QPixmap holds undefined pixels, so the gradient has to cover all of it before the text
    // is drawn.
    QPixmap pm(width, height);
    QPainter p(&pm);
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x96));
    g.setColorAt(0.25, QColor(0x6a, 0xa6, 0xe8));
    g.setColorAt(1, QColor(0xea, 0xf0, 0xf8));
    p.fillRect(pm.rect(), g);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(boldFont(14));
    p.setPen(Qt::white);
    // The name starts at 8 pixels in a box about 107 wide, so it ends before the 120 pixel left
    // margin that BuildLayout gives the labels over the banner; move one and the other must
    // follow.
    p.drawText(QRect(px(120), 0, px(1600), height), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromLatin1(kProductName) + QLatin1Char('!'));
    return pm;
}

}  // namespace

// Needs the central widget and the controls it only re-parents, such as TreeView1, ListView1, mpb
// and most labels, to exist already; the panels, the tab strip and the band titles are made here.
// Each panel is filled from top to bottom, and the two halves go to the splitter last. A second
// call would build a second set of panels.
void BatchConverter::BuildLayout() {
    QWidget* central = centralWidget();
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(px(120), px(30), px(120), px(70));

    Splitter1 = new Splitter(central);
    outer->addWidget(Splitter1);

    // Tree panel.
    Picture7 = new CadreDesign;
    Picture7->setObjectName(QStringLiteral("Picture7"));
    auto* treeBox = new QVBoxLayout(Picture7);
    treeBox->setContentsMargins(1, 2, 1, 0);
    treeBox->setSpacing(0);
    Label31 = bandTitle(QStringLiteral("Files to convert :"), Picture7);
    Label31->setContentsMargins(px(120), 0, 0, 0);
    treeBox->addWidget(Label31);
    treeBox->addSpacing(4);
    TreeView1->setParent(Picture7);
    TreeView1->setFrameShape(QFrame::NoFrame);
    // The only stretch in this column, so the tree takes all the height that the title and the
    // counts leave.
    treeBox->addWidget(TreeView1, 1);
    treeBox->addWidget(line(Picture7));
    auto* counts = new QGridLayout;
    counts->setContentsMargins(px(120), px(60), px(120), px(60));
    counts->setVerticalSpacing(0);
    auto* image3 = new QLabel(Picture7);
    image3->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(px(240), px(240)));
    auto* image4 = new QLabel(Picture7);
    image4->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(px(240), px(240)));
    for (QLabel* l : {Label1, Label2, Label3, Label4}) l->setParent(Picture7);
    // Row 0 is folders and row 1 files, matching setCounts in the window's link, which writes
    // Label3 and Label4.
    counts->addWidget(image3, 0, 0);
    counts->addWidget(Label1, 0, 1);
    counts->addWidget(Label3, 0, 2);
    counts->addWidget(image4, 1, 0);
    counts->addWidget(Label2, 1, 1);
    counts->addWidget(Label4, 1, 2);
    counts->setHorizontalSpacing(px(90));
    // Column 3 is empty and takes the spare width, which keeps pictures, words and numbers
    // together at the left.
    counts->setColumnStretch(3, 1);
    treeBox->addLayout(counts);

    // Tab strip: the conversion page and the tag page.
    SSTab1 = new QTabWidget;
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    Picture1 = new QWidget;
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture2 = new QWidget;
    Picture2->setObjectName(QStringLiteral("Picture2"));
    // The order matters: TreeView1_NodeClick takes index 1 as the tag page.
    SSTab1->addTab(Picture1, QStringLiteral("Conversion information"));
    SSTab1->addTab(Picture2, QStringLiteral("Tag information"));

    auto* page = new QVBoxLayout(Picture1);
    page->setContentsMargins(px(60), px(60), px(60), px(60));
    page->setSpacing(px(120));

    // Banner with the selected file's name and duration.
    Image5 = new QLabel(Picture1);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setFixedHeight(px(660));
    // 20550 by 660 twips is 1370 by 44 pixels, the same height as the label, so nothing is cut at
    // top or bottom.
    Image5->setPixmap(bannerPicture(px(20550), px(660)));
    Image5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image5->setMinimumWidth(1);  // the picture is wider than any window: it is cut, not stretched
    // Ignored makes the layout disregard the label's width hint, which would otherwise ask for the
    // full 1370 pixels.
    Image5->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* details = new QGridLayout(Image5);
    details->setContentsMargins(px(1800), px(30), px(120), px(30));
    details->setVerticalSpacing(0);
    for (QLabel* l : {Label32, Label27, Label33, Label34}) l->setParent(Image5);
    Label33->setFont(boldFont(12));
    Label34->setFont(boldFont(11.25));
    // Without this the label's minimum would be the width of its text, and a long file name would
    // push the window wider.
    Label33->setMinimumWidth(1);
    // File names are shown letter for letter; with the default format a name holding angle
    // brackets could be taken for rich text.
    Label33->setTextFormat(Qt::PlainText);
    details->addWidget(Label32, 0, 0);
    details->addWidget(Label33, 0, 1);
    details->addWidget(Label27, 1, 0);
    details->addWidget(Label34, 1, 1);
    details->setColumnStretch(1, 1);
    page->addWidget(Image5);

    // Output configuration.
    Picture9 = new CadreDesign(Picture1);
    Picture9->setObjectName(QStringLiteral("Picture9"));
    auto* outBox = new QVBoxLayout(Picture9);
    // The last check box stands above the footer band, not on it.
    outBox->setContentsMargins(px(120), 2, px(150), kBand + 2);
    outBox->setSpacing(2);
    Label11 = bandTitle(QStringLiteral("Output configuration :"), Picture9);
    outBox->addWidget(Label11);
    outBox->addSpacing(4);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(px(90));
    grid->setVerticalSpacing(3);
    Label7 = new QLabel(QStringLiteral("- Format parameter :"), Picture9);
    FormatParameterArea = new QWidget(Picture9);
    FormatParameterArea->setObjectName(QStringLiteral("FormatParameterArea"));
    // The area is still empty here; 315 twips, 21 pixels, keep its row from collapsing until
    // controls are put in.
    FormatParameterArea->setMinimumHeight(px(315));
    // The type is spelled out because a braced list of pointers to different widget classes gives
    // no single type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{Label5, Text1, Command1, Label6, Combo1, Check1, Check2})
        w->setParent(Picture9);
    Command1->setFixedWidth(px(495));
    grid->addWidget(Label5, 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(Command1, 0, 2);
    grid->addWidget(Label6, 1, 0);
    grid->addWidget(Combo1, 1, 1);
    grid->addWidget(Label7, 2, 0);
    grid->addWidget(FormatParameterArea, 2, 1);
    // The whole row's width: their longer translations are not cut at the narrowest sizes.
    grid->addWidget(Check1, 3, 0, 1, 3);
    grid->addWidget(Check2, 4, 0, 1, 3);
    // The middle column takes the free width, so the folder box grows while the labels and the 33
    // pixel button keep theirs.
    grid->setColumnStretch(1, 1);
    outBox->addLayout(grid);
    page->addWidget(Picture9);

    // Conversion list.
    Picture5 = new CadreDesign(Picture1);
    Picture5->setObjectName(QStringLiteral("Picture5"));
    auto* listBox = new QVBoxLayout(Picture5);
    listBox->setContentsMargins(1, 2, 1, px(150));
    listBox->setSpacing(0);
    auto* listTop = new QHBoxLayout;
    listTop->setContentsMargins(px(120), 0, px(80), 0);
    Label26 = bandTitle(QStringLiteral("Conversion information :"), Picture5);
    listTop->addWidget(Label26, 1);
    for (QToolButton* b : {Image7, Image1}) {
        b->setParent(Picture5);
        b->setAutoRaise(true);
        b->setIconSize(QSize(px(240), px(240)));
        listTop->addWidget(b);
    }
    listBox->addLayout(listTop);
    listBox->addSpacing(3);
    ListView1->setParent(Picture5);
    ListView1->setFrameShape(QFrame::NoFrame);
    QHeaderView* header = ListView1->header();
    // The last column must not stretch, or it would share the free room with column 1.
    header->setStretchLastSection(false);
    // The call for all columns comes first, as it would overwrite the Stretch set for column 1.
    // ListView1 must have its four columns by now, since they are addressed by number.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);  // the file name takes the free room
    header->resizeSection(0, px(900));
    header->resizeSection(2, px(1500));
    header->resizeSection(3, px(1200));
    listBox->addWidget(ListView1, 1);
    listBox->addWidget(line(Picture5));
    auto* under = new QHBoxLayout;
    under->setSpacing(px(90));
    under->setContentsMargins(px(120), px(60), px(180), px(30));
    for (QLabel* l : {Label28, Label30, Label29}) l->setParent(Picture5);
    // Lets a long folder path be cut instead of widening the window.
    Label30->setMinimumWidth(1);
    Label29->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // 65 pixels are held for the counter, so the folder text beside it does not shift as "9 / 12"
    // becomes "10 / 12".
    Label29->setMinimumWidth(px(975));
    under->addWidget(Label28);
    under->addWidget(Label30, 1);
    under->addWidget(Label29);
    listBox->addLayout(under);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(px(120), 0, px(120), 0);
    mpb->setParent(Picture5);
    barRow->addWidget(mpb);
    listBox->addLayout(barRow);
    // The list panel alone has a stretch, so extra height goes to its rows and not to the banner
    // or the output settings.
    page->addWidget(Picture5, 1);

    // The tag page's contents come from the tag tab.
    auto* tagBox = new QVBoxLayout(Picture2);
    tagBox->setContentsMargins(0, 0, 0, 0);

    // These figures go in as they stand, without px(), unlike the sizes above. They are set before
    // SetChildren hands over the two halves, which had no parent until then.
    batch::SplitterGeometry& g = Splitter1->Geometry();
    g.setMinSize1(1500);
    g.setMinSize2(6000);
    g.setSplitterPos(4142);
    g.setRatioFromTop(0.37f);
    g.setSplitterColor(batch::SplitterGeometry::kButtonFace);
    Splitter1->SetChildren(Picture7, SSTab1);
}

}  // namespace pl
