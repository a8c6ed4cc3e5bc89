/*
 * Builds the language chooser's window in code and passes the user's actions on to the
 * LanguageChooser it holds. Mouse clicks, selection changes and the keys caught by the event
 * filter all end in ListView1_ItemClick, which reports the row to the chooser and sets the "Ok"
 * button from its answer. Confirming goes through Command1_Click, which asks the chooser again
 * before it accepts.
 */
#include "windows/shell/widgets/form1.h"

#include "engine/shell/product.h"
#include "platform/text/rounding.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

namespace pl {

namespace {
constexpr int px(double twips) { return TwipsToPixels(twips); }
}

Form1::Form1(const QString& languageFolder, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      chooser_(ListLanguageFiles(languageFolder)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brandlow - Language"));
    // Sizes are in twips. The list and button leave 120 at each side (120 + 4215 + 120 = 4455),
    // and the button ends 120 above the bottom (3360 + 375 + 120 = 3855).
    setFixedSize(px(4455), px(3855));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Banner: icon, title and its grey shadow on a pale blue band.
    auto* banner = new QWidget(this);
    banner->setGeometry(0, 0, px(4455), px(510));
    banner->setAutoFillBackground(true);
    QPalette bp = banner->palette();
    bp.setColor(QPalette::Window, QColor(0xF3, 0xF9, 0xFC));
    banner->setPalette(bp);
    auto* icon = new QLabel(banner);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(24, 24));
    icon->setGeometry(px(120), px(45), 24, 24);
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPointSizeF(14.25);
    titleFont.setBold(true);
    // Made before the title because later siblings are painted on top; it lies 20 twips right of
    // and 25 below the title.
    auto* shadow = new QLabel(QString::fromLatin1(kProductName), banner);
    shadow->setFont(titleFont);
    shadow->setStyleSheet(QStringLiteral("color: #C0C0C0"));
    shadow->setGeometry(px(720 + 20), px(75 + 25), px(3000), px(400));
    auto* title = new QLabel(QString::fromLatin1(kProductName), banner);
    title->setFont(titleFont);
    title->setGeometry(px(720), px(75), px(3000), px(400));

    Label1 = new QLabel(QStringLiteral("Select your language :"), this);
    Label1->setGeometry(px(120), px(630), px(4215), px(240));
    ListView1 = new QListWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(px(120), px(630 + 240), px(4215), px(2295));
    ListView1->setAccessibleName(Label1->text());  // its name for assistive tools
    const QIcon itemIcon = style()->standardIcon(QStyle::SP_FileIcon);
    // Rows are added in the chooser's order, so row n is item n; ListView1_ItemClick relies on
    // this, and sorting the list widget would break it.
    for (const auto& f : chooser_.items()) {
        auto* item = new QListWidgetItem(itemIcon, f.name, ListView1);
        item->setData(Qt::UserRole, f.fileName);  // the item's key
    }
    // Done before the signals are connected: the handler would otherwise run for the preselection,
    // and use Command1 before it is created.
    if (auto sel = chooser_.selected()) ListView1->setCurrentRow(*sel);

    Command1 = new QPushButton(QStringLiteral("Ok"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(px(120), px(3360), px(4215), px(375));
    Command1->setEnabled(false);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Command1->setDefault(true);  // Return confirms once a choice enabled it

    // A choice made with the keyboard or an assistive tool counts as a click: the preselection
    // above is the program's, every change from here on is the user's.
    connect(ListView1, &QListWidget::itemClicked, this, &Form1::ListView1_ItemClick);
    connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = ListView1->selectedItems();
        if (!chosen.isEmpty()) ListView1_ItemClick(chosen.first());
    });
    ListView1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
}

// Sees the list's keys before the list does. Returning true ends the event there, so a handled
// Return doesn't also reach the dialog's default button.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        QListWidgetItem* current = ListView1->currentItem();
        // Space, Select and Return take the item under the keyboard's cursor, as a click does;
        // Return then confirms it, as the dialog's default button.
        if (current && (key == Qt::Key_Space || key == Qt::Key_Select)) {
            current->setSelected(true);
            // Called directly because selecting an item that is already selected, such as the
            // preselected one, sends no signal.
            ListView1_ItemClick(current);
            return true;
        }
        if (current && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            current->setSelected(true);
            ListView1_ItemClick(current);
            Command1_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Form1::ListView1_ItemClick(QListWidgetItem* item) {
    chooser_.click(ListView1->row(item));
    Command1->setEnabled(chooser_.okEnabled());
}

// The Return key in the list gets here without passing through the button, so its disabled state
// is no guard and the chooser is asked.
void Form1::Command1_Click() {
    if (chooser_.okEnabled()) accept();
}

}  // namespace pl
