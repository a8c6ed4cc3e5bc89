/*
 * Gives the records, the driver and the road one object to talk to, which turns their plain calls
 * into changes of the window's controls. Records add tree nodes and counts through it, the driver
 * opens rows and reads the output settings, and the road writes percent and texts into the current
 * row. That row is the state they share: addRow sets it, clearRows drops it, and icons and reasons
 * go to it. Events are pumped from here, so the user's clicks can arrive in the middle of a walk.
 */
#pragma once

// The links between the batch window's controls and its plain records, driver and road.
// Private to the window's sources.
#include "windows/converter/batch/batch_converter.h"
#include "windows/converter/batch/my_progress_bar.h"
#include "platform/audio/audio_file_writer.h"
#include "engine/shell/language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTreeWidget>

namespace pl {

namespace batch_link {
// Key and serial sit on tree nodes, the two reason roles on rows of the list. Numbers from
// Qt::UserRole up are free for a program's own use.
inline constexpr int kKeyRole = Qt::UserRole;
inline constexpr int kSerialRole = Qt::UserRole + 1;
// A failed row's reason: its status and detail, on column 0.
inline constexpr int kReasonStatusRole = Qt::UserRole + 2;
inline constexpr int kReasonDetailRole = Qt::UserRole + 3;
inline QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace batch_link

// What the records, the driver and the road see of the window.
class BatchConverter::Link : public batch::TreeSink, public batch::BatchView, public batch::FileRoad {
public:
    explicit Link(BatchConverter& w) : w_(w) {}

    // --- the current row, as the road writes it ---
    struct Row : road::RowView {
        // Set by addRow. setPercent uses it without a test, so this view may be used only once a
        // row has been added; `item` may be null, and texts are then dropped.
        BatchConverter* w = nullptr;
        QTreeWidgetItem* item = nullptr;
        void setProgressText(const std::string& text) override {
            if (item) item->setText(2, batch_link::q(text));
        }
        void setTagText(const std::string& text) override {
            if (item) item->setText(3, batch_link::q(text));
        }
        void setPercent(int percent) override { w->mpb->SetValue(percent); }
        void pumpEvents() override { QCoreApplication::processEvents(); }
    } row;

    // --- TreeSink ---
    void ensureFolderImage(const std::string& path) override { w_.GetIcon4(batch_link::q(path)); }
    void ensureFileImage(const std::string& path) override { w_.GetIcon(batch_link::q(path)); }
    void addNode(const std::string& parentKey, const std::string& key, const std::string& text,
                 const std::string& image) override {
        // A node whose parent is unknown is not added and takes no serial.
        QTreeWidgetItem* parent = w_.NodeFor(parentKey);
        if (!parent) return;
        auto* item = new QTreeWidgetItem(parent, QStringList{batch_link::q(text)});
        item->setIcon(0, w_.ImageList1.value(batch_link::q(image)));
        item->setData(0, batch_link::kKeyRole, batch_link::q(key));
        item->setData(0, batch_link::kSerialRole, ++w_.nodeSerial_);
        // The tree owns the item and the map only points at it, so an entry has to go when its
        // node does. A key added again points at the newer node.
        w_.nodes_[key] = item;
    }
    void setStatus(const std::string& text) override { w_.statusBar()->showMessage(batch_link::q(text)); }
    void setCounts(int32_t folders, int32_t files) override {
        w_.Label3->setText(QString::number(folders));
        w_.Label4->setText(QString::number(files));
    }
    void pumpEvents() override { QCoreApplication::processEvents(); }

    // --- BatchView ---
    void clearRows() override {
        // clear() deletes the items, so the pointer goes first; icon and text calls then do
        // nothing until the next addRow.
        row.item = nullptr;
        w_.ListView1->clear();
    }
    road::RowView& addRow(const std::string& track, const std::string& name) override {
        auto* item = new QTreeWidgetItem(w_.ListView1, QStringList{batch_link::q(track), batch_link::q(name), QStringLiteral("0 %"), QStringLiteral(" ")});
        item->setIcon(0, w_.imllist.value(QStringLiteral("conversion")));
        w_.ListView1->scrollToItem(item);
        // One Row serves every file: a reference kept from an earlier addRow now writes to this
        // new row.
        row.w = &w_;
        row.item = item;
        return row;
    }
    void setRowIcon(batch::RowIcon icon) override {
        if (!row.item) return;
        const char* key = icon == batch::RowIcon::Converted ? "converted"
                          : icon == batch::RowIcon::Error   ? "error"
                                                            : "conversion";
        row.item->setIcon(0, w_.imllist.value(QString::fromLatin1(key)));
    }
    void setCounter(const std::string& text) override { w_.Label29->setText(batch_link::q(text)); }
    void setDirectory(const std::string& text) override { w_.Label30->setText(batch_link::q(text)); }
    void setFileName(const std::string& text) override { w_.Label33->setText(batch_link::q(text)); }
    void setDuration(const std::string& text) override { w_.Label34->setText(batch_link::q(text)); }
    void enableBatchControls(bool enabled) override { w_.EnableBatchControls(enabled); }
    std::string outputFolder() const override { return w_.Text1->text().toStdString(); }
    void setOutputFolder(const std::string& text) override { w_.Text1->setText(batch_link::q(text)); }
    bool saveBesideSource() const override { return w_.Check1->isChecked(); }
    bool removeOriginal() const override { return w_.Check2->isChecked(); }
    std::string formatText() const override { return w_.Combo1->currentText().toStdString(); }
    // -1 is the value TreeView1_NodeClick compares with, so another non-zero number would not
    // count as converting.
    void convertingChanged(bool converting) override { w_.Converting = converting ? -1 : 0; }
    // The row keeps its reason, so that a language switch can say it again.
    void showReason(const road::RoadResult& result) override {
        if (row.item) {
            row.item->setData(0, batch_link::kReasonStatusRole, int(result.status));
            row.item->setData(0, batch_link::kReasonDetailRole, batch_link::q(result.detail));
            w_.ShowRowReason(row.item);
        }
        // Reported even without a current row, then with an empty file name.
        w_.lastReason_.show(row.item ? row.item->text(1) : QString(), result);
    }

    // --- FileRoad: the window's road, made on first use ---
    road::ConversionRoad& r() {
        // Each road call below comes through here, so even cancelComponents makes the road if
        // there is none yet.
        w_.EnsureRoad();
        return *w_.road_;
    }
    void resetTags(road::FileJob& job) override { r().resetTags(job); }
    bool checkInput(road::FileJob& job, road::RowView& v) override { return r().checkInput(job, v); }
    road::ConversionRoad::Prepared prepareInput(road::FileJob& job, road::RowView& v) override {
        return r().prepareInput(job, v);
    }
    void encode(road::FileJob& job, const std::string& format, road::RowView& v) override { r().encode(job, format, v); }
    void cancelComponents() override { r().cancelComponents(); }
    void finishFile(road::FileJob& job) override { r().finishFile(job); }

private:
    BatchConverter& w_;
};

}  // namespace pl
