// Shows one of the suite's windows on the display it is given, for a test that reads it over
// the accessibility bus as an assistive tool does, and takes that test's keys on its input:
//   down NAME        a Down key press to the shown combo box named NAME: "ok TEXT" (its text after)
//   set NAME<tab>TEXT  the program's own choice of item TEXT in that box: "ok TEXT"
//   warnings         what the accessibility layer complained of on standard error: "ok N" and
//                    the first complaint
//   part             the cutter: its second part chosen in the parts list, as a key there does
//   click NAME       a click on the shown button that tools read as NAME: "ok"
//   setting SECTION KEY  the converter's stored setting: "ok VALUE"
//   title            the title stored in the tag of the window's sound file: "ok TITLE"
//   recording        the cutter's recorder window: "ok recording", "ok shown" or "ok none"
//   focus            the name of the control that has the focus: "ok NAME" (with shot, for
//   shot FILE        the screen into a PNG file: "ok"               driving a window by hand)
//   quit
// Usage: atspi_window_host WINDOW LANGUAGE, WINDOW one of batch, batch-tags (its tag tab, showing
// the sound file's tag), first-start (the batch window started with no language chosen: the
// language chooser), quick, tageditor, mp3, ogg, aac, wma, cutter (with the program's recorder
// and joiner), recorder, joiner, or batch-open and cutter-open (that window and Qt's own file
// dialog over it in an empty folder, as the program shows it); LANGUAGE en or fr. "ready" on its
// output once the window is shown; the window has the keyboard's focus.

#include "engine/shell/language.h"
#include "engine/shell/settings_location.h"
#include "platform/com/com.h"
#include "platform/sound/fake_sound.h"
#include "platform/wav/wav_header.h"
#include "windows/converter/batch/batch_converter.h"
#include "windows/converter/batch/my_progress_bar.h"
#include "windows/converter/quick/audiotool.h"
#include "windows/converter/quick/quick_widgets.h"
#include "windows/cutter/cutter_play_save.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/joiner_window.h"
#include "windows/cutter/recorder_window.h"
#include "windows/shell/dialogs/frm_aac.h"
#include "windows/shell/dialogs/frm_mp3.h"
#include "windows/shell/dialogs/frm_ogg.h"
#include "windows/shell/dialogs/frm_wma.h"
#include "windows/shell/tageditor/tag_editorial.h"
#include "windows/shell/tageditor/tag_fields.h"
#include "windows/converter/batch/tag_tab.h"
#include "platform/profile/private_profile.h"
#include "windows/cutter/parts_list.h"
#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include "engine/shell/settings_catalogue.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// A mixer of eight lines, as a sound card with many inputs shows it.
struct EightLines : pl::sound::MixerLines {
    int32_t source = 0;
    int selected = 1;
    void setGainChange(std::function<void(int32_t)>) override {}
    int32_t SourceCount() const override { return 8; }
    int32_t Source() const override { return source; }
    void setSource(int32_t l) override { source = l; }
    std::string SourceName() const override { return "Input " + std::to_string(source + 1); }
    bool SourceHasVolume() const override { return true; }
    int32_t SourceVolume() const override { return 30000; }
    void setSourceVolume(int32_t) override {}
    bool SourceHasBalance() const override { return true; }
    int32_t SourceBalance() const override { return 50; }
    void setSourceBalance(int32_t) override {}
    bool SourceSelectable() const override { return source > 0; }
    bool SourceSelected() const override { return source == selected; }
    void setSourceSelected(bool on) override {
        if (on) selected = source;
    }
    int32_t SourceAdvanced() const override { return 0; }
};

void writeWav(const fs::path& path) {
    const unsigned rate = 44100, frames = 44100 * 2;
    const auto h = pl::wav::makeHeader({2, rate, 16}, uint64_t(frames) * 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    for (unsigned i = 0; i < frames * 2; ++i) {
        const int16_t v = int16_t(6000 * std::sin(i * 0.03));
        out.write(reinterpret_cast<const char*>(&v), 2);
    }
}

QComboBox* comboNamed(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QComboBox* c : top->findChildren<QComboBox*>()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
            if (c->isVisible() && a && a->text(QAccessible::Name) == name) return c;
        }
    return nullptr;
}

// The accessibility layer's complaints, still written to standard error.
QStringList accessComplaints;
QtMessageHandler qtHandler = nullptr;
void keepComplaint(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QAccessible"))) accessComplaints << message;
    qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    qtHandler = qInstallMessageHandler(keepComplaint);
    std::string window = argv[1];
    // Qt's own file dialog, over the program's window, in the program's language.
    const bool fileDialog = window.ends_with("-open");
    if (fileDialog) window.resize(window.size() - 5);
    const bool french = std::string(argv[2]) == "fr";
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const fs::path dir = scratch.path().toStdString();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    const fs::path lang = fs::path(PL_SOURCE_DIR) / "lang";
    const fs::path wav = dir / "ten.wav";
    writeWav(wav);

    pl::cutter::RecordingFiles recordings;  // outlives the windows that use them
    std::unique_ptr<pl::settings::SettingsFile> settings;
    std::unique_ptr<QWidget> shown;
    std::function<void()> endRecorder;
    bool firstStart = false;
    if (window == "batch" || window == "batch-tags" || window == "quick" || window == "first-start" || window == "tageditor") {
        pl::com::setRegistryPath(dir / "registry");
        (void)pl::com::registerLibrary(fs::path(PL_BINARY_DIR) / "lib" / "libHalverin.so");
        pl::SettingsPath = (dir / "Quenmark.ini").string();
        firstStart = window == "first-start";
        std::ofstream ini(pl::SettingsPath);
        ini << "[LAUNCH]\nVALUE=True\n[WMA]\nWMASUPPORT=True\n";
        if (!firstStart) ini << "[LANGUE]\nVALUE= " << (french ? 1 : 0) << "\n";
        ini.close();
        if (window == "tageditor") {
            (void)pl::LoadLanguageFile(QString::fromStdString((lang / (french ? "Francais.lng" : "English.lng")).string()));
            shown = std::make_unique<pl::TagEditorial>();
        } else if (window != "quick") {
            auto w = std::make_unique<pl::BatchConverter>();
            w->AskFirstLaunch = [](const QString&) {};
            // The chooser is modal: the load runs from the event loop, so that the host answers
            // its commands while the chooser waits for the user.
            if (!firstStart) w->Load();
            if (!firstStart) w->findChild<pl::MyProgressBar*>()->SetValue(37);
            if (window == "batch-tags") {
                auto* tabs = w->findChild<QTabWidget*>();
                tabs->setCurrentIndex(1);
                w->findChild<pl::batch::TagTab*>()->NodeClicked(wav.string());
            }
            shown = std::move(w);
        } else {
            auto w = std::make_unique<pl::Audiotool>();
            w->Load();
            w->findChild<pl::quick::ProgressStrip*>()->setPercent(37);
            shown = std::move(w);
        }
    } else if (window == "mp3" || window == "ogg" || window == "aac" || window == "wma") {
        (void)pl::LoadLanguageFile(QString::fromStdString((lang / (french ? "Francais.lng" : "English.lng")).string()));
        pl::SettingsPath = (dir / "Quenmark.ini").string();
        settings = std::make_unique<pl::settings::SettingsFile>(pl::SettingsPath);
        if (window == "mp3") shown = std::make_unique<pl::dialogs::FrmMP3>();
        if (window == "ogg") shown = std::make_unique<pl::dialogs::FrmOgg>();
        if (window == "aac") shown = std::make_unique<pl::dialogs::FrmAAC>(*settings);
        if (window == "wma") shown = std::make_unique<pl::dialogs::FrmWMA>(std::vector<std::string>{"01 - a profile", "02 - another"});
    } else if (window == "cutter") {
        auto w = std::make_unique<pl::cutter::CutterSelect>();
        w->LanguageDir = QString::fromStdString((lang / "cutter").string());
        w->MessageBox = [](int, const QString&, int) { return 0x4000; };
        if (!w->Load()) return 3;
        pl::cutter::AttachPlayAndSave(*w);
        if (french && !w->LanguageEntry_Click(1)) return 3;
        endRecorder = pl::cutter::AttachRecorder(*w);
        pl::cutter::ConnectJoiner(*w);
        w->Ouvre(QString::fromStdString(wav.string()));
        shown = std::move(w);
    } else if (window == "recorder" || window == "joiner") {
        const fs::path file = lang / "cutter" / (french ? "Francais.lng" : "English.lng");
        if (pl::LoadLanguageFile(QString::fromStdString(file.string())) != pl::LanguageLoad::Loaded) return 3;
        if (window == "recorder") {
            auto w = std::make_unique<pl::cutter::Tollick>(nullptr, recordings, std::make_unique<pl::sound::FakeAudioRecord>(),
                                                           std::make_unique<pl::sound::FakeAudioPlayer>(),
                                                           std::make_unique<EightLines>());
            w->MessageBox = [](const QString&) {};
            w->Load();
            w->SSTab1->setCurrentIndex(0);  // the devices and their mixer
            shown = std::move(w);
        } else {
            auto w = std::make_unique<pl::cutter::JoinerWindow>(dir / "Skarvel.ini");
            w->AddJoinFile(QString::fromStdString(wav.string()));
            shown = std::move(w);
        }
    } else {
        return 2;
    }
    if (firstStart) {
        QTimer::singleShot(0, &app, [&shown] {
            static_cast<pl::BatchConverter*>(shown.get())->Load();
            shown->show();
        });
    } else {
        shown->show();
        shown->activateWindow();
    }
    std::unique_ptr<QFileDialog> dialog;
    if (fileDialog) {
        // In an empty folder: its list of entries has no row to tell of.
        fs::create_directory(dir / "empty");
        dialog = std::make_unique<QFileDialog>(shown.get(), QStringLiteral("Open"), QString::fromStdString((dir / "empty").string()),
                                               QStringLiteral("Audio (*.wav *.mp3);;WAV (*.wav)"));
        dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog->show();
    }

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            input.setEnabled(false);
            app.quit();
            return;
        }
        if (line.rfind("down ", 0) == 0) {
            QComboBox* c = comboNamed(QString::fromStdString(line.substr(5)));
            if (!c) {
                std::cout << "none" << std::endl;
                return;
            }
            c->setFocus();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(c, &press);
            QApplication::sendEvent(c, &release);
            std::cout << "ok " << c->currentText().toStdString() << std::endl;
            return;
        }
        if (line.rfind("set ", 0) == 0 && line.find('\t') != std::string::npos) {
            const std::size_t tab = line.find('\t');
            QComboBox* c = comboNamed(QString::fromStdString(line.substr(4, tab - 4)));
            const int item = c ? c->findText(QString::fromStdString(line.substr(tab + 1))) : -1;
            if (item < 0) {
                std::cout << "none" << std::endl;
                return;
            }
            c->setCurrentIndex(item);
            std::cout << "ok " << c->currentText().toStdString() << std::endl;
            return;
        }
        if (line == "part") {
            // A cut point one second in, set as its menu entries do, cuts the document in two.
            for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_X)})
                for (QAction* a : shown->findChildren<QAction*>())
                    if (a->shortcut() == key) a->trigger();
            auto* parts = shown->findChild<pl::cutter::PartsList*>();
            if (!parts || parts->topLevelItemCount() < 2) {
                std::cout << "none" << std::endl;
                return;
            }
            parts->setFocus();
            parts->setCurrentItem(parts->topLevelItem(1));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);  // the keyboard's choice of the row
            QApplication::sendEvent(parts, &release);
            std::cout << "ok" << std::endl;
            return;
        }
        if (line.rfind("click ", 0) == 0) {
            const QString name = QString::fromStdString(line.substr(6));
            for (QAbstractButton* b : shown->findChildren<QAbstractButton*>()) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
                if (b->isVisible() && a && a->text(QAccessible::Name) == name) {
                    b->click();
                    std::cout << "ok" << std::endl;
                    return;
                }
            }
            std::cout << "none" << std::endl;
            return;
        }
        if (line.rfind("shot ", 0) == 0) {  // the screen as shown, into a PNG file, for a look
            const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(line.substr(5)), "PNG");
            std::cout << (saved ? "ok" : "none") << std::endl;
            return;
        }
        if (line == "focus") {
            QWidget* f = QApplication::focusWidget();
            QAccessibleInterface* a = f ? QAccessible::queryAccessibleInterface(f) : nullptr;
            std::cout << "ok " << (a ? a->text(QAccessible::Name).toStdString() : std::string()) << std::endl;
            return;
        }
        if (line.rfind("setting ", 0) == 0) {
            const std::string rest = line.substr(8);
            const std::size_t space = rest.find(' ');
            std::cout << "ok " << pl::ReadIniString(pl::SettingsPath, rest.substr(0, space), rest.substr(space + 1)) << std::endl;
            return;
        }
        if (line == "title") {
            pl::tagedit::TagValues v;
            std::string error;
            if (!pl::tagedit::makeAudioTagStore()->read(wav.string(), 2, v, &error))
                std::cout << "none " << error << std::endl;
            else
                std::cout << "ok " << v.title << std::endl;
            return;
        }
        if (line == "recording") {
            pl::cutter::Tollick* recorder = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<pl::cutter::Tollick*>(top); t && t->isVisible()) recorder = t;
            std::cout << "ok " << (!recorder ? "none" : recorder->Session().Recording() ? "recording" : "shown") << std::endl;
            return;
        }
        if (line == "warnings") {
            std::cout << "ok " << accessComplaints.size() << ' ' << accessComplaints.value(0).toStdString() << std::endl;
            return;
        }
        std::cout << "unknown" << std::endl;
    });
    QTimer::singleShot(200, &app, [] { std::cout << "ready" << std::endl; });
    const int status = app.exec();
    if (endRecorder) endRecorder();
    return status;
}
