#include "programs/quenmark/start_converter.h"

#include "platform/temp/leftovers.h"

#include "windows/converter/batch/batch_converter.h"
#include "windows/converter/quick/audiotool.h"
#include "engine/shell/language.h"
#include "engine/shell/settings_location.h"
#include "windows/shell/widgets/settings_report.h"
#include "windows/shell/widgets/deb.h"
#include "windows/shell/widgets/language_menu.h"
#include "windows/shell/widgets/shell_helpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QWindow>

#include <utility>
#include <vector>

namespace pl {

namespace {

// The tag saves of a run that ended unexpectedly that the start could not finish.
std::vector<temp::UnfinishedWriteBack> UnfinishedTagSaves;

void ShowStartPicture() {
    // What a killed run of either program left: temp folders and partial outputs; a tag save
    // cut short is finished, or told once the window is up.
    (void)temp::removeLeftovers(&UnfinishedTagSaves);
    LocateSettingsFile(kConverterSettingsFile);
    // The picture speaks the stored language before the window loads it (the window's load
    // tells of a file it refuses); with none stored, the chooser closes the picture first.
    const QString language = StoredLanguageFile(settings::SettingsFile(SettingsPath), LanguageFolder());
    if (!language.isEmpty()) (void)LoadLanguageFile(language, kEnglishTexts);
    auto* deb = new Deb;
    deb->useArtworkAsBackground();
    deb->show();
    // The window manager maps the picture a moment after show: wait for that (briefly) so it is
    // painted before the long load, then paint it at once.
    QElapsedTimer waited;
    waited.start();
    while (deb->windowHandle() && !deb->windowHandle()->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    deb->repaint();
    QCoreApplication::processEvents();
}

// Each tag save the start could not finish, with where its copy is kept.
void TellUnfinishedTagSaves(QWidget* owner) {
    for (const temp::UnfinishedWriteBack& u : std::exchange(UnfinishedTagSaves, {}))
        ShowWarning(owner, Lang(kLangUnfinishedTagSave)
                               .arg(QString::fromStdString(u.file.string()), QString::fromStdString(u.why),
                                    QString::fromStdString(u.copy.string())));
}

}  // namespace

BatchConverter* StartConverter() {
    ShowStartPicture();
    auto* window = new BatchConverter;
    window->Load();
    window->show();
    ReportSettingsElsewhere(window, Lang(kLangSettingsElsewhere));
    TellUnfinishedTagSaves(window);
    return window;
}

ConverterWindows::ConverterWindows() = default;
ConverterWindows::~ConverterWindows() = default;

// The two windows encode with the levels last chosen in either of them: the window coming up takes
// the other's before it loads (its loaders then read over them what they read).
BatchConverter* ConverterWindows::ShowBatch() {
    if (!batch_) {
        batch_ = std::make_unique<BatchConverter>();
        if (quick_) batch_->EncoderLevels() = quick_->Levels;
        batch_->Load();
        batch_->SetQuickWindowCommand([this] { ShowQuick(); });
    } else if (quick_) {
        batch_->EncoderLevels() = quick_->Levels;
    }
    if (quick_) quick_->hide();
    batch_->show();
    batch_->raise();
    return batch_.get();
}

Audiotool* ConverterWindows::ShowQuick() {
    if (!quick_) {
        quick_ = std::make_unique<Audiotool>();
        if (batch_) quick_->Levels = batch_->EncoderLevels();
        quick_->OpenBatchWindow = [this] { ShowBatch(); };
        quick_->Load();
    } else if (batch_) {
        quick_->Levels = batch_->EncoderLevels();
    }
    if (batch_) batch_->hide();
    quick_->show();
    quick_->raise();
    return quick_.get();
}

void ConverterWindows::Start(const QStringList& arguments) {
    ShowStartPicture();
    QWidget* shown = arguments.contains(QStringLiteral("--quick")) ? static_cast<QWidget*>(ShowQuick())
                                                                    : static_cast<QWidget*>(ShowBatch());
    ReportSettingsElsewhere(shown, Lang(kLangSettingsElsewhere));
    TellUnfinishedTagSaves(shown);
}

}  // namespace pl
