#pragma once

#include "engine/cutter/join_files.h"
#include "engine/cutter/joiner_model.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/audio/lame_settings.h"
#include "engine/shell/dialog_host.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <filesystem>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace pl::cutter {

class CutterSelect;

// The joiner: a list of files appended, in list order, into one MP3, WAV, Ogg Vorbis or WMA
// file. Modal over the cutter; the join runs in the "Join !" handler and pumps events after
// every block, so Cancel, the move buttons and drops work while it runs. Its rules live in
// joiner_model.h and join_files.h; this class only shows them.
class JoinerWindow : public QDialog, public dialogs::DialogHost {
    Q_OBJECT
public:
    explicit JoinerWindow(std::filesystem::path settingsFile, QWidget* owner = nullptr);
    ~JoinerWindow() override;

    // The list as it stands (tests and the join read it).
    std::vector<JoinRow> Rows() const;
    // Adds one row for a file (its duration probed by a reader); the count follows.
    void AddJoinFile(const QString& path);
    // Dropped paths: those with an audio ending are added, in order.
    void AddDroppedFiles(const QStringList& paths);
    // Runs a join into `output` (the save dialog's answer); an output that went under the next free
    // name, another file having taken that one meanwhile, is said.
    JoinResult JoinInto(const QString& output);
    bool Joining() const { return joining_; }

    // Opens the settings dialog of "Mp3" or "Ogg" bound to this window (the "..." button, shown
    // only while it is set).
    std::function<void(JoinerWindow& host, const QString& format)> OpenFormatSettings;
    // Shows or hides the "..." button after OpenFormatSettings changed.
    void RefreshFormatControls();

    // DialogHost: the MP3 and Ogg Vorbis dialogs write into this window's writer.
    dialogs::FormatWriter& Writer() override { return *formatWriter_; }
    audio::LameSettings& Lame() override { return MP3LameEncoder2; }
    std::string FormatText() const override;
    void SetFormatText(const std::string& text) override;
    int Frequency() const override { return 44100; }
    int Channels() const override { return 2; }
    settings::SettingsFile Settings() const override { return settings::SettingsFile(settings_); }
    std::string WarningTitle() const override { return "Brandlow!"; }

    // Controls, named as the window's design names them.
    QLabel *Label8, *Label10, *Label9, *Label11, *Label2, *Label1, *Label3, *Label12, *Label4, *Label5;
    QToolButton *Image4, *Image7, *Image1, *Image5;
    QTreeWidget* ListView1;
    QLineEdit *Text1, *Text2;
    QCheckBox* Check1;
    QComboBox *Combo1, *Combo2;
    QPushButton *Command1, *Command2, *Command3, *Command4, *Command5;
    QProgressBar* Progressconvert;

    audio::AudioFileWriter FileWenc2;
    audio::LameSettings MP3LameEncoder2;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void formatChosen(const QString& text);
    void showFileCount();
    void setRows(const std::vector<JoinRow>& rows, int selected);
    int selectedRow() const;
    void addClicked();
    void joinClicked();
    void settingsClicked();
    void setJoiningControls(bool joining);
    bool saveAndAllowClose();

    std::filesystem::path settings_;
    std::unique_ptr<dialogs::FormatWriter> formatWriter_;
    bool wmaSupport_ = false;
    bool joining_ = false;
    pl::CancelFlag cancel_{0};
    QString lastFolder_;
};

// Opens the joiner from the cutter (its menu entry and toolbar button 18): the cutter hides
// while the joiner is open, modal, and comes back when it closes.
void ConnectJoiner(CutterSelect& cutter);

}  // namespace pl::cutter
