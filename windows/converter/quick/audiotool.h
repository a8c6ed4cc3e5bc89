#pragma once

#include "windows/converter/quick/quick_conversion.h"
#include "windows/converter/quick/quick_list.h"
#include "windows/converter/quick/quick_settings.h"
#include "windows/converter/shared/last_reason_bar.h"
#include "engine/shell/settings_catalogue.h"

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;

namespace pl::audio {
class AudioFileReader;
class AudioFileWriter;
class LameSettings;
}  // namespace pl::audio

namespace pl::dialogs {
class FormatWriter;
}

namespace pl {

namespace quick {
class QuickListModel;
class ProgressStrip;
class Banner;
}  // namespace quick

// The quick converter window: a list of files, each with its own progress bar, converted one
// after another into the chosen format on the shared conversion road.
//
// Life cycle: construct (controls and menus), Load() (settings, language, audio objects, last
// format), show. Closing it writes its three output keys and ends the program, unless a
// conversion runs. Controls are public members named as in the design; handlers are
// <control>_<Event>. What they decide lives in QuickList, QuickConversion and quick_settings.
//
// Thread model: UI thread only. A conversion runs inside the handler that started it and pumps
// events; Converting() is true meanwhile and the commands that would touch the list or start
// another conversion refuse.
class Audiotool : public QMainWindow {
    Q_OBJECT
public:
    // components: the codec components to use (tests hand in fakes); null makes the real ones.
    explicit Audiotool(QWidget* parent = nullptr, road::Components* components = nullptr);
    ~Audiotool() override;

    void Load();
    settings::SettingsFile Settings() const;

    // Folder of the language files; the program's "Lang" folder unless set before Load().
    QString LanguageDir;
    // What the banner opens (the batch window); set by start-up.
    std::function<void()> OpenBatchWindow;
    // Asks, without blocking the load, whether to open the first-launch page; tests replace it.
    std::function<void(const QString& address)> AskFirstLaunch;
    // The window's message boxes (title "Brandlow"); tests replace them.
    std::function<void(const QString& text)> Notice;  // exclamation
    std::function<void(const QString& text)> Inform;  // information
    std::function<bool(const QString& text)> Ask;     // Yes answers true

    // --- State -------------------------------------------------------------------------------
    bool Converting() const;
    uint32_t TrackColor = quick::kDefaultTrackColour;
    QString AddFileFolder;
    const int Frequency = 44100;
    const int Channels = 2;
    settings::AacSettings Aac;
    // The APE, FLAC and Musepack levels (start-up hands them over between the two windows).
    settings::EncoderLevels Levels;
    quick::QuickList List;

    audio::AudioFileWriter& FileWenc() { return *fileWenc_; }
    audio::AudioFileReader& FileRenc() { return *fileRenc_; }
    audio::LameSettings& MP3LameEncoder() { return *lame_; }

    // --- Commands ----------------------------------------------------------------------------
    void AddFileToList(const QString& path);
    void AddFiles(const QStringList& paths);  // one dialog's or one drop's files, in order
    void DropFiles(const QStringList& paths);
    void UpdateFileCount();
    void RemoveSelectedRows();
    void ClearFileList();
    void Image1_Click();   // the add-files dialog
    void Command3_Click();  // "Convert !"
    void ConvertNow_Click();
    void Command4_Click();  // "Cancel"
    void Command5_Click();  // "Quit"
    void Combo1_Click();    // the format choice for Combo1's text
    void Command2_Click();  // the format's settings dialog
    void Check1_Click();
    void LangueName_Click(int index);
    bool ApplyLanguage(const QString& path);
    void acceptWma_Click();
    void trackcolor_Click();
    void Banner_Click();
    void About_Click();
    void TagEditor_Click();
    void Aide_Click();
    void Homepage_Click();
    void Helpus_Click();
    void SelectAllRows();

    // The add-files dialog's filter, entries separated by ";;".
    static QString AddFilesFilter();

    // --- Controls ----------------------------------------------------------------------------
    quick::Banner* Picture2;
    QLabel* Label8;
    QToolButton* Image1;
    QToolButton* Image5;
    QTreeView* ListView1;
    quick::QuickListModel* ListModel;
    QLabel* Label9;
    QLabel* Label11;
    QCheckBox* Check1;
    QLabel* Label2;
    QLineEdit* Text1;
    QPushButton* Command1;
    QLabel* Label1;
    QComboBox* Combo1;
    QLabel* Label3;
    QLineEdit* Text2;
    QComboBox* Combo2;  // WMA profiles
    QComboBox* Combo3;  // APE levels
    QComboBox* Combo4;  // FLAC levels
    QComboBox* Combo5;  // Musepack qualities
    QPushButton* Command2;
    QLabel* Label12;
    QLabel* Label4;
    QLabel* Label5;
    quick::ProgressStrip* Picture1;
    QPushButton* Command5;
    QPushButton* Command4;
    QPushButton* Command3;

    QMenu* Fichier;
    QAction* addfile;
    QAction* convertmenu;
    QAction* MenuDeletefiles;
    QAction* Exite;
    QMenu* Options;
    QMenu* Languer;
    std::vector<QAction*> LangueName;
    QAction* Helpus;
    QAction* TagEditor;
    QAction* trackcolor;
    QAction* acceptWma;
    QMenu* Informations;
    QAction* Aide;
    QAction* FAQ;
    QAction* Homepage;
    QAction* About;
    QMenu* Popup;
    QAction* ConvertNow;
    QAction* Deletefromlist;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class View;
    class Host;
    void BuildControls();
    void BuildMenus();
    void ApplyCaptions();
    void NameControls();
    void ShowParamControl(int which);
    void EnsureRoad();
    void SetConvertingControls(bool on);
    int SelectedRow() const;  // 1-based, 0 when none

    std::unique_ptr<audio::AudioFileWriter> fileWenc_;
    std::unique_ptr<audio::AudioFileReader> fileRenc_;
    std::unique_ptr<audio::LameSettings> lame_;
    std::unique_ptr<dialogs::FormatWriter> formatWriter_;  // the dialogs' and loaders' view of FileWenc
    std::unique_ptr<road::Components> ownComponents_;
    road::Components* components_ = nullptr;
    std::unique_ptr<road::PcmReader> readerLink_;
    std::unique_ptr<road::PcmWriter> writerLink_;
    std::unique_ptr<road::ConversionRoad> road_;
    road::CancelFlags cancel_;
    std::unique_ptr<View> view_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<quick::QuickConversion> conversion_;
    // The latest reason a row did not finish, in the status bar; it follows a language switch.
    LastReasonBar lastReason_{this};
    bool wmaOn_ = false;
    bool adding_ = false;
};

}  // namespace pl
