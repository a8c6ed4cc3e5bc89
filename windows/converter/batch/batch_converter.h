#pragma once

#include "windows/converter/batch/batch_driver.h"
#include "windows/converter/batch/source_records.h"
#include "windows/converter/shared/last_reason_bar.h"
#include "engine/shell/settings_catalogue.h"

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QAction;
class QTabWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pl::audio {
class AudioFileWriter;
}
namespace pl::tags {
class AudioTag;
}

namespace pl {

// The add-files dialog's filters (audio files first), endings matched whatever their case.
QString AddFilesFilter();

class MyProgressBar;
namespace batch {
class TagTab;
}
class CadreDesign;
class Splitter;
namespace batch {
class OutputFormatPanel;
}

// The batch converter window, the converter's main window.
//
// Life cycle: start-up constructs it (controls and menus only), calls Load() (the load
// sequence: settings, language menu, language, encoder settings) and shows it. Closing it
// ends the program unless a conversion runs (Converting == -1).
//
// Growing it: controls and menu items are private members named as in the design; every
// handler is a member function named <control>_<Event>. Texts come from language lines: add a
// control's caption to ApplyCaptions() (through Lang(id), which falls back to the English text
// when a language file lacks the line), and settings through the catalogue
// (engine/shell/settings_catalogue.h) with Settings().
class BatchConverter : public QMainWindow {
    Q_OBJECT
public:
    explicit BatchConverter(QWidget* parent = nullptr);
    ~BatchConverter() override;

    // The load sequence; may show the language chooser (modal) when no language is stored.
    void Load();

    // The settings file of the program (SettingsPath).
    settings::SettingsFile Settings() const;

    // Language menu (windows/shell/widgets/language_menu.h): Load fills it from LanguageDir and applies
    // the stored language; an entry's click switches to its language.
    void LangueName_Click(int index);

    // Folder of the language files; the program's "Lang" folder unless set before Load().
    QString LanguageDir;

    // "Quick converter" in the Options menu: shown from now on, it runs `open` (not while a
    // file is being converted).
    void SetQuickWindowCommand(std::function<void()> open);

    // The APE, FLAC and Musepack levels the window encodes with (start-up hands them over
    // between the two windows).
    settings::EncoderLevels& EncoderLevels() { return Levels; }

    // Tests reach the controls and state through this (defined under tests/).
    struct TestAccess;

    // --- Source tree, batch list and the conversion walks ---------------------------------
    // Starting a new list, adding a folder, removing a node and the walks are refused while a
    // walk or a scan runs (they would change the records under it).
    void NewList();
    void AddFolder(const QString& path);
    void RemoveFromList();
    void ConvertAllRecords();
    void ConvertSelection();

    // --- Adding sources, navigation, file details, menus -----------------------------------
    // The add-files dialog (menu "Add a file", toolbar button 2).
    void AddFilesDialog();
    // Files and folders dropped on the tree, in the order given; refused while a walk or scan
    // runs. Folders are scanned, files taken by their endings; Cancel stops the rest.
    void DropPaths(const QStringList& paths);
    // The add-files dialog; tests replace it. Answers the chosen files' full paths.
    std::function<QStringList(QWidget* owner, const QString& title, const QString& folder, const QString& filter)>
        ChooseFiles;
    // The first-launch question, asked once the window shows; tests replace it. The default
    // box opens the page only on Yes.
    std::function<void(const QString& page)> AskFirstLaunch;
    // The output format the walks use: the text of Combo1 and the writer's format for it.
    void SelectOutputFormat(const QString& formatText);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Link;
    friend class Link;

    // ApplyLanguage loads a language file (ending the program when it is missing) and sets
    // every caption; false when the file was refused and the English texts are in use.
    bool ApplyLanguage(const QString& path);
    void GetIcon4(const QString& path);
    void GetIcon(const QString& path);
    void RecountTree();
    void EnableBatchControls(bool enabled);
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    void CancelAll_Click();       // menu "Cancel" and toolbar button 6
    void Image1_Click();          // cancel the file being converted
    void cancelonefile_Click();   // the batch list's pop-up "Cancel conversion"
    void Image7_Click();          // clear the batch list
    void Toolbar1_ButtonClick(int index);
    // Adds one file under the root (a file already in the list is left as it is).
    void AddFile(const QString& path);
    // "mm:ss" of a file in Label34 ("00:00" when it cannot be found).
    void ShowFileDuration(const QString& path);
    void about_Click();
    void aide_Click();
    void Homepage_Click();
    void acceptWma_Click();
    void SSTab1_Click(int index);
    // The codec controls of the window, made on first use; the road and the file details share them.
    road::Components& Components();

    // Controls, named as in the design, and the window's state.
    // Run state: -1 while a file is being converted (then the window cannot close).
    int16_t Converting = 0;
    // The add-files dialog's starting folder ([OpenFile] INITDIR).
    QString OpenFileDir;
    // The AAC encoder settings ([Aac]) and the APE, FLAC and Musepack levels; the writer holds
    // the MP3, Ogg Vorbis, WAV and WMA format.
    settings::AacSettings Aac;
    settings::EncoderLevels Levels;
    // Menus, in design order.
    QMenu* file;
    QAction* addfile;
    QAction* adddirectory;
    QAction* mynew;
    QAction* Quit;
    QMenu* ActionMenu;
    QAction* ConvertAll;
    QAction* ConvertSlection;
    QAction* cancel;
    QMenu* Options;
    QMenu* Languer;
    QAction* acceptWma;
    QMenu* Informations;
    QAction* aide;
    QAction* Homepage;
    QAction* about;
    QAction* QuickWindow;  // "Quick converter": runs OpenQuickWindow, hidden until it is set
    std::function<void()> OpenQuickWindow;
    std::vector<QAction*> LangueName;  // item 0 exists from the design ("Option1")
    int16_t LastMouseButton = 1;  // 1 left, 2 right, 4 middle: the last press on the tree or list
    // What the tag tab hooks in: hiding its tag-in-memory panel, and loading a node's tag.
    std::function<void()> HideTagInMemory;
    std::function<void(const QString& path)> LoadTagFields;
    // The outside tag object (genre names, the tag tab's fields).
    std::unique_ptr<tags::AudioTag> AudioInformation;
    // The help page opened by Help.
    QString HelpFile;
    // Panels (BuildLayout): the splitter between the tree panel and the tab strip.
    Splitter* Splitter1;
    CadreDesign* Picture7;  // tree panel
    QTabWidget* SSTab1;     // "Conversion information", "Tag information"
    QWidget* Picture1;      // the conversion page
    QWidget* Picture2;      // the tag page (the tag tab fills it)
    batch::TagTab* TagTab2;  // the tag tab, on Picture2
    CadreDesign* Picture9;  // output configuration
    CadreDesign* Picture5;  // conversion list
    QWidget* FormatParameterArea;  // the row "- Format parameter :" (the format panel fills it)
    QLabel* Image5;         // banner
    QLabel* Label7;   // "- Format parameter :"
    QLabel* Label11;  // "Output configuration :"
    QLabel* Label26;  // "Conversion information :"
    QLabel* Label31;  // "Files to convert :"
    batch::SourceRecords Records;
    road::CancelFlags Cancel;
    std::unique_ptr<batch::BatchDriver> Driver;
    int16_t Scanning = 0;
    QTreeWidget* TreeView1;
    QHash<QString, QIcon> ImageList1;
    QLabel* Label3;   // folders
    QLabel* Label4;   // files
    QTreeWidget* ListView1;
    QHash<QString, QIcon> imllist;  // "conversion", "converted", "error"
    QLabel* Label29;  // counter "3 / 12"
    QLabel* Label30;  // directory
    QLabel* Label33;  // file name
    QLabel* Label34;  // duration
    // Captions that follow the language.
    QLabel* Label1;   // "Directories:"
    QLabel* Label2;   // "Files:"
    QLabel* Label32;  // "File:"
    QLabel* Label27;  // "Duration:"
    QLabel* Label28;  // "Directory :"
    QLabel* Label5;   // "- Output path :"
    QLabel* Label6;   // "- Output format :"
    QToolButton* Image1;
    QToolButton* Image7;
    MyProgressBar* mpb;
    QToolBar* Toolbar1;
    std::vector<QAction*> Toolbar1Buttons;  // index 0 is button 1
    QLineEdit* Text1;
    QCheckBox* Check1;
    QCheckBox* Check2;
    QComboBox* Combo1;
    QPushButton* Command1;
    batch::OutputFormatPanel* FormatPanel = nullptr;  // format list, parameter row, settings dialogs
    QMenu* popupmenux;
    QAction* convertnoww;
    QAction* OpenDirectory;
    QAction* removefromlist;
    QMenu* popupmenuy;
    QAction* cancelonefile;
    // The clicked node: its key and the serial of its tree item (a removed or replaced node no
    // longer answers to it).
    std::string CurrentNodeKey;
    int CurrentNodeSerial = 0;

    void BuildBatchControls();
    void BuildLayout();
    void AttachTagTab();
    void ChainTabOrder();
    void ConnectNavigation();
    void ConnectMenus();
    void SetMenuIcons();
    void EnsureRoad();
    QTreeWidgetItem* NodeFor(const std::string& key) const;

    std::unique_ptr<Link> link_;
    std::unique_ptr<audio::AudioFileWriter> FileWenc2;
    std::unique_ptr<road::PcmWriter> writerLink_;
    // Before the road: members go in reverse order, and the road detaches from the components
    // when it goes.
    std::unique_ptr<road::Components> components_;
    std::unique_ptr<road::ConversionRoad> road_;
    std::unique_ptr<batch::FileRoad> roadLink_;
    std::unique_ptr<road::PcmReader> FileRenc2;
    QString lastFilter_;  // the add-files dialog's filter the user chose last
    std::unordered_map<std::string, QTreeWidgetItem*> nodes_;
    int nodeSerial_ = 0;

    // A failed row's reason, in the current language, as its tooltip and accessible description;
    // the latest reason in the status bar. Both follow a language switch.
    void ShowRowReason(QTreeWidgetItem* item);
    LastReasonBar lastReason_{this};

    void ApplyCaptions();
    void NameControls();
    void LoadSettings();
    void Quit_Click();
    void AskFirstLaunchPage();
};

}  // namespace pl
