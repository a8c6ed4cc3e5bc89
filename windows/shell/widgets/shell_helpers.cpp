/*
 * Gives windows their Tab order, message boxes, folder and page opening, sizes in twips and
 * language loading. The Tab chain is built in steps: collectTabStops gathers a container's direct
 * children, readingOrder sorts their rectangles, children that are not stops themselves are
 * entered in turn, and ChainTabOrder links the flat result. Two replaceable hooks are process-wide
 * state: ShowWarning goes through warningHook, and programEnder ends the program when no language
 * could be loaded.
 */
#include "windows/shell/widgets/shell_helpers.h"
#include "windows/shell/widgets/qt_texts.h"

#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "platform/text/rounding.h"
#include "engine/shell/shell_target.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace pl {

namespace {

void endNow(int status) {
    // _exit skips the exit handlers and static destructors, and with them the flush of the stdio
    // buffers, so that is done by hand.
    std::fflush(nullptr);
    ::_exit(status);
}

ProgramEnder programEnder = &endNow;

}  // namespace

void ChainTabOrder(const std::vector<QWidget*>& controls) {
    QWidget* previous = nullptr;
    for (QWidget* w : controls) {
        // A null entry leaves previous alone, so the controls on either side of it are linked to
        // each other.
        if (!w) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

std::vector<QWidget*> ToolbarTabStops(QToolBar* bar) {
    std::vector<QWidget*> stops;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator()) continue;
        QWidget* button = bar->widgetForAction(a);
        if (!button) continue;
        button->setFocusPolicy(Qt::TabFocus);
        stops.push_back(button);
    }
    return stops;
}

namespace {

// A control that Tab reaches; a button that Tab skips for now (one of an exclusive group that
// is not chosen) keeps its place all the same.
bool isTabStop(const QWidget* w) {
    if (w->isWindow()) return false;
    return (w->focusPolicy() & Qt::TabFocus) || (qobject_cast<const QAbstractButton*>(w) && w->focusPolicy() != Qt::NoFocus);
}

bool holdsTabStop(const QWidget* w) {
    if (isTabStop(w)) return true;
    for (const QObject* o : w->children())
        if (const auto* c = qobject_cast<const QWidget*>(o); c && !c->isWindow() && holdsTabStop(c)) return true;
    return false;
}

// Reading order of places on one surface: cut the set where a gap runs across it (a row band),
// else where a gap runs down it (columns), and read each side in turn; places that no gap
// parts keep top-left order.
void readingOrder(std::vector<std::pair<QWidget*, QRect>> places, std::vector<QWidget*>& out) {
    // Cuts at the first gap and reads both sides. reach is the furthest edge so far, not the last
    // one, so a tall control holds together the shorter ones beside it. With rows 0 to 19, 10 to
    // 29 and 30 to 49, the second starts inside the first (10 is not past 19), while the third is
    // past 29 and the cut falls before it. A QRect's bottom is its last row inside, so controls
    // that merely touch are parted too.
    const auto split = [&](bool rows) {
        auto sorted = places;
        std::stable_sort(sorted.begin(), sorted.end(), [rows](const auto& a, const auto& b) {
            return rows ? a.second.top() < b.second.top() : a.second.left() < b.second.left();
        });
        int reach = rows ? sorted[0].second.bottom() : sorted[0].second.right();
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const QRect& r = sorted[i].second;
            if ((rows ? r.top() : r.left()) > reach) {
                readingOrder({sorted.begin(), sorted.begin() + std::ptrdiff_t(i)}, out);
                readingOrder({sorted.begin() + std::ptrdiff_t(i), sorted.end()}, out);
                return true;
            }
            reach = std::max(reach, rows ? r.bottom() : r.right());
        }
        return false;
    };
    // Rows are tried before columns. A successful split has already written both sides to out;
    // each side holds at least one place, so the recursion ends. The size test also keeps split
    // from reading the first element of an empty list.
    if (places.size() > 1 && (split(true) || split(false))) return;
    std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second.top(), a.second.left()) < std::pair(b.second.top(), b.second.left());
    });
    for (const auto& p : places) out.push_back(p.first);
}

void collectTabStops(QWidget* container, std::vector<QWidget*>& out) {
    std::vector<std::pair<QWidget*, QRect>> places;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow()) continue;
        // Called for its side effect: the buttons get their Tab policy before holdsTabStop looks
        // inside the bar, which might otherwise find no stop there and leave it out.
        if (auto* bar = qobject_cast<QToolBar*>(w)) (void)ToolbarTabStops(bar);
        // Geometry is relative to the parent, so only siblings can be compared; that is why each
        // container is sorted by itself.
        if (holdsTabStop(w)) places.emplace_back(w, w->geometry());
    }
    std::vector<QWidget*> ordered;
    readingOrder(std::move(places), ordered);
    for (QWidget* w : ordered) {
        if (isTabStop(w))
            out.push_back(w);
        else
            collectTabStops(w, out);
    }
}

// Changes only the Tab and click bits: a StrongFocus button (11) drops to 10 while another is
// chosen and returns to 11 once it is chosen itself.
void placeTabOnChosenButton(const std::vector<QAbstractButton*>& group) {
    const bool chosen = std::any_of(group.begin(), group.end(), [](const QAbstractButton* b) { return b->isChecked(); });
    for (QAbstractButton* b : group) {
        const Qt::FocusPolicy p = b->focusPolicy();
        // With none chosen, Tab reaches each. The others keep a place in the chain (a click
        // focuses them), so that Tab finds each where it stands once it is chosen.
        b->setFocusPolicy(b->isChecked() || !chosen ? Qt::FocusPolicy(p | Qt::TabFocus)
                                                    : Qt::FocusPolicy((p & ~Qt::TabFocus) | Qt::ClickFocus));
    }
}

}  // namespace

void TabToChosenButton(const std::vector<QAbstractButton*>& group) {
    // When the choice moves, the old and the new button both emit toggled; the later run sees the
    // final state and settles the policies. Each connection holds its own copy of the list, so the
    // group's buttons must live as long as any of them can toggle.
    for (QAbstractButton* b : group)
        QObject::connect(b, &QAbstractButton::toggled, b, [group] { placeTabOnChosenButton(group); });
    placeTabOnChosenButton(group);
}

void ChainTabOrderAsDrawn(QWidget* container) {
    std::vector<QWidget*> stops;
    collectTabStops(container, stops);
    ChainTabOrder(stops);
}

int ShellOpen(const QString& target, const QString& directory, const QString& /*extra*/) {
    auto url = ShellOpenTarget(target, directory);
    if (!url) return 0;
    return QDesktopServices::openUrl(*url) ? 1 : 0;
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) {
    // A path that names a file also falls back to the home folder.
    const QString start = !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

QMessageBox* AskToOpenPage(QWidget* owner, const QString& page, std::function<void(bool yes)> answered) {
    // The box shows rich text, so the question and the address are both escaped before they are
    // joined with the markup.
    auto* box = new QMessageBox(
        QMessageBox::Question, QString::fromLatin1(kProductName),
        Lang(kLangWelcomeOpenPage).arg(QString::fromLatin1(kProductName)).toHtmlEscaped() +
            QStringLiteral("<br><a href=\"%1\">%1</a>").arg(page.toHtmlEscaped()),
        QMessageBox::Yes | QMessageBox::No, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->button(QMessageBox::Yes)->setText(Lang(52));
    box->button(QMessageBox::No)->setText(Lang(53));
    box->setDefaultButton(QMessageBox::No);
    // finished comes however the box is closed, so answered also runs with false, on No or Escape.
    // The box deletes itself after closing, so a caller must not hold on to the returned pointer.
    QObject::connect(box, &QMessageBox::finished, box, [box, answered](int) {
        if (answered) answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
    return box;
}

void AskToOpenPageLater(QWidget* owner, const QString& page) {
    // The zero timer fires once control is back in the event loop; with owner as its context, the
    // question is dropped if owner is destroyed before that.
    QTimer::singleShot(0, owner, [owner, page] {
        AskToOpenPage(owner, page, [page](bool yes) {
            if (yes) (void)ShellOpen(page);
        });
    });
}

bool GetSubItemRect(QAbstractItemView* list, int item, int subItem, int /*code*/, QRect& rect) {
    if (!list || !list->model()) return false;
    const QModelIndex index = list->model()->index(item, subItem);
    if (!index.isValid()) return false;
    const QRect r = list->visualRect(index);
    // A cell the model has can still lack a rectangle, such as one in a hidden row of a tree view.
    if (!r.isValid()) return false;
    rect = r;
    return true;
}

void FixWindowSize(QWidget* window, float widthTwips, float heightTwips) {
    if (!window) return;
    window->setFixedSize(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
}

void SetMinWindowSize(QWidget* window, float widthTwips, float heightTwips) {
    if (!window) return;
    window->setMinimumSize(TwipsToPixels(widthTwips), TwipsToPixels(heightTwips));
}

void UnhookMinWindowSize(QWidget* window) {
    if (!window) return;
    // Lifts only the minimum: after FixWindowSize, which sets the maximum as well, the window
    // could shrink but still not grow.
    window->setMinimumSize(0, 0);
}

namespace {
WarningShower& warningHook() {
    static WarningShower hook;
    return hook;
}
}  // namespace

void SetWarningShower(WarningShower show) { warningHook() = std::move(show); }

void ShowWarning(QWidget* owner, const QString& text, const QString& title) {
    if (warningHook()) {
        // The replacement is not given the title.
        warningHook()(owner, text);
        return;
    }
    QMessageBox::warning(owner, title.isEmpty() ? QString::fromLatin1(kProductName) : title, text);
}

bool LoadLanguageFileOrEnd(const QString& path, QWidget* parent, bool* refused) {
    const LanguageLoad load = LoadLanguageFile(path, kEnglishTexts);
    // Written before any box or the ender, so the caller's flag is set on every path.
    if (refused) *refused = load == LanguageLoad::WrongLineCount;
    if (load == LanguageLoad::Loaded || load == LanguageLoad::WrongLineCount) {
        // The file's own code, or English with the English texts.
        UseQtTexts(Lang(kLangQtTexts));
        if (load == LanguageLoad::WrongLineCount)
            ShowWarning(parent, LineCountMessage(kEnglishTexts[kLangLineCountWrong], path, kLanguageIds));
        return true;
    }
    QMessageBox::critical(parent, QStringLiteral("Corvistane"), LanguageFileMissingText(load, path));
    // The default ender does not come back, so the return below is reached only with a
    // replacement.
    programEnder(1);
    return false;
}

// Null restores the default, so programEnder can be called without a test.
void SetProgramEnder(ProgramEnder ender) { programEnder = ender ? ender : &endNow; }

void EndProgram(int status) { programEnder(status); }

}  // namespace pl
