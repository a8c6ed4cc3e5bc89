#pragma once

#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QAbstractItemView;
class QMessageBox;
class QRect;
class QToolBar;
class QWidget;

// Small helpers the converter windows (and the cutter) share.
namespace pl {

// Opens a local file or folder, an http(s) address or a mailto: address in the user's
// associated program (Qt's desktop services), never running a command. directory resolves a
// relative path; extra is not used. Returns non-zero when the target was handed over, 0 when
// it was refused or could not be opened; callers need not test it.
int ShellOpen(const QString& target, const QString& directory = QString(), const QString& extra = QString());

// The folder dialog, opening in startFolder (the user's home folder when that is empty or
// gone): the chosen folder, or "" when the user cancels.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder = QString());

// Asks, in a box over owner that does not block the caller, whether to open a web page (its
// address shown as a link); answered(true) runs on Yes. Nothing opens a browser unasked.
QMessageBox* AskToOpenPage(QWidget* owner, const QString& page, std::function<void(bool yes)> answered);

// The first-launch question of a window being loaded: AskToOpenPage over owner once it shows
// (the load goes on meanwhile); the page opens only on Yes.
void AskToOpenPageLater(QWidget* owner, const QString& page);

// The rectangle of cell (item, subItem) of a list, in the list's viewport pixels; false (rect
// untouched) when the cell does not exist. code picks the part of the cell in the list view this
// stands in for; every code gives the whole cell here.
bool GetSubItemRect(QAbstractItemView* list, int item, int subItem, int code, QRect& rect);

// Tab goes through `controls` in this order, the order the window draws them (null entries are
// skipped); a compound control (a list with its header, a tab strip) counts as one.
void ChainTabOrder(const std::vector<QWidget*>& controls);
// A toolbar's buttons as Tab stops, left to right, as a desktop's own programs make them: for a
// chain.
std::vector<QWidget*> ToolbarTabStops(QToolBar* bar);

// Tab goes through the controls inside `container` in the order they are drawn: rows top to
// bottom, and within a band of rows the columns left to right (a column read whole before the
// next), toolbars' buttons included. A control that takes the focus itself counts as one stop;
// one that does not is read the same way inside.
void ChainTabOrderAsDrawn(QWidget* container);

// Of an exclusive group of buttons, Tab reaches the chosen one (the arrow keys move among them),
// however it was chosen (with the buttons' signals let through); Qt moves the group's stop only
// when one of its buttons takes the focus.
void TabToChosenButton(const std::vector<QAbstractButton*>& group);

// Sizes in twips, converted at 15 per pixel (rounded, the remainder dropped). FixWindowSize makes
// the window's size fixed; SetMinWindowSize sets only its minimum (the window can grow freely);
// UnhookMinWindowSize lifts that minimum again. Qt sizes are those of the window's content,
// without the frame the window manager adds.
void FixWindowSize(QWidget* window, float widthTwips, float heightTwips);
void SetMinWindowSize(QWidget* window, float widthTwips, float heightTwips);
void UnhookMinWindowSize(QWidget* window);

// A warning box over owner, titled `title` (the product's name when that is empty). Tests
// replace the box (a null function restores it).
void ShowWarning(QWidget* owner, const QString& text, const QString& title = QString());
using WarningShower = std::function<void(QWidget* owner, const QString& text)>;
void SetWarningShower(WarningShower show);

// LoadLanguageFile for a window: when the file is missing or unreadable, shows the critical box
// "Can't find the Language file" titled "Corvistane" and then ends the program at once (no
// window's closing steps, no settings saved). A file with more or fewer lines than the converter
// needs is named in a warning (ShowWarning, in English) and the English texts are used (*refused
// tells which). Qt's own texts follow the language in use. Returns true when a language is in
// place.
bool LoadLanguageFileOrEnd(const QString& path, QWidget* parent = nullptr, bool* refused = nullptr);

// How the program ends after that box; tests replace it (a replacement that returns makes
// LoadLanguageFileOrEnd return false). The default ends the process with status 1.
using ProgramEnder = void (*)(int status);
void SetProgramEnder(ProgramEnder ender);
// Ends the program through that ender (for a window that shows its own box first).
void EndProgram(int status);

}  // namespace pl
