#pragma once

// The tag editor window: browse folders with the file explorer control, pick a file, edit its
// ID3v1 or ID3v2 tag in thirteen fields and save it. Modal; opened by the quick converter
// window's "Tag Editor" menu:
//     TagEditorial editor;   // the load step runs in the constructor
//     editor.exec();

#include "controls/Halverin/halverin.h"
#include "windows/shell/tageditor/tag_field_controls.h"
#include "windows/shell/tageditor/tag_fields.h"

#include <QDialog>

#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;

namespace pl {

class TagEditorial : public QDialog {
    Q_OBJECT
public:
    // `store` reads and writes the tags (the tag library unless a test gives another).
    explicit TagEditorial(QWidget* parent = nullptr, std::unique_ptr<tagedit::TagStore> store = nullptr);
    ~TagEditorial() override;

    // The explorer control (empty when it could not be created; Label shows why).
    com::Ref<halverin::IExplorer> Explorer1;
    QWidget* ExplorerPlace;
    QGroupBox* Frame2;
    QGroupBox* Frame1;
    std::unique_ptr<tagedit::TagFieldControls> Fields;
    QPushButton* Command1;
    QLabel* Status;  // why a load or save failed

    std::unique_ptr<tagedit::TagStore> Store;
    tagedit::TagFieldsModel Model;

    // The explorer's DoubleClick: a file row picked by a click or a double click.
    void Explorer1_DoubleClick(const QString& chemin);
    void LoadTagFields(const QString& path);
    void SaveTagFields();
    void Option1_Click(int version);
    void infoGenre_Click(int row);

private:
    void showModel();
    com::Ref<com::EventSink> sink_;
    com::Connection events_;
};

}  // namespace pl
