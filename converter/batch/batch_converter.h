#pragma once

#include "shell/core/settings_catalogue.h"

#include <QMainWindow>
#include <cstdint>
#include <vector>

class QAction;
class QMenu;

namespace pl {

// The batch converter window, the converter's main window.
//
// Life cycle: start-up constructs it (controls and menus only), calls Load() (the load
// sequence: settings, language menu, language, encoder settings) and shows it. Closing it
// ends the program unless a conversion runs (Converting == -1).
//
// Growing it: controls and menu items are public members named as in the design; every
// handler is a member function named <control>_<Event>. Texts come from language lines: add a
// control's caption to ApplyCaptions() (through Lang(id), which falls back to the English text
// when a language file lacks the line), and settings through the catalogue
// (shell/core/settings_catalogue.h) with Settings().
class BatchConverter : public QMainWindow {
    Q_OBJECT
public:
    explicit BatchConverter(QWidget* parent = nullptr);
    ~BatchConverter() override;

    // The load sequence; may show the language chooser (modal) when no language is stored.
    void Load();

    // The settings file of the program (SettingsPath).
    settings::SettingsFile Settings() const;

    // Language menu. Items are built once from LanguageDir (files sorted by name; item i's data
    // holds its file's path). FillLanguageMenu runs in Load; ApplyLanguage loads a language file
    // (ending the program when it is missing) and sets every caption.
    void FillLanguageMenu();
    void ChooseLanguageAtLoad();
    void ApplyLanguage(const QString& path);
    void LangueName_Click(int index);

    // Folder of the language files; the program's "Lang" folder unless set before Load().
    QString LanguageDir;

    // Run state: -1 while a file is being converted (then the window cannot close).
    int16_t Converting = 0;
    // The add-files dialog's starting folder ([OpenFile] INITDIR).
    QString OpenFileDir;
    // The encoder settings read at load ([Aac] and [Wav]); the APE, FLAC and Musepack levels are
    // the module-wide values of shell/core/product.h.
    settings::AacSettings Aac;
    settings::WavSettings Wav;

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
    std::vector<QAction*> LangueName;  // item 0 exists from the design ("Option1")

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyCaptions();
    void LoadSettings();
    void Quit_Click();
};

}  // namespace pl
