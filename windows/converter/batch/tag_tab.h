#pragma once

// The batch window's "Tag information" tab (the panel Picture2): the tag of the file clicked
// last in the source tree, with the tag editor's fields and rules, a toolbar that copies the
// fields into a memory, pastes it, shows it, discards edits and saves, and the memory panel.
// The window calls Selected/Deselected when its tab strip changes and NodeClicked for a click
// in the source tree; everything else happens inside the tab.

#include "windows/shell/tageditor/tag_field_controls.h"
#include "windows/shell/tageditor/tag_fields.h"

#include <QFrame>
#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolBar;

namespace pl::batch {

// The memory panel: a click anywhere on it hides it.
class TagMemoryPanel : public QFrame {
    Q_OBJECT
public:
    explicit TagMemoryPanel(QWidget* parent);
    QLabel* Label23;
    std::array<QLabel*, tagedit::TagMemory::kRows> Label24{};
    std::array<QLabel*, tagedit::TagMemory::kRows> Label25{};
    void showMemory(const tagedit::TagMemory& memory);

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

class TagTab : public QWidget {
    Q_OBJECT
public:
    explicit TagTab(QWidget* parent = nullptr, std::unique_ptr<tagedit::TagStore> store = nullptr);
    ~TagTab() override;

    // The tab strip: the tag tab was selected (`nodeKey`: the clicked source node's key, empty
    // when there is none), or the conversion tab was.
    void Selected(const std::string& nodeKey);
    void Deselected();
    // A click on a source node while this tab is shown and no conversion runs.
    void NodeClicked(const std::string& nodeKey);
    void HideMemory();
    // The Tab stops in the order drawn: the toolbar's commands, the version pair, the fields,
    // Save.
    std::vector<QWidget*> TabStops() const;
    void ApplyCaptions();

    void LoadTagFields(const std::string& path);
    void SaveTagFields();
    void Toolbar2_ButtonClick(int index);  // 1 to 7
    void Option1_Click(int version);

    QToolBar* Toolbar2;
    std::array<QAction*, 7> Toolbar2Buttons{};
    QGroupBox* Frame1;
    std::unique_ptr<tagedit::TagFieldControls> Fields;
    QPushButton* Command3;
    QLabel* Status;  // why a load or save failed
    TagMemoryPanel* Picture4;

    std::unique_ptr<tagedit::TagStore> Store;
    tagedit::TagFieldsModel Model;
    tagedit::TagMemory Memory;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showModel();
    void Layout();
};

}  // namespace pl::batch
