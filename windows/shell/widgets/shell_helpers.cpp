#include "windows/shell/widgets/shell_helpers.h"
#include "windows/shell/widgets/qt_texts.h"

#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "platform/text/rounding.h"
#include "engine/shell/shell_target.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace pl {

namespace {

void endNow(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

ProgramEnder programEnder = &endNow;

}  // namespace

int ShellOpen(const QString& target, const QString& directory, const QString& /*extra*/) {
    auto url = ShellOpenTarget(target, directory);
    if (!url) return 0;
    return QDesktopServices::openUrl(*url) ? 1 : 0;
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) {
    const QString start = !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

QMessageBox* AskToOpenPage(QWidget* owner, const QString& page, std::function<void(bool yes)> answered) {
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
    QObject::connect(box, &QMessageBox::finished, box, [box, answered](int) {
        if (answered) answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
    return box;
}

void AskToOpenPageLater(QWidget* owner, const QString& page) {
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
        warningHook()(owner, text);
        return;
    }
    QMessageBox::warning(owner, title.isEmpty() ? QString::fromLatin1(kProductName) : title, text);
}

bool LoadLanguageFileOrEnd(const QString& path, QWidget* parent, bool* refused) {
    const LanguageLoad load = LoadLanguageFile(path, kEnglishTexts);
    if (refused) *refused = load == LanguageLoad::WrongLineCount;
    if (load == LanguageLoad::Loaded || load == LanguageLoad::WrongLineCount) {
        // The file's own code, or English with the English texts.
        UseQtTexts(Lang(kLangQtTexts));
        if (load == LanguageLoad::WrongLineCount)
            ShowWarning(parent, LineCountMessage(kEnglishTexts[kLangLineCountWrong], path, kLanguageIds));
        return true;
    }
    QMessageBox::critical(parent, QStringLiteral("Corvistane"), LanguageFileMissingText(load, path));
    programEnder(1);
    return false;
}

void SetProgramEnder(ProgramEnder ender) { programEnder = ender ? ender : &endNow; }

void EndProgram(int status) { programEnder(status); }

}  // namespace pl
